// The system clipboard, where the host offers more than the page's own.
import { arg, command, replying, shape } from '../contract';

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

export const clipboardCommands = {
  clipboard_read_text: replying(shape.nullable(shape.string))({ skipConcealed: arg.boolean }),
  clipboard_write_formats: command<ClipboardWritten>()({
    formats: arg.value(
      shape.record('ClipboardFormats', {
        text: shape.string,
        html: shape.nullable(shape.string),
        rtf: shape.nullable(shape.string),
      }),
    ),
  }),
};
