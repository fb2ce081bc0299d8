// The shell and the window in a browser tab: dialogs answer from a queue the tests fill.
import { APP_VERSION } from '../../../base/version';
import { MEMORY_ENCODINGS } from '../codec';
import { importDrop, itemsFromDataTransfer } from '../drops';
import { MemoryBase, pushCapped, type MemoryBackendOptions } from './base';
import type * as T from '../../types';

const TAB_DRAG_TYPE = 'application/x-vantorel-tab';

export class MemoryWindow extends MemoryBase implements T.WindowBackend {
  private readonly openListeners = new Set<(requests: T.OpenRequest[]) => void>();
  private readonly closeListeners = new Set<() => boolean | Promise<boolean>>();
  private readonly menuListeners = new Set<(id: string) => void>();
  private readonly openAnswers: Array<string[] | null> = [];
  private readonly saveAnswers: Array<string | null> = [];
  private fullscreen = false;
  private alwaysOnTop = false;
  readonly dialogLog: Array<{ kind: 'open' | 'save'; options: unknown }> = [];
  readonly externalUrls: string[] = [];
  lastAppMenu: T.AppMenuModel | null = null;

  constructor(options: MemoryBackendOptions = {}) {
    super(options);
    if (typeof document !== 'undefined') {
      document.addEventListener('fullscreenchange', () => {
        this.fullscreen = document.fullscreenElement !== null;
      });
    }
  }
  async bootstrap(): Promise<T.BootstrapInfo> {
    this.record('bootstrap');
    const params = new URLSearchParams(this.query);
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
  }
  async quit() {
    this.record('quit');
    if (typeof document !== 'undefined') document.body.dataset.quit = 'true';
  }
  onOpenRequest(callback: (requests: T.OpenRequest[]) => void) {
    this.openListeners.add(callback);
    return () => {
      this.openListeners.delete(callback);
    };
  }
  onCloseRequested(callback: () => boolean | Promise<boolean>) {
    this.closeListeners.add(callback);
    return () => {
      this.closeListeners.delete(callback);
    };
  }
  async setTitle(title: string) {
    if (typeof document !== 'undefined') document.title = title;
  }
  async setFullscreen(on: boolean) {
    this.fullscreen = on;
    try {
      if (on) await document.documentElement.requestFullscreen?.();
      else if (document.fullscreenElement) await document.exitFullscreen();
    } catch {
      // The browser may refuse without a user gesture; the flag still follows the request.
    }
  }
  async isFullscreen() {
    return this.fullscreen;
  }
  async setAlwaysOnTop(on: boolean) {
    this.alwaysOnTop = on;
  }
  get isAlwaysOnTop(): boolean {
    return this.alwaysOnTop;
  }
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
      void importDrop(this.fs, items).then((paths) => {
        if (paths.length > 0) onDrop(paths);
      });
    };
    window.addEventListener('dragover', over, true);
    window.addEventListener('drop', drop, true);
    return () => {
      window.removeEventListener('dragover', over, true);
      window.removeEventListener('drop', drop, true);
    };
  }
  capabilities(): T.Capabilities {
    return { nativeMenu: false, nativeClipboard: false };
  }
  async setAppMenu(model: T.AppMenuModel) {
    this.lastAppMenu = model;
  }
  onMenuCommand(callback: (id: string) => void) {
    this.menuListeners.add(callback);
    return () => {
      this.menuListeners.delete(callback);
    };
  }
  async showOpenDialog(options: T.OpenDialogOptions) {
    this.record('showOpenDialog', options);
    pushCapped(this.dialogLog, { kind: 'open', options });
    if (this.openAnswers.length > 0) return this.openAnswers.shift()!;
    const firstFile = [...this.fs.files.keys()][0] ?? '';
    const answer = typeof prompt === 'function' ? prompt(options.title ?? 'Open file (path)', firstFile) : null;
    return answer ? [answer] : null;
  }
  async showSaveDialog(options: T.SaveDialogOptions) {
    this.record('showSaveDialog', options);
    pushCapped(this.dialogLog, { kind: 'save', options });
    if (this.saveAnswers.length > 0) return this.saveAnswers.shift()!;
    const answer =
      typeof prompt === 'function' ? prompt(options.title ?? 'Save as (path)', options.defaultPath ?? '') : null;
    return answer || null;
  }
  async openExternal(url: string) {
    this.record('openExternal', url);
    pushCapped(this.externalUrls, url);
    if (typeof window !== 'undefined' && !navigator.webdriver) window.open(url, '_blank', 'noopener,noreferrer');
  }
  async revealInFolder(path: string) {
    this.record('revealInFolder', path);
  }

  // ---- test hooks ----

  queueOpenDialog(answer: string[] | string | null): void {
    this.openAnswers.push(typeof answer === 'string' ? [answer] : answer);
  }
  queueSaveDialog(answer: string | null): void {
    this.saveAnswers.push(answer);
  }
  emitOpenRequest(requests: T.OpenRequest[]): void {
    for (const listener of [...this.openListeners]) listener(requests);
  }
  emitMenuCommand(id: string): void {
    for (const listener of [...this.menuListeners]) listener(id);
  }
  /** Runs the close-request listeners in order; false at the first that answers false. */
  async requestClose(): Promise<boolean> {
    for (const listener of [...this.closeListeners]) if (!(await listener())) return false;
    return true;
  }
}
