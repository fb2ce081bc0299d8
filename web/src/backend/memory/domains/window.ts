// The shell and the window in a browser tab: dialogs answer from a queue the tests fill.
import { APP_VERSION } from '../../../base/version';
import { MEMORY_ENCODINGS } from '../codec';
import { importDrop, itemsFromDataTransfer } from '../drops';
import { domainObject, MEMORY_KIND, pushCapped, type MemoryContext } from './context';
import type * as T from '../../types';

const TAB_DRAG_TYPE = 'application/x-vantorel-tab';

export type MemoryWindow = ReturnType<typeof memoryWindow>;

/** `query` is the page address query that stands in for the command line. */
export function memoryWindow({ fs, record }: MemoryContext, query: string) {
  const openListeners = new Set<(requests: T.OpenRequest[]) => void>();
  const closeListeners = new Set<() => boolean | Promise<boolean>>();
  const menuListeners = new Set<(id: string) => void>();
  const openAnswers: Array<string[] | null> = [];
  const saveAnswers: Array<string | null> = [];
  let fullscreen = false;
  let alwaysOnTop = false;
  let lastAppMenu: T.AppMenuModel | null = null;
  const dialogLog: Array<{ kind: 'open' | 'save'; options: unknown }> = [];
  const externalUrls: string[] = [];

  if (typeof document !== 'undefined') {
    document.addEventListener('fullscreenchange', () => {
      fullscreen = document.fullscreenElement !== null;
    });
  }

  return domainObject<T.WindowBackend>()({
    kind: MEMORY_KIND,
    async bootstrap(): Promise<T.BootstrapInfo> {
      record('bootstrap');
      const params = new URLSearchParams(query);
      return {
        platform: 'web',
        version: APP_VERSION,
        homeDir: '/home/user',
        pendingOpens: params.getAll('open').map((path) => ({ path })),
        flags: { noSession: params.has('nosession'), multiInstance: params.has('multiInst') },
        encodings: MEMORY_ENCODINGS.map((e) => ({ ...e })),
        appDir: '/opt/fennimar-plus',
        exePath: '/opt/fennimar-plus/fennimar-plus',
        buildCommit: '',
      };
    },
    async quit() {
      record('quit');
      if (typeof document !== 'undefined') document.body.dataset.quit = 'true';
    },
    onOpenRequest(callback: (requests: T.OpenRequest[]) => void) {
      openListeners.add(callback);
      return () => {
        openListeners.delete(callback);
      };
    },
    onCloseRequested(callback: () => boolean | Promise<boolean>) {
      closeListeners.add(callback);
      return () => {
        closeListeners.delete(callback);
      };
    },
    async setTitle(title: string) {
      if (typeof document !== 'undefined') document.title = title;
    },
    async setFullscreen(on: boolean) {
      fullscreen = on;
      try {
        if (on) await document.documentElement.requestFullscreen?.();
        else if (document.fullscreenElement) await document.exitFullscreen();
      } catch {
        // The browser may refuse without a user gesture; the flag still follows the request.
      }
    },
    async isFullscreen() {
      return fullscreen;
    },
    async setAlwaysOnTop(on: boolean) {
      alwaysOnTop = on;
    },
    onFileDrop(onDrop: (paths: string[]) => void) {
      if (typeof window === 'undefined') return () => undefined;
      const carriesFiles = (event: DragEvent) => {
        const types = Array.from(event.dataTransfer?.types ?? []);
        return types.includes('Files') && !types.includes(TAB_DRAG_TYPE);
      };
      const over = (event: DragEvent) => {
        if (carriesFiles(event)) event.preventDefault();
      };
      const drop = (event: DragEvent) => {
        if (!carriesFiles(event) || !event.dataTransfer) return;
        event.preventDefault();
        const items = itemsFromDataTransfer(event.dataTransfer);
        void importDrop(fs, items).then((paths) => {
          if (paths.length > 0) onDrop(paths);
        });
      };
      window.addEventListener('dragover', over, true);
      window.addEventListener('drop', drop, true);
      return () => {
        window.removeEventListener('dragover', over, true);
        window.removeEventListener('drop', drop, true);
      };
    },
    capabilities(): T.Capabilities {
      return { nativeMenu: false, nativeClipboard: false };
    },
    async setAppMenu(model: T.AppMenuModel) {
      lastAppMenu = model;
    },
    onMenuCommand(callback: (id: string) => void) {
      menuListeners.add(callback);
      return () => {
        menuListeners.delete(callback);
      };
    },
    async showOpenDialog(options: T.OpenDialogOptions) {
      record('showOpenDialog', options);
      pushCapped(dialogLog, { kind: 'open', options });
      if (openAnswers.length > 0) return openAnswers.shift()!;
      const firstFile = [...fs.files.keys()][0] ?? '';
      const answer = typeof prompt === 'function' ? prompt(options.title ?? 'Open file (path)', firstFile) : null;
      return answer ? [answer] : null;
    },
    async showSaveDialog(options: T.SaveDialogOptions) {
      record('showSaveDialog', options);
      pushCapped(dialogLog, { kind: 'save', options });
      if (saveAnswers.length > 0) return saveAnswers.shift()!;
      const answer =
        typeof prompt === 'function' ? prompt(options.title ?? 'Save as (path)', options.defaultPath ?? '') : null;
      return answer || null;
    },
    async openExternal(url: string) {
      record('openExternal', url);
      pushCapped(externalUrls, url);
      if (typeof window !== 'undefined' && !navigator.webdriver) window.open(url, '_blank', 'noopener,noreferrer');
    },
    async openFileInBrowser(path: string) {
      record('openFileInBrowser', path);
    },
    async revealInFolder(path: string) {
      record('revealInFolder', path);
    },

    // ---- test hooks ----

    dialogLog,
    externalUrls,
    get lastAppMenu(): T.AppMenuModel | null {
      return lastAppMenu;
    },
    set lastAppMenu(model: T.AppMenuModel | null) {
      lastAppMenu = model;
    },
    get isAlwaysOnTop(): boolean {
      return alwaysOnTop;
    },
    queueOpenDialog(answer: string[] | string | null): void {
      openAnswers.push(typeof answer === 'string' ? [answer] : answer);
    },
    queueSaveDialog(answer: string | null): void {
      saveAnswers.push(answer);
    },
    emitOpenRequest(requests: T.OpenRequest[]): void {
      for (const listener of [...openListeners]) listener(requests);
    },
    emitMenuCommand(id: string): void {
      for (const listener of [...menuListeners]) listener(id);
    },
    /** Runs the close-request listeners in order; false at the first that answers false. */
    async requestClose(): Promise<boolean> {
      for (const listener of [...closeListeners]) if (!(await listener())) return false;
      return true;
    },
  });
}
