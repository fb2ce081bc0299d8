// What previews, user languages and printing read from or hand to the host.
import { arg, command, replying, shape } from '../contract';

/** What a print job says beside its page: the document's title, for the print dialog and spooler. */
export interface PrintOptions {
  title?: string;
}

export interface PreviewsBackend {
  udlFolderPath(): Promise<string>;
  /**
   * A file's bytes up to `maxBytes`. With `within`, a file that is not inside that folder once
   * its links are resolved is refused ("permissionDenied").
   */
  readFileBytes(path: string, maxBytes: number, within?: string): Promise<Uint8Array>;
  /**
   * Whether a preview's scripts can run in a frame of their own that the host keeps from the
   * network (its navigations refused). An ordinary browser cannot refuse a frame's navigation.
   */
  isolatesPreviewScripts(): boolean;
  /**
   * Serves a scripted preview document from its own origin under a new address, which replaces
   * the one served before; resolves to the address for the frame's `src`.
   */
  servePreviewDocument(html: string): Promise<string>;
  print(html: string, options?: PrintOptions): Promise<void>;
}

export const previewsCommands = {
  udl_folder: replying(shape.string)({}),
  mdpreview_read_bytes: command<Uint8Array>()(
    { path: arg.path, maxBytes: arg.u64, within: arg.optional(arg.path) },
    { reply: 'bytes' },
  ),
  print_webview: replying(shape.null)({}),
};
