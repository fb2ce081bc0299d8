// The page's clipboard, with text a test can put there when the browser refuses to read.
import { BackendError } from '../../errors';
import { domainObject, pushCapped, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryClipboard = ReturnType<typeof memoryClipboard>;

export function memoryClipboard({ record }: MemoryContext) {
  let clipboardText: string | null = null;
  const clipboardWrites: T.ClipboardFormats[] = [];
  return domainObject<T.ClipboardBackend>()({
    async readClipboardText() {
      try {
        return await navigator.clipboard.readText();
      } catch (error) {
        if (clipboardText !== null) return clipboardText;
        throw new BackendError('permissionDenied', error instanceof Error ? error.message : String(error));
      }
    },
    /** HTML and text when the browser takes both, else the text alone; RTF never. */
    async writeClipboardFormats(formats: T.ClipboardFormats) {
      record('writeClipboardFormats', formats);
      pushCapped(clipboardWrites, formats);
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
    },

    // ---- test hooks ----

    /** The latest rich writes, newest last. */
    clipboardWrites,
    setClipboardText(text: string | null): void {
      clipboardText = text;
    },
  });
}
