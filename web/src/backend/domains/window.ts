// The shell and the host window: start-up, quitting, title, dialogs, menus and drops.
import { replying, shape, type TypeOf } from '../contract';
import type { MenuModel } from '../native-menu';
import { openRequestShape, type OpenRequest } from './documents';

export const encodingInfoShape = shape.record('EncodingInfo', {
  id: shape.string,
  label: shape.string,
  group: shape.string,
});
export type EncodingInfo = TypeOf<typeof encodingInfoShape>;

/** What the page learns at start: the platform, the files waiting to open, the start-up flags, the encodings. */
export const bootstrapInfoShape = shape.record('BootstrapInfo', {
  platform: shape.string,
  version: shape.string,
  homeDir: shape.string,
  pendingOpens: shape.array(openRequestShape),
  flags: shape.record('StartFlags', { noSession: shape.boolean, multiInstance: shape.boolean }),
  encodings: shape.array(encodingInfoShape),
  appDir: shape.string,
  exePath: shape.string,
  buildCommit: shape.string,
});
export type BootstrapInfo = TypeOf<typeof bootstrapInfoShape>;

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
  bootstrap: replying(bootstrapInfoShape)({}),
  app_quit: replying(shape.null)({}),
};
