// What previews, user languages and printing read from or hand to the host.
import { arg, command } from '../contract';
import type { JsonObject } from './common';

export interface PreviewsBackend {
  udlFolderPath(): Promise<string>;
  readFileBytes(path: string, maxBytes: number): Promise<Uint8Array>;
  print(html: string, options?: JsonObject): Promise<void>;
}

export const previewsCommands = {
  udl_folder: command<string>()({}),
  mdpreview_read_bytes: command<Uint8Array>()({ path: arg.path, maxBytes: arg.u64 }, { reply: 'bytes' }),
  print_webview: command<null>()({}),
};
