// The shell and the host window: start-up, quitting, title, dialogs and the menu model.
// The one domain with state of its own (the platform and the menu model), so it is a class.
import { BackendError } from '../errors';
import type { HostBridge } from '../host-bridge';
import { DESKTOP_KIND } from '../domains/window';
import type { DesktopCaller } from './caller';
import type * as T from '../types';

export class DesktopWindow implements T.WindowBackend {
  readonly kind = DESKTOP_KIND;
  private readonly host: HostBridge;
  platform: string | null = null;
  private readonly menuListeners = new Set<(id: string) => void>();
  private menuQueue: Promise<void> = Promise.resolve();
  private pendingMenu: { model: T.AppMenuModel } | null = null;
  /** The last model realised; this host has no native menu bar to draw it in. */
  realisedMenu: T.AppMenuModel | null = null;
  menuBuilds = 0;

  constructor(private readonly io: DesktopCaller) {
    this.host = io.host;
  }

  async bootstrap(): Promise<T.BootstrapInfo> {
    const info = await this.io.call('bootstrap');
    this.platform = info.platform;
    return info;
  }
  async quit() {
    await this.io.call('app_quit');
  }
  onOpenRequest(callback: (requests: T.OpenRequest[]) => void) {
    return this.host.listen('vl://open', (payload) => callback((payload as T.OpenRequest[]) ?? []));
  }
  onCloseRequested(callback: () => boolean | Promise<boolean>) {
    // The host never closes the window by itself, so the close is already cancelled here.
    const ask = async () => {
      if (await callback()) await this.quit();
    };
    const run = () => {
      ask().catch((error) => console.error('[vantorel] quit failed', error));
    };
    const offWindow = this.host.window.onCloseRequested(run);
    const offEvent = this.host.listen('vl://quit-requested', run);
    return () => {
      offWindow();
      offEvent();
    };
  }
  setTitle(title: string) {
    return this.host.window.setTitle(title);
  }
  setFullscreen(on: boolean) {
    return this.host.window.setFullscreen(on);
  }
  isFullscreen() {
    return this.host.window.isFullscreen();
  }
  setAlwaysOnTop(on: boolean) {
    return this.host.window.setAlwaysOnTop(on);
  }
  onFileDrop(onDrop: (paths: string[]) => void, onHover?: (hovering: boolean) => void) {
    return this.host.onFileDrop((event) => {
      switch (event.type) {
        case 'enter':
          onHover?.(event.paths.length > 0);
          break;
        case 'leave':
          onHover?.(false);
          break;
        case 'drop':
          onHover?.(false);
          if (event.paths.length > 0) onDrop(event.paths);
          break;
        case 'over':
          break;
      }
    });
  }
  capabilities(): T.Capabilities {
    const nativeMenu =
      this.platform !== null
        ? this.platform === 'macos'
        : typeof navigator !== 'undefined' && /mac/i.test(navigator.platform ?? '');
    return { nativeMenu, nativeClipboard: true };
  }
  setAppMenu(model: T.AppMenuModel): Promise<void> {
    this.pendingMenu = { model };
    this.menuQueue = this.menuQueue
      .then(() => this.flushMenu())
      .catch((error) => console.error('[vantorel] native menu failed', error));
    return this.menuQueue;
  }
  private flushMenu() {
    const pending = this.pendingMenu;
    this.pendingMenu = null;
    if (!pending) return;
    // The Linux host has no native application menu: the page draws its own menu bar
    // (capabilities().nativeMenu is false), so realising only records the model.
    this.realisedMenu = pending.model;
    this.menuBuilds++;
  }
  onMenuCommand(callback: (id: string) => void) {
    this.menuListeners.add(callback);
    return () => {
      this.menuListeners.delete(callback);
    };
  }
  async showOpenDialog(options: T.OpenDialogOptions) {
    const dialogs = await import('../desktop-dialogs');
    return dialogs.showOpenDialog(this.host, options).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async showSaveDialog(options: T.SaveDialogOptions) {
    const dialogs = await import('../desktop-dialogs');
    return dialogs.showSaveDialog(this.host, options).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async openExternal(url: string) {
    const opener = await import('../desktop-opener');
    await opener.openExternal(this.host, url).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async openFileInBrowser(path: string) {
    const opener = await import('../desktop-opener');
    await opener.openFileInBrowser(this.host, path).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async revealInFolder(path: string) {
    const opener = await import('../desktop-opener');
    await opener.revealInFolder(this.host, path).catch((e) => Promise.reject(BackendError.from(e)));
  }
}
