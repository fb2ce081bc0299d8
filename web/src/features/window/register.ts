// The window feature: tab and window commands, help commands, full
// screen, the document switcher, file drops, later launches' open requests and the window's
// close request.
import { createElement } from 'react';
import { loadOnce } from '../../base/load-once';
import type { Command } from '../../services/commands/commands';
import type { FrameApp } from '../../frame/deps';
import { DROP_OVERLAY, frameServices } from '../../frame/frame-services';
import { applyOpenRequests, followMonitored } from '../../frame/open-requests';
import { platformLabel } from '../../frame/platform-label';
import { SwitcherView, installSwitcherListeners } from '../../frame/switcher/SwitcherView';
import english from './locales/en.json';
import { registerWindowMenus, windowCommands } from './window-commands';
import { registerCatalogueMenus } from './catalogue-menus';
import { DropHint } from '../../frame/DropHint';
import { installNativeMenu } from '../../frame/menubar/native-bridge';
import { DOCUMENTS, WINDOW } from '../../services/backend-domains';

export const WEBSITE_URL = 'https://fennimar.io/plus';
const FEEDBACK_URL = 'https://fennimar.io/feedback';
const UI_LANGUAGES = new Set([
  'ar',
  'bg',
  'ca',
  'cs',
  'da',
  'de',
  'el',
  'en',
  'es',
  'et',
  'fa',
  'fi',
  'fr',
  'he',
  'hi',
  'hr',
  'hu',
  'id',
  'it',
  'ja',
  'ko',
  'lt',
  'lv',
  'nb',
  'nl',
  'pl',
  'pt-BR',
  'pt-PT',
  'ro',
  'ru',
  'sk',
  'sl',
  'sv',
  'th',
  'tr',
  'uk',
  'zh-Hans',
]);

/** The feedback page language for a UI language. */
export function feedbackLanguage(locale: string): string {
  const tag = locale.replace(/_/g, '-');
  if (tag.toLowerCase() === 'zh-cn') return 'zh-Hans';
  const exact = [...UI_LANGUAGES].find((l) => l.toLowerCase() === tag.toLowerCase());
  if (exact) return exact;
  const primary = tag.split('-')[0]!.toLowerCase();
  return UI_LANGUAGES.has(primary) ? primary : 'en';
}

export function feedbackUrl(app: FrameApp): string {
  const query = new URLSearchParams({
    app: 'fennimarplus',
    version: app.version,
    os: platformLabel(app.platform, app.os),
    source: 'desktop_app',
  });
  return `${FEEDBACK_URL}/${feedbackLanguage(app.i18n.locale)}?${query.toString()}`;
}

// The dialogs load with their first use: the first frame does not need them.
// The dialogs' texts are view texts: they arrive with the code.
const aboutDialogs = loadOnce(() => import('../../frame/dialogs/AboutDialog'));

function helpCommands(app: FrameApp): Command[] {
  const category = 'common:menu.help';
  const open = (url: string) =>
    app
      .service(WINDOW)
      .openExternal(url)
      .catch((error: unknown) => app.docs.reportError(error));
  return [
    {
      id: 'help.about',
      title: 'workbench:commands.about',
      category,
      recordable: false,
      run: async () => (await aboutDialogs()).openAboutDialog(app),
    },
    {
      id: 'help.openWebsite',
      title: 'workbench:commands.openWebsite',
      category,
      recordable: false,
      run: () => open(WEBSITE_URL),
    },
    {
      id: 'help.sendFeedback',
      title: 'workbench:commands.sendFeedback',
      category,
      recordable: false,
      run: () => open(feedbackUrl(app)),
    },
    {
      id: 'help.debugInfo',
      title: 'workbench:commands.debugInfo',
      category,
      recordable: false,
      run: async () => (await aboutDialogs()).openDebugInfoDialog(app),
    },
  ];
}

function windowStateCommands(app: FrameApp): Command[] {
  const { fullscreen, alwaysOnTop } = frameServices(app);
  const toggle = async (state: typeof fullscreen, set: (on: boolean) => Promise<void>) => {
    const next = !state.get();
    try {
      await set(next);
    } catch (error) {
      console.error('[vantorel] window state change failed', error);
      return;
    }
    state.set(next);
    app.menus.invalidate();
  };
  return [
    {
      id: 'view.toggleFullScreen',
      title: 'workbench:commands.toggleFullScreen',
      category: 'common:menu.view',
      keys: [{ key: 'F11', mac: 'Ctrl-Cmd-f' }],
      run: () => toggle(fullscreen, (on) => app.service(WINDOW).setFullscreen(on)),
      checked: () => fullscreen.get(),
    },
    {
      id: 'view.alwaysOnTop',
      title: 'workbench:commands.alwaysOnTop',
      category: 'common:menu.view',
      run: () => toggle(alwaysOnTop, (on) => app.service(WINDOW).setAlwaysOnTop(on)),
      checked: () => alwaysOnTop.get(),
    },
  ];
}

