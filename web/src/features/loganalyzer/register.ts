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
import { isPagedDocument, LogAnalyzerModel, SETTING_DEFAULTS, SETTINGS } from './model';
import { isLogDoc, LogAnalyzerActions, PANEL_ID } from './actions';
import { LogAnalyzerPanel } from './panel';
import { SuggestBars } from './suggest-bar';
import './loganalyzer.css';

export const LOGANALYZER_ID = 'vl.loganalyzer';
export const CONTEXT_KEYS = {
  logDoc: 'logAnalyzerLogDoc',
  hasReport: 'logAnalyzerHasReport',
  running: 'logAnalyzerRunning',
} as const;
const PAGED_SUGGEST_MS = 12_000;
const CHART_ICON = '<path d="M3 3v18h18"/><path d="M7 15l4-4 3 3 5-6"/><path d="M7 19v-2M11 19v-5M15 19v-3M19 19v-7"/>';

function activate(app: App): Disposable {
  const model = new LogAnalyzerModel(app);
  const bars = new SuggestBars(app, (doc) => void actions.analyze(doc));
  const actions = new LogAnalyzerActions(app, model, (doc) => bars.update(doc));
  const { context, docs } = app;
  const hasReport = () => model.state.get().report !== null;
  const commands: Command[] = [
    {
      id: 'logAnalyzer.analyze',
      title: 'loganalyzer:cmd.analyze',
      when: 'hasDocument',
      run: () => actions.analyze(),
    },
    {
      id: 'logAnalyzer.togglePanel',
      title: 'loganalyzer:cmd.togglePanel',
      run: () => (app.panels.isOpen(PANEL_ID) ? app.panels.close(PANEL_ID) : actions.openPanel()),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'logAnalyzer.cancel',
      title: 'loganalyzer:cmd.cancel',
      when: CONTEXT_KEYS.running,
      run: () => model.cancel(),
    },
    {
      id: 'logAnalyzer.exportMarkdown',
      title: 'loganalyzer:cmd.exportMarkdown',
      when: CONTEXT_KEYS.hasReport,
      run: () => model.exportReport('markdown'),
    },
    {
      id: 'logAnalyzer.exportCsv',
      title: 'loganalyzer:cmd.exportCsv',
      when: CONTEXT_KEYS.hasReport,
      run: () => model.exportReport('csv'),
    },
    {
      id: 'logAnalyzer.copyIps',
      title: 'loganalyzer:cmd.copyIps',
      when: CONTEXT_KEYS.hasReport,
      run: () => model.copyIps(),
    },
    {
      id: 'logAnalyzer.filterToNewTab',
      title: 'loganalyzer:cmd.filterToNewTab',
      when: CONTEXT_KEYS.hasReport,
      run: () => model.filterToNewTab(),
    },
  ].map((c) => ({ ...c, category: 'loganalyzer:category', recordable: false }));

  const publish = () => {
    context.set(CONTEXT_KEYS.hasReport, hasReport());
    context.set(CONTEXT_KEYS.running, model.running);
    app.menus.invalidate();
  };
  context.set(CONTEXT_KEYS.logDoc, () => {
    const doc = docs.active();
    return doc !== null && isLogDoc(doc);
  });
  publish();
  const unsubscribe = [model.state.subscribe(publish), model.filter.subscribe(publish)];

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
            if (docs.get(doc.id) === doc) void actions.analyze(doc);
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
      render: () => createElement(LogAnalyzerPanel, { actions }),
    }),
    app.editor.registerExtension((doc) => bars.extension(doc as Document)),
    docs.onDidOpen(suggestPaged),
    docs.onDidChangeMeta((doc) => bars.update(doc)),
    docs.onDidRename(({ doc }) => bars.update(doc)),
    app.settings.onDidChange(({ keys }) => {
      if (keys.includes(SETTINGS.suggest)) bars.updateAll();
    }),
  ];

  return toDisposable(() => {
    disposables.forEach((d) => d.dispose());
    unsubscribe.forEach((u) => u());
    model.dispose();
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
