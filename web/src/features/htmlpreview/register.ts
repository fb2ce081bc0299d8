// The feature registration `htmlpreview`: the switchable "HTML Preview" extension, whose
// commands, menus, panel and context key exist only while it is on.
import { createElement } from 'react';
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { defineExtension } from '../../services/extensions/registry';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import { PANEL_ID, SETTING_RUN_SCRIPTS } from './keys';
import type { HtmlPreviewModel } from './model';
import english from './locales/en.json';
import './htmlpreview.css';
import { PREVIEWS, WINDOW } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export const HTMLPREVIEW_ID = 'vl.htmlpreview';
export const READY_KEY = 'htmlPreviewReady';
const SUBMENU = 'plugins/htmlPreview';
const NARROW_REGION = 420;

const ICON = '<path d="M4 4h16v16H4z"/><path d="M4 8h16"/><path d="m9 12-2 2 2 2"/><path d="m15 12 2 2-2 2"/>';

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Closes the panel when it is shown, shows it when open behind another, else opens it. */
function toggle(app: App): void {
  const { panels } = app;
  const region = panels.regionOf(PANEL_ID);
  const layout = panels.layout.get();
  if (panels.isOpen(PANEL_ID)) {
    if (layout.active[region] === PANEL_ID) panels.close(PANEL_ID);
    else panels.open(PANEL_ID);
    return;
  }
  const wasEmpty = layout.open[region].length === 0;
  panels.open(PANEL_ID);
  if (region === 'right' && wasEmpty && layout.size.right < NARROW_REGION)
    panels.setSize('right', Math.min(640, Math.round(0.4 * window.innerWidth)));
}

async function openInBrowser(app: App, model: HtmlPreviewModel | undefined): Promise<boolean> {
  const doc = model?.targetDocument() ?? app.docs.active();
  if (!doc) return false;
  const open = async () => {
    try {
      // The browser, not the file's default application: that may be this editor.
      await app.service(WINDOW).openFileInBrowser(doc.path!);
      return true;
    } catch (error) {
      app.notifications.error(app.t('htmlpreview:openFailed'), message(error));
      return false;
    }
  };
  if (!doc.path || doc.isDirty()) {
    app.notifications.warn(app.t('htmlpreview:saveFirst'), undefined, [
      {
        label: app.t('htmlpreview:save'),
        run: () => {
          void app.docs.save(doc).then((saved) => (saved && doc.path ? open() : false));
        },
      },
    ]);
    return false;
  }
  return open();
}

function activate(app: App): Disposable {
  // The model and the panel load the first time the panel is shown.
  let stopped = false;
  const model = loadOnce(async () => {
    const created = new (await import('./model')).HtmlPreviewModel(app);
    if (!stopped) disposables.push(toDisposable(created.state.subscribe(updateReady)));
    return created;
  });
  const panel = loadOnce(async () => {
    const [{ HtmlPreviewPanel }, shown] = await Promise.all([import('./HtmlPreviewPanel'), model()]);
    return () => createElement(HtmlPreviewPanel, { app, model: shown });
  });
  // Where the host cannot refuse a frame's navigation, scripts stay off whatever the setting says.
  const scriptsPossible = () => app.service(PREVIEWS).isolatesPreviewScripts();
  const scripts = () => scriptsPossible() && app.settings.get(SETTING_RUN_SCRIPTS) === true;
  const toggleScripts = () => {
    if (!scriptsPossible()) {
      app.notifications.info(app.t('htmlpreview:scriptsUnavailable'));
      return;
    }
    app.settings.set(SETTING_RUN_SCRIPTS, !scripts());
  };
  const command = (name: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `htmlPreview.${name}`,
    title: `htmlpreview:cmd.${name}`,
    category: 'htmlpreview:category',
    recordable: false,
    run,
    ...extra,
  });
  const updateReady = () =>
    app.context.set(READY_KEY, app.panels.isOpen(PANEL_ID) && model.loaded?.state.get().status === 'ready');
  const { menus } = app;
  const disposables: Disposable[] = [
    app.commands.registerAll([
      command('toggle', () => toggle(app), { checked: () => app.panels.isOpen(PANEL_ID) }),
      command('refresh', () => model.loaded?.refresh(), { when: READY_KEY }),
      command('toggleScripts', toggleScripts, { checked: scripts }),
      command('openInBrowser', () => openInBrowser(app, model.loaded), { when: 'hasDocument' }),
    ]),
    app.panels.register({
      id: PANEL_ID,
      title: 'htmlpreview:title',
      region: 'right',
      toggleCommand: 'htmlPreview.toggle',
      render: lazyView(panel),
    }),
    menus.add('view', { command: 'htmlPreview.toggle', group: '7_panels', order: 55 }),
    menus.addSubmenu(SUBMENU, 'htmlpreview:menu.submenu', { group: '4_builtin', order: 15 }),
    menus.add(
      SUBMENU,
      { command: 'htmlPreview.toggle', label: 'htmlpreview:menu.show', group: '1_view', order: 1 },
      { command: 'htmlPreview.refresh', group: '1_view', order: 2 },
      { command: 'htmlPreview.toggleScripts', group: '2_options', order: 1 },
      { command: 'htmlPreview.openInBrowser', group: '3_open', order: 1 },
    ),
    featureEvents(app, 'htmlpreview').on('configurationChanged', ({ keys }) => {
      if (keys.includes(SETTING_RUN_SCRIPTS)) model.loaded?.refresh();
    }),
    toDisposable(app.panels.layout.subscribe(updateReady)),
    toDisposable(() => app.context.set(READY_KEY, undefined)),
  ];
  updateReady();
  return toDisposable(() => {
    stopped = true;
    disposables.forEach((d) => d.dispose());
  });
}

export function registerHtmlPreview(app: App): void {
  app.i18n.addBundle('htmlpreview', { en: english });
  app.settings.registerDefaults({ [SETTING_RUN_SCRIPTS]: false });
  defineExtension(app, {
    id: HTMLPREVIEW_ID,
    name: 'htmlpreview:ext.name',
    description: 'htmlpreview:ext.description',
    icon: ICON,
    activate,
  });
}
