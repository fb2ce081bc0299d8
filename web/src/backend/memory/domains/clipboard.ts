// The page's clipboard, with text a test can put there when the browser refuses to read.
import { BackendError } from '../../errors';
import { notInPreview } from './base';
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
  writeClipboardFormats() {
    return notInPreview('writeClipboardFormats');
  }

  // ---- test hooks ----

  setClipboardText(text: string | null): void {
    this.clipboardText = text;
  }
}
