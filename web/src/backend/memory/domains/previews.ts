// User languages, previews and printing.
import { buildPrintRoot } from '../../print-root';
import { BackendError } from '../../errors';
import { normalizePath } from '../memfs';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryPreviews = ReturnType<typeof memoryPreviews>;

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

export function memoryPreviews({ fs, http, record }: MemoryContext) {
  const printRequests: { html: string; options: T.PrintOptions | undefined }[] = [];
  return domainObject<T.PreviewsBackend>()({
    async udlFolderPath() {
      record('udlFolderPath');
      for (const folder of ['/config', '/config/userDefineLangs']) if (!fs.isFolder(folder)) fs.createDir(folder);
      return '/config/userDefineLangs';
    },
    async readFileBytes(path: string, maxBytes: number, within?: string) {
      record('readFileBytes', path, maxBytes, within);
      // The simulated file system has no links, so the folder test is on the paths alone.
      if (within !== undefined && !inside(path, within))
        throw new BackendError('permissionDenied', "the file is outside the document's folder", path);
      return http.readFileBytes(path, maxBytes);
    },
    /** A browser tab cannot refuse its frames' navigations, so scripts are never run here. */
    isolatesPreviewScripts() {
      return false;
    },
    async servePreviewDocument(_html: string): Promise<string> {
      throw new BackendError('invalidInput', 'the browser preview does not run preview scripts');
    },
    async print(html: string, options?: T.PrintOptions) {
      record('print', options);
      printRequests.push({ html, options });
      if (printRequests.length > 5) printRequests.splice(0, printRequests.length - 5);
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
    },

    // ---- test hooks ----

    /** The latest print requests, newest last. */
    printRequests,
  });
}
