// The system clipboard through the host.
import type { ClipboardBackend } from '../domains/clipboard';
import type { DesktopCaller } from './caller';

export function desktopClipboard(io: DesktopCaller): ClipboardBackend {
  return {
    readClipboardText: (options) => io.call('clipboard_read_text', { skipConcealed: options?.skipConcealed ?? false }),
    writeClipboardFormats: (formats) =>
      io.call('clipboard_write_formats', {
        formats: { text: formats.text, html: formats.html ?? null, rtf: formats.rtf ?? null },
      }),
  };
}
