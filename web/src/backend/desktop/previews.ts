// User languages, previews and printing.
import type { PreviewsBackend } from '../domains/previews';
import { buildPrintRoot } from '../print-root';
import { clampReadBytes } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopPreviews(io: DesktopCaller): PreviewsBackend {
  return {
    udlFolderPath: () => io.call('udl_folder'),
    readFileBytes: (path, maxBytes) => io.call('mdpreview_read_bytes', { path, maxBytes: clampReadBytes(maxBytes) }),
    print: async (html) => {
      if (await buildPrintRoot(html)) await io.call('print_webview');
    },
  };
}
