// The feature registration `loganalyzer`: the switchable built-in extension "vl.loganalyzer", whose
// commands, menus, panel and suggestions exist only while it is active.
import { createElement } from 'react';
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { defineExtension } from '../../services/extensions/registry';
import { addPreferencePage } from '../../services/preferences/model';
import english from './locales/en.json';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import { isLogDoc, isPagedDocument, PANEL_ID, SETTING_DEFAULTS, SETTINGS } from './documents';
import type { LogAnalyzerActions } from './actions';
import type { LogAnalyzerModel } from './model';
import { SuggestBars } from './suggest-bar';
import './loganalyzer.css';
import { featureEvents } from '../../services/contributions/registry';

export const LOGANALYZER_ID = 'vl.loganalyzer';
export const CONTEXT_KEYS = {
  logDoc: 'logAnalyzerLogDoc',
  hasReport: 'logAnalyzerHasReport',
  running: 'logAnalyzerRunning',
} as const;
const PAGED_SUGGEST_MS = 12_000;
const CHART_ICON = '<path d="M3 3v18h18"/><path d="M7 15l4-4 3 3 5-6"/><path d="M7 19v-2M11 19v-5M15 19v-3M19 19v-7"/>';

function activate(app: App): Disposable {
  const { context, docs } = app;
  // The analyzer loads on first use; until then there is no report and nothing runs.
  let started: LogAnalyzerActions | null = null;
  let disposed = false;
  const unsubscribe: Array<() => void> = [];
  const load = loadOnce(async () => {
    const [{ LogAnalyzerModel }, { LogAnalyzerActions }] = await Promise.all([import('./model'), import('./actions')]);
    if (disposed) throw new Error('the log analyzer was switched off');
    const created = new LogAnalyzerActions(app, new LogAnalyzerModel(app), (doc) => bars.update(doc));
    unsubscribe.push(created.model.state.subscribe(publish), created.model.filter.subscribe(publish));
    started = created;
    publish();
    return created;
  });
  const model = async (): Promise<LogAnalyzerModel> => (await load()).model;
  const bars = new SuggestBars(app, (doc) => void load().then((actions) => actions.analyze(doc)));
  const hasReport = () => (started?.model.state.get().report ?? null) !== null;
  const commands: Command[] = [
    {
      id: 'logAnalyzer.analyze',
      title: 'loganalyzer:cmd.analyze',
      when: 'hasDocument',
      run: async () => (await load()).analyze(),
    },
    {
      id: 'logAnalyzer.togglePanel',
      title: 'loganalyzer:cmd.togglePanel',
      run: async () => (app.panels.isOpen(PANEL_ID) ? app.panels.close(PANEL_ID) : (await load()).openPanel()),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'logAnalyzer.cancel',
      title: 'loganalyzer:cmd.cancel',
      when: CONTEXT_KEYS.running,
      run: async () => (await model()).cancel(),
    },
    {
      id: 'logAnalyzer.exportMarkdown',
      title: 'loganalyzer:cmd.exportMarkdown',
      when: CONTEXT_KEYS.hasReport,
      run: async () => (await model()).exportReport('markdown'),
    },
    {
      id: 'logAnalyzer.exportCsv',
      title: 'loganalyzer:cmd.exportCsv',
      when: CONTEXT_KEYS.hasReport,
      run: async () => (await model()).exportReport('csv'),
    },
    {
      id: 'logAnalyzer.copyIps',
      title: 'loganalyzer:cmd.copyIps',
      when: CONTEXT_KEYS.hasReport,
      run: async () => (await model()).copyIps(),
    },
    {
      id: 'logAnalyzer.filterToNewTab',
      title: 'loganalyzer:cmd.filterToNewTab',
      when: CONTEXT_KEYS.hasReport,
      run: async () => (await model()).filterToNewTab(),
    },
  ].map((c) => ({ ...c, category: 'loganalyzer:category', recordable: false }));

  const publish = () => {
    context.set(CONTEXT_KEYS.hasReport, hasReport());
    context.set(CONTEXT_KEYS.running, started?.model.running ?? false);
    app.menus.invalidate();
  };
  context.set(CONTEXT_KEYS.logDoc, () => {
    const doc = docs.active();
    return doc !== null && isLogDoc(doc);
  });
  publish();

  const suggestPaged = (doc: Document) => {
    if (!isPagedDocument(doc) || !isLogDoc(doc) || app.settings.get<unknown>(SETTINGS.suggest) !== true) return;
    const id = app.notifications.show({
      kind: 'info',
      message: app.t('loganalyzer:suggest.paged', { name: docs.title(doc) }),
      timeout: PAGED_SUGGEST_MS,
      actions: [
        {
          label: app.t('loganalyzer:suggest.analyze'),
          run: () => {
            app.notifications.dismiss(id);
            if (docs.get(doc.id) === doc) void load().then((actions) => actions.analyze(doc));
          },
        },
        {
          label: app.t('loganalyzer:suggest.never'),
          run: () => {
            app.notifications.dismiss(id);
            app.settings.set(SETTINGS.suggest, false);
          },
        },
      ],
    });
  };

  const disposables: Disposable[] = [
    app.commands.registerAll(commands),
    app.menus.add(
      'tools',
      { command: 'logAnalyzer.analyze', group: '6_logAnalyzer', order: 1 },
      { command: 'logAnalyzer.togglePanel', group: '6_logAnalyzer', order: 2 },
    ),
    app.menus.add('editor/context', {
      command: 'logAnalyzer.analyze',
      group: '9_logAnalyzer',
      when: CONTEXT_KEYS.logDoc,
    }),
    app.menus.add('largefile/context', {
      command: 'logAnalyzer.analyze',
      group: '9_logAnalyzer',
      when: CONTEXT_KEYS.logDoc,
    }),
    app.menus.add(
      'logAnalyzer/export',
      { command: 'logAnalyzer.exportMarkdown', group: '1_export', order: 1 },
      { command: 'logAnalyzer.exportCsv', group: '1_export', order: 2 },
    ),
    addPreferencePage(app, {
      id: 'logAnalyzer',
      label: () => app.t('loganalyzer:prefs.page'),
      group: 'plugins:prefs.group',
      items: [
        { key: SETTINGS.suggest, kind: 'boolean', labelKey: 'loganalyzer:prefs.suggest' },
        { key: SETTINGS.topN, kind: 'number', labelKey: 'loganalyzer:prefs.topN', min: 5, max: 1000 },
        {
          key: SETTINGS.pathWithQuery,
          kind: 'boolean',
          labelKey: 'loganalyzer:prefs.pathWithQuery',
          hintKey: 'loganalyzer:prefs.pathWithQueryHint',
        },
      ],
    }),
    app.panels.register({
      id: PANEL_ID,
      title: 'loganalyzer:panel.title',
      region: 'bottom',
      toggleCommand: 'logAnalyzer.togglePanel',
      render: lazyView(async () => {
        const [{ LogAnalyzerPanel }, actions] = await Promise.all([import('./panel'), load()]);
        return () => createElement(LogAnalyzerPanel, { actions });
      }),
    }),
    app.editor.registerExtension((doc) => bars.extension(doc as Document)),
    featureEvents(app, 'loganalyzer').on('documentOpened', suggestPaged),
    featureEvents(app, 'loganalyzer').on('documentChanged', (doc) => bars.update(doc)),
    featureEvents(app, 'loganalyzer').on('documentRenamed', ({ doc }) => bars.update(doc)),
    featureEvents(app, 'loganalyzer').on('configurationChanged', ({ keys }) => {
      if (keys.includes(SETTINGS.suggest)) bars.updateAll();
    }),
  ];

  return toDisposable(() => {
    disposables.forEach((d) => d.dispose());
    unsubscribe.forEach((u) => u());
    disposed = true;
    started?.model.dispose();
    for (const key of Object.values(CONTEXT_KEYS)) context.set(key, false);
  });
}

export function registerLogAnalyzer(app: App): void {
  app.i18n.addBundle('loganalyzer', { en: english });
  app.settings.registerDefaults(SETTING_DEFAULTS);
  defineExtension(app, {
    id: LOGANALYZER_ID,
    name: 'loganalyzer:ext.name',
    description: 'loganalyzer:ext.description',
    icon: CHART_ICON,
    activate,
  });
}
