// The page-side interface of the desktop host. The host injects it as `window.__vlHost` into
// the top frame of the main window before any page script runs; its presence is how the page
// knows it runs on the desktop. The browser preview has no host.

export interface HostChannel {
  /** What goes into the argument object; the host recognises it and streams to `onMessage`. */
  readonly __vlChannel: number;
}

export interface HostDialogFilter {
  name: string;
  extensions: string[];
}

export interface HostOpenDialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: HostDialogFilter[];
}

export interface HostSaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: HostDialogFilter[];
}

export type HostDropEvent =
  { type: 'enter'; paths: string[] } | { type: 'over' } | { type: 'leave' } | { type: 'drop'; paths: string[] };

export interface HostBridge {
  /**
   * Calls a command with a JSON argument object. Resolves to the parsed JSON reply, or to a
   * Uint8Array for byte replies (byte frames and plain bytes). Rejects with the back end's
   * error object {code, message, path?}, or with a plain string for the host's own
   * rejections (unknown command, bad arguments).
   */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * Calls a command whose reply is a text frame (see `unpackText`): resolves to `{head, text}`,
   * both strings, when the host could turn the frame into text itself, else as `invoke` does.
   * Older hosts lack it.
   */
  invokeTextFrame?(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls a raw-body command: the body bytes plus request headers (e.g. "x-vl-meta"). */
  invokeRaw(command: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
  /** A per-call channel; pass it as an argument value. `close()` stops delivery. */
  channel(onMessage: (message: unknown) => void): HostChannel & { close(): void };
  /** Back-end events: "vl://open" (OpenRequest[]) and "vl://quit-requested" (null). */
  listen(event: string, callback: (payload: unknown) => void): () => void;

  window: {
    /** The window's close button; the host never closes the window by itself. */
    onCloseRequested(callback: () => void): () => void;
    setTitle(title: string): Promise<void>;
    setFullscreen(on: boolean): Promise<void>;
    isFullscreen(): Promise<boolean>;
    setAlwaysOnTop(on: boolean): Promise<void>;
  };
  /** File drag-and-drop on the web view, with local paths. */
  onFileDrop(callback: (event: HostDropEvent) => void): () => void;
  dialog: {
    open(options: HostOpenDialogOptions): Promise<string[] | string | null>;
    save(options: HostSaveDialogOptions): Promise<string | null>;
  };
  /**
   * The HTML preview's scripted frame: the host serves the document from an origin of its own,
   * under an address it picks, and refuses every navigation of the frame away from it.
   */
  preview?: {
    /** Replaces the served document; resolves to its address. */
    serve(html: string): Promise<string>;
  };
  opener: {
    /** Opens an https URL in the default browser; anything else is refused by the host. */
    openUrl(url: string): Promise<void>;
    /** Shows the item's folder in the file manager. */
    reveal(path: string): Promise<void>;
    /** Shows a saved file in the web browser, never in the file type's default application. */
    openFileInBrowser(path: string): Promise<void>;
  };
}

declare global {
  interface Window {
    __vlHost?: HostBridge;
  }
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__vlHost;
}
