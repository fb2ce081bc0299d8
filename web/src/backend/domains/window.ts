// The shell and the host window: start-up, quitting, title, dialogs, menus and drops.
import { command, replying, shape } from '../contract';
import type { MenuModel } from '../native-menu';
import type { OpenRequest } from './documents';

export interface EncodingInfo {
  id: string;
  label: string;
  group: string;
}

export interface BootstrapInfo {
  platform: string;
  version: string;
  homeDir: string;
  pendingOpens: OpenRequest[];
  flags: { noSession: boolean; multiInstance: boolean };
  encodings: EncodingInfo[];
  appDir: string;
  exePath: string;
  buildCommit: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface Capabilities {
  nativeMenu: boolean;
  nativeClipboard: boolean;
}

/** The menu model handed to the native application menu; its shape belongs to the menu bridge. */
export type AppMenuModel = MenuModel;

/** The desktop build's `WindowBackend.kind`: the page compares with it without loading the desktop chunk. */
export const DESKTOP_KIND = 'desktop';

export interface WindowBackend {
  /** Which back end answers: DESKTOP_KIND, or another kind in the browser preview and the tests. */
  readonly kind: string;
  bootstrap(): Promise<BootstrapInfo>;
  quit(): Promise<void>;
  onOpenRequest(callback: (requests: OpenRequest[]) => void): () => void;
  onCloseRequested(callback: () => boolean | Promise<boolean>): () => void;
  setTitle(title: string): Promise<void>;
  setFullscreen(on: boolean): Promise<void>;
  isFullscreen(): Promise<boolean>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  onFileDrop(onDrop: (paths: string[]) => void, onHover?: (hovering: boolean) => void): () => void;
  capabilities(): Capabilities;
  setAppMenu(model: AppMenuModel): Promise<void>;
  onMenuCommand(callback: (id: string) => void): () => void;
  showOpenDialog(options: OpenDialogOptions): Promise<string[] | null>;
  showSaveDialog(options: SaveDialogOptions): Promise<string | null>;
  openExternal(url: string): Promise<void>;
  /** Shows a saved file in the web browser (the handler of web addresses), whatever its type. */
  openFileInBrowser(path: string): Promise<void>;
  revealInFolder(path: string): Promise<void>;
}

export const windowCommands = {
  bootstrap: command<BootstrapInfo>()({}),
  app_quit: replying(shape.null)({}),
};
