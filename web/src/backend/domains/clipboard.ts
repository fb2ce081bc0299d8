// The system clipboard, where the host offers more than the page's own.

export interface ClipboardFormats {
  text: string;
  html?: string;
  rtf?: string;
}

export interface ClipboardBackend {
  readClipboardText(options?: { skipConcealed?: boolean }): Promise<string | null>;
  writeClipboardFormats(formats: ClipboardFormats): Promise<unknown>;
}
