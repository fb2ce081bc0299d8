// The system clipboard through the host.
import { DesktopDocuments } from './documents';
import type * as T from '../types';

export class DesktopClipboard extends DesktopDocuments implements T.ClipboardBackend {
  readClipboardText(options?: { skipConcealed?: boolean }) {
    return this.call<string | null>('clipboard_read_text', { skipConcealed: options?.skipConcealed ?? false });
  }
  writeClipboardFormats(formats: { text: string; html?: string; rtf?: string }) {
    return this.call<T.ClipboardWritten>('clipboard_write_formats', {
      formats: { text: formats.text, html: formats.html ?? null, rtf: formats.rtf ?? null },
    });
  }
}
