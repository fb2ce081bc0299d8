// The clipboard handler facet (column mode installs one), the copy event the clipboard
// history listens to, and the clipboard text of an editor state.
import { Facet, type EditorState, type TransactionSpec } from '@codemirror/state';
import { Emitter, type Disposable } from '../../base/events';

export interface ClipboardHandler {
  /** The text to put on the clipboard, or nothing to fall back to the plain ranges. */
  copy(state: EditorState): string | null | undefined;
  /** The transaction that pastes the text. */
  paste(state: EditorState, text: string): TransactionSpec;
}

export const clipboardHandler = Facet.define<ClipboardHandler, ClipboardHandler | null>({
  combine: (values) => values[0] ?? null,
});

/** The texts of all non-empty ranges joined with the document's line break (`lineBreakOf`). */
export function clipboardText(state: EditorState, lineBreak: string): string {
  const handler = state.facet(clipboardHandler);
  if (handler) {
    const text = handler.copy(state);
    if (text !== null && text !== undefined) return text;
  }
  return state.selection.ranges
    .filter((range) => !range.empty)
    .map((range) => state.sliceDoc(range.from, range.to))
    .join(lineBreak);
}

const copyEvents = new WeakMap<object, Emitter<string>>();

function copyEmitter(app: object): Emitter<string> {
  let emitter = copyEvents.get(app);
  if (!emitter) {
    emitter = new Emitter<string>();
    copyEvents.set(app, emitter);
  }
  return emitter;
}

/** Subscribes to the texts copied or cut in the editor; answers the disposer. */
export function onCopy(app: object, listener: (text: string) => void): Disposable {
  return copyEmitter(app).event(listener);
}

export function fireCopy(app: object, text: string): void {
  copyEmitter(app).fire(text);
}
