// The page's clipboard, with text a test can put there when the browser refuses to read.
import { BackendError } from '../../errors';
import { pushCapped } from './base';
import { MemoryDocuments } from './documents';
import type * as T from '../../types';

export class MemoryClipboard extends MemoryDocuments implements T.ClipboardBackend {
  private clipboardText: string | null = null;
  async readClipboardText() {
    try {
      return await navigator.clipboard.readText();
    } catch (error) {
      if (this.clipboardText !== null) return this.clipboardText;
      throw new BackendError('permissionDenied', error instanceof Error ? error.message : String(error));
    }
  }
  /** The latest rich writes, newest last (test hook). */
  readonly clipboardWrites: T.ClipboardFormats[] = [];

  /** HTML and text when the browser takes both, else the text alone; RTF never. */
  async writeClipboardFormats(formats: T.ClipboardFormats) {
    this.record('writeClipboardFormats', formats);
    pushCapped(this.clipboardWrites, formats);
    const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
    if (formats.html !== undefined && clipboard?.write && typeof ClipboardItem !== 'undefined') {
      try {
        await clipboard.write([
          new ClipboardItem({
            'text/plain': new Blob([formats.text], { type: 'text/plain' }),
            'text/html': new Blob([formats.html], { type: 'text/html' }),
          }),
        ]);
        return { html: true, rtf: false };
      } catch {
        // falls back to the text alone
      }
    }
    try {
      if (!clipboard) throw new Error('the clipboard is not available');
      await clipboard.writeText(formats.text);
    } catch (error) {
      throw new BackendError('permissionDenied', error instanceof Error ? error.message : String(error));
    }
    return { html: false, rtf: false };
  }

  // ---- test hooks ----

  setClipboardText(text: string | null): void {
    this.clipboardText = text;
  }
}
