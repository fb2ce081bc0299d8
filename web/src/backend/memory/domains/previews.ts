// User languages, previews and printing.
import { buildPrintRoot } from '../../print-root';
import { BackendError } from '../../errors';
import { normalizePath } from '../memfs';
import { MemoryCompare } from './compare';
import type * as T from '../../types';

/** The components of a path with "." and ".." applied. */
function components(path: string): string[] {
  const out: string[] = [];
  for (const part of normalizePath(path).split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return out;
}

function inside(path: string, folder: string): boolean {
  const base = components(folder);
  const own = components(path);
  return own.length > base.length && base.every((part, i) => part === own[i]);
}

export class MemoryPreviews extends MemoryCompare implements T.PreviewsBackend {
  async udlFolderPath() {
    this.record('udlFolderPath');
    for (const folder of ['/config', '/config/userDefineLangs'])
      if (!this.fs.isFolder(folder)) this.fs.createDir(folder);
    return '/config/userDefineLangs';
  }
  async readFileBytes(path: string, maxBytes: number, within?: string) {
    this.record('readFileBytes', path, maxBytes, within);
    // The simulated file system has no links, so the folder test is on the paths alone.
    if (within !== undefined && !inside(path, within))
      throw new BackendError('permissionDenied', "the file is outside the document's folder", path);
    return this.http.readFileBytes(path, maxBytes);
  }
  /** A browser tab cannot refuse its frames' navigations, so scripts are never run here. */
  isolatesPreviewScripts() {
    return false;
  }
  async servePreviewDocument(_html: string): Promise<string> {
    throw new BackendError('invalidInput', 'the browser preview does not run preview scripts');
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
