// User languages, previews and printing.
import type { PreviewsBackend } from '../domains/previews';
import { buildPrintRoot } from '../print-root';
import { BackendError } from '../errors';
import { clampReadBytes } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopPreviews(io: DesktopCaller): PreviewsBackend {
  return {
    udlFolderPath: () => io.call('udl_folder'),
    readFileBytes: (path, maxBytes, within) =>
      io.call('mdpreview_read_bytes', {
        path,
        maxBytes: clampReadBytes(maxBytes),
        ...(within === undefined ? {} : { within }),
      }),
    isolatesPreviewScripts: () => typeof io.host.preview?.serve === 'function',
    servePreviewDocument: async (html) => {
      if (!io.host.preview) throw new BackendError('internal', 'this host cannot serve preview documents');
      return io.host.preview.serve(html);
    },
    print: async (html) => {
      if (await buildPrintRoot(html)) await io.call('print_webview');
    },
  };
}
