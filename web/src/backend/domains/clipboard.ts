// The system clipboard, where the host offers more than the page's own.

export interface ClipboardFormats {
  text: string;
  html?: string;
  rtf?: string;
}

export interface ClipboardWritten {
  html: boolean;
  rtf: boolean;
}

export interface ClipboardBackend {
  readClipboardText(options?: { skipConcealed?: boolean }): Promise<string | null>;
  /** Which of the rich formats the clipboard accepted beside the text. */
  writeClipboardFormats(formats: ClipboardFormats): Promise<ClipboardWritten>;
}
