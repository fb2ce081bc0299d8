// The feature registration `mdpreview`: settings, context keys, commands, menus, the preferences
// page and the panel. The renderer, sanitiser and panel view load when first used.
import { createElement, lazy, Suspense } from 'react';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';
import type { Command } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { serviceKey } from '../../services/extension-points';
import { addPreferencePage } from '../../services/preferences/model';
import {
  CMD,
  isPaged,
  isPreviewable,
  KEY_AVAILABLE,
  KEY_POSSIBLE,
  KEY_VISIBLE,
  NS,
  PANEL_ID,
  PreviewMemory,
  SETTING_FRONT_MATTER,
  SETTING_REMOTE_IMAGES,
  SETTING_SYNC_SCROLL,
  SETTING_VIEW,
} from './keys';
import type { PreviewInteractions } from './interactions';
import type { MarkdownPreviewService } from './service';
import english from './locales/en.json';
import './panel.css';

/** The preview service once it has loaded (for code that plugs into the preview, and tests). */
export const MARKDOWN_PREVIEW = serviceKey<MarkdownPreviewService>('mdpreview.service');

const SUBMENU = 'plugins/markdownPreview';
const NARROW_REGION = 420;

/** Closes the panel when shown, shows it when open behind another, else opens it. */
function toggle(app: App): void {
  const { panels } = app;
  const region = panels.regionOf(PANEL_ID);
  const layout = panels.layout.get();
  if (panels.isOpen(PANEL_ID)) {
    if (layout.active[region] === PANEL_ID) panels.close(PANEL_ID);
    else panels.open(PANEL_ID);
    return;
  }
  openPanel(app);
}

function openPanel(app: App): void {
  const { panels } = app;
  if (panels.isOpen(PANEL_ID)) {
    panels.open(PANEL_ID);
    return;
  }
  const region = panels.regionOf(PANEL_ID);
  const layout = panels.layout.get();
  const wasEmpty = layout.open[region].length === 0;
  panels.open(PANEL_ID);
  if (region === 'right' && wasEmpty && layout.size.right < NARROW_REGION && window.innerWidth > 0)
    panels.setSize('right', Math.min(640, Math.round(0.4 * window.innerWidth)));
}

/** Puts the cursor at the start of a 1-based line of the document, scrolled to the top, and focuses it. */
function revealLine(app: App, doc: Document | null, line: unknown): boolean {
  const view = doc?.view ?? app.docs.activeView();
  if (!view || typeof line !== 'number' || !Number.isFinite(line)) return false;
  const { doc: text } = view.state;
  const at = text.line(Math.min(Math.max(1, Math.floor(line)), text.lines)).from;
  view.dispatch({
    selection: EditorSelection.cursor(at),
    effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 20 }),
  });
  view.focus();
  return true;
}

