// User languages, previews and printing.
import { buildPrintRoot } from '../print-root';
import { BackendError } from '../errors';
import { asBytes, clampReadBytes } from '../wire';
import { DesktopCompare } from './compare';
import type * as T from '../types';

export class DesktopPreviews extends DesktopCompare implements T.PreviewsBackend {
  udlFolderPath() {
    return this.call<string>('udl_folder');
  }
  async readFileBytes(path: string, maxBytes: number, within?: string) {
    const args = { path, maxBytes: clampReadBytes(maxBytes), ...(within === undefined ? {} : { within }) };
    return asBytes(await this.call('mdpreview_read_bytes', args));
  }
  isolatesPreviewScripts() {
    return typeof this.host.preview?.serve === 'function';
  }
  async servePreviewDocument(html: string) {
    if (!this.host.preview) throw new BackendError('internal', 'this host cannot serve preview documents');
    return this.host.preview.serve(html);
  }
  async print(html: string, _options?: T.JsonObject) {
    if (await buildPrintRoot(html)) await this.call('print_webview');
  }
}
