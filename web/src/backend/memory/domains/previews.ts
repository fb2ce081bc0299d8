// User languages, previews and printing.
import { buildPrintRoot } from '../../print-root';
import { MemoryCompare } from './compare';
import type * as T from '../../types';

export class MemoryPreviews extends MemoryCompare implements T.PreviewsBackend {
  async udlFolderPath() {
    this.record('udlFolderPath');
    for (const folder of ['/config', '/config/userDefineLangs'])
      if (!this.fs.isFolder(folder)) this.fs.createDir(folder);
    return '/config/userDefineLangs';
  }
  async readFileBytes(path: string, maxBytes: number) {
    this.record('readFileBytes', path, maxBytes);
    return this.http.readFileBytes(path, maxBytes);
  }
  /** The latest print requests, newest last (test hook). */
  readonly printRequests: { html: string; options: T.JsonObject | undefined }[] = [];

  async print(html: string, options?: T.JsonObject) {
    this.record('print', options);
    this.printRequests.push({ html, options });
    if (this.printRequests.length > 5) this.printRequests.splice(0, this.printRequests.length - 5);
    if (typeof document === 'undefined') return;
    // A hidden frame of its own, so the preview's page is left as it is.
    document.getElementById('vl-print-frame')?.remove();
    const frame = document.createElement('iframe');
    frame.id = 'vl-print-frame';
    frame.setAttribute('aria-hidden', 'true');
    frame.style.cssText = 'position: fixed; width: 0; height: 0; border: 0; visibility: hidden;';
    document.body.append(frame);
    const doc = frame.contentDocument;
    const win = frame.contentWindow;
    if (!doc || !win) return;
    doc.open();
    doc.write('<!DOCTYPE html><html><head></head><body></body></html>');
    doc.close();
    if ((await buildPrintRoot(html, doc)) && !navigator.webdriver) win.print();
  }
}