export function registerMdPreview(app: App): Disposable {
  app.i18n.addBundle(NS, { en: english });
  app.settings.registerDefaults({
    [SETTING_SYNC_SCROLL]: true,
    [SETTING_REMOTE_IMAGES]: false,
    [SETTING_FRONT_MATTER]: 'table',
    [SETTING_VIEW]: false,
  });
  const memory = new PreviewMemory();
  let loading: Promise<MarkdownPreviewService> | null = null;
  const service = () =>
    (loading ??= import('./service').then(({ MarkdownPreviewService }) => {
      const created = new MarkdownPreviewService(app, memory);
      registered.push(app.provide(MARKDOWN_PREVIEW, created));
      return created;
    }));
  let extras: Promise<PreviewInteractions> | null = null;
  const interactions = () =>
    (extras ??= Promise.all([import('./interactions'), service()]).then(
      ([{ PreviewInteractions }, s]) => new PreviewInteractions(app, s),
    ));

  const possible = () => {
    const doc = app.docs.active();
    return doc !== null && !isPaged(doc);
  };
  app.context.set(KEY_POSSIBLE, possible);
  app.context.set(KEY_AVAILABLE, () => possible() && isPreviewable(app.docs.active()!, memory));
  app.context.set(KEY_VISIBLE, false);
  featureEvents(app, 'mdpreview').on('documentClosed', (doc) => memory.forget(doc));

  const command = (name: keyof typeof CMD, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: CMD[name],
    title: `${NS}:cmd.${name}`,
    category: `${NS}:category`,
    recordable: false,
    run,
    ...extra,
  });
  const withService = (run: (s: MarkdownPreviewService) => unknown) => async () => run(await service());

  const commands: Command[] = [
    command('toggle', () => toggle(app), {
      keys: [{ key: 'Mod-Shift-m' }],
      checked: () => app.panels.isOpen(PANEL_ID),
    }),
    command(
      'previewAsMarkdown',
      async () => {
        const doc = app.docs.active();
        if (!doc) return false;
        memory.of(doc).forced = true;
        openPanel(app);
        const s = await service();
        s.update();
        return true;
      },
      { when: KEY_POSSIBLE },
    ),
    command(
      'refresh',
      withService((s) => s.refresh()),
      { when: `${KEY_VISIBLE} && ${KEY_AVAILABLE}` },
    ),
    command(
      'loadRemoteImages',
      withService((s) => {
        const doc = app.docs.active();
        if (!doc) return false;
        memory.of(doc).remoteImages = true;
        s.recheckImages();
        return true;
      }),
      { when: KEY_AVAILABLE },
    ),
    command(
      'toggleSyncScroll',
      () => app.settings.set(SETTING_SYNC_SCROLL, app.settings.get(SETTING_SYNC_SCROLL) !== true),
      {
        checked: () => app.settings.get(SETTING_SYNC_SCROLL) === true,
      },
    ),
    command('exportHtml', async (args) => (await interactions()).exportHtml(args), { when: KEY_AVAILABLE }),
    command('copyHtml', async () => (await interactions()).copyHtml(), { when: KEY_AVAILABLE }),
    command('options', () => app.commands.execute('settings.preferences', { category: PANEL_ID })),
    command(
      'revealLine',
      async (args) =>
        revealLine(app, (await service()).targetDocument(), (args as { line?: unknown } | undefined)?.line),
      { when: KEY_AVAILABLE, palette: false },
    ),
  ];

  const registered: Disposable[] = [
    app.commands.registerAll(commands),
    app.panels.register({
      id: PANEL_ID,
      title: `${NS}:title`,
      region: 'right',
      toggleCommand: CMD.toggle,
      render: () => createElement(Suspense, { fallback: null }, createElement(LazyPanel)),
    }),
    app.menus.add('view', { command: CMD.toggle, group: '7_panels', order: 50 }),
    app.menus.addSubmenu(SUBMENU, `${NS}:menu.submenu`, { group: '4_builtin', order: 10 }),
    app.menus.add(
      SUBMENU,
      { command: CMD.toggle, label: `${NS}:menu.show`, group: '1_view', order: 1 },
      { command: CMD.previewAsMarkdown, group: '1_view', order: 2 },
      { command: CMD.refresh, group: '1_view', order: 3 },
      { command: CMD.toggleSyncScroll, group: '2_options', order: 1 },
      { command: CMD.loadRemoteImages, group: '2_options', order: 2 },
      { command: CMD.exportHtml, group: '3_export', order: 1 },
      { command: CMD.copyHtml, group: '3_export', order: 2 },
      { command: CMD.options, group: '4_settings', order: 1 },
    ),
    addPreferencePage(app, {
      id: PANEL_ID,
      label: () => app.t(`${NS}:prefs.page`),
      group: 'plugins:prefs.group',
      items: [
        { key: SETTING_SYNC_SCROLL, kind: 'boolean', labelKey: `${NS}:prefs.syncScroll` },
        {
          key: SETTING_REMOTE_IMAGES,
          kind: 'boolean',
          labelKey: `${NS}:prefs.allowRemoteImages`,
          hintKey: `${NS}:prefs.allowRemoteImagesHint`,
        },
        {
          key: SETTING_FRONT_MATTER,
          kind: 'select',
          labelKey: `${NS}:prefs.frontMatter`,
          options: () => [
            { value: 'table', label: app.t(`${NS}:prefs.frontMatterTable`) },
            { value: 'hidden', label: app.t(`${NS}:prefs.frontMatterHidden`) },
          ],
        },
      ],
    }),
  ];

  const LazyPanel = lazy(async () => {
    const [{ PreviewPanel }, s] = await Promise.all([import('./PreviewPanel'), service(), interactions()]);
    return { default: () => createElement(PreviewPanel, { app, service: s }) };
  });
  return toDisposable(() => {
    registered.forEach((d) => d.dispose());
    void extras?.then((i) => i.dispose());
    void loading?.then((s) => s.dispose());
  });
}