/** Reads the full-screen state at start, 200 ms after the last resize and on every change. */
function followFullscreen(app: FrameApp): void {
  const { fullscreen } = frameServices(app);
  const read = () => {
    app
      .service(WINDOW)
      .isFullscreen()
      .then((on) => {
        if (on === fullscreen.get()) return;
        fullscreen.set(on);
        app.menus.invalidate();
      })
      .catch(() => undefined);
  };
  read();
  if (typeof window === 'undefined') return;
  let timer: ReturnType<typeof setTimeout> | null = null;
  window.addEventListener('resize', () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(read, 200);
  });
  document.addEventListener('fullscreenchange', read);
}

async function handleDrop(app: FrameApp, paths: readonly string[]): Promise<void> {
  const canAddFolders = app.commands.has('workspace.addFolder');
  const isFolder = async (path: string) => {
    if (!canAddFolders) return false;
    try {
      return (await app.service(DOCUMENTS).stat(path))?.isDir === true;
    } catch {
      return false;
    }
  };
  const kinds = await Promise.all(paths.map(isFolder));
  const folders = paths.filter((_, i) => kinds[i]);
  const files = paths.filter((_, i) => !kinds[i]);
  if (files.length > 0) void app.docs.openMany(files);
  if (folders.length > 0) await app.commands.execute('workspace.addFolder', { paths: folders }, 'api');
}

function followDrops(app: FrameApp): void {
  const hint = (on: boolean) => {
    if (on) app.overlays.show({ id: DROP_OVERLAY, render: () => createElement(DropHint) });
    else app.overlays.hide(DROP_OVERLAY);
  };
  app.service(WINDOW).onFileDrop((paths) => void handleDrop(app, paths), hint);
  if (typeof window === 'undefined' || app.service(WINDOW).kind === 'desktop') return;
  // The browser preview: the hint follows the page's own drag events.
  let depth = 0;
  const carriesFiles = (event: DragEvent) => {
    const types = [...(event.dataTransfer?.types ?? [])];
    return types.includes('Files') && !types.includes('application/x-vantorel-tab');
  };
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    depth++;
    hint(true);
  });
  window.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) hint(false);
  });
  const reset = () => {
    depth = 0;
    hint(false);
  };
  window.addEventListener('drop', reset);
  window.addEventListener('dragend', reset);
}

export function registerWorkbench(app: FrameApp): void {
  app.i18n.addBundle('workbench', { en: english });
  app.settings.registerDefaults({ 'tabs.mruSwitching': true });
  const services = frameServices(app);
  services.renderSwitcher = () => createElement(SwitcherView);

  app.commands.registerAll([...windowCommands(app), ...helpCommands(app), ...windowStateCommands(app)]);
  registerWindowMenus(app);
  registerCatalogueMenus(app);
  app.menus.add(
    'view',
    { command: 'view.alwaysOnTop', group: '0_window', order: 1 },
    { command: 'view.toggleFullScreen', group: '0_window', order: 2 },
  );
  app.menus.add(
    'help',
    { command: 'help.openWebsite', group: '1_web', order: 1 },
    { command: 'help.sendFeedback', group: '1_web', order: 2 },
    { command: 'help.debugInfo', group: '8_debug', order: 1 },
    { command: 'help.about', group: '9_about', order: 1, when: '!nativeMenu' },
  );

  // The switcher follows the active document and forgets closed ones.
  const { switcher } = services;
  app.docs.onDidChangeActive(() => switcher.followActive());
  app.docs.onDidClose((doc) => switcher.documentClosed(doc.id));
  if (typeof window !== 'undefined') installSwitcherListeners(app);

  if (typeof document !== 'undefined') installNativeMenu(app);
  followFullscreen(app);
  followDrops(app);
  app.service(WINDOW).onOpenRequest((requests) => {
    void applyOpenRequests(app, requests);
    void followMonitored(app, requests);
  });
  // The Backend quits when the answer is true.
  app.service(WINDOW).onCloseRequested(() => app.canQuit());
}
