// The system clipboard, where the host offers more than the page's own.
import { arg, replying, shape, type TypeOf } from '../contract';

export interface ClipboardFormats {
  text: string;
  html?: string;
  rtf?: string;
}

/** Which of the richer forms the clipboard took beside the text. */
export const clipboardWrittenShape = shape.record('ClipboardWritten', { html: shape.boolean, rtf: shape.boolean });
export type ClipboardWritten = TypeOf<typeof clipboardWrittenShape>;

export interface ClipboardBackend {
  readClipboardText(options?: { skipConcealed?: boolean }): Promise<string | null>;
  /** Which of the rich formats the clipboard accepted beside the text. */
  writeClipboardFormats(formats: ClipboardFormats): Promise<ClipboardWritten>;
}

export const clipboardCommands = {
  clipboard_read_text: replying(shape.nullable(shape.string))({ skipConcealed: arg.boolean }),
  clipboard_write_formats: replying(clipboardWrittenShape)({
    formats: arg.value(
      shape.record('ClipboardFormats', {
        text: shape.string,
        html: shape.nullable(shape.string),
        rtf: shape.nullable(shape.string),
      }),
    ),
  }),
};
