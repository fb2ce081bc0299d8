// User languages, previews and printing.
import { buildPrintRoot } from '../print-root';
import { asBytes, clampReadBytes } from '../wire';
import { DesktopCompare } from './compare';
import type * as T from '../types';

export class DesktopPreviews extends DesktopCompare implements T.PreviewsBackend {
  udlFolderPath() {
    return this.call<string>('udl_folder');
  }
  async readFileBytes(path: string, maxBytes: number) {
    return asBytes(await this.call('mdpreview_read_bytes', { path, maxBytes: clampReadBytes(maxBytes) }));
  }
  async print(html: string, _options?: T.JsonObject) {
    if (await buildPrintRoot(html)) await this.call('print_webview');
  }
}
