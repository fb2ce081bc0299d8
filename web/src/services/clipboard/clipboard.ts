// The clipboard handler facet (column mode installs one), the copy event the clipboard
// history listens to, the clipboard text of an editor state, the web view's own copy and
// cut events taking that same text, and reading the clipboard (writing: `copyText`).
import { Facet, Prec, type EditorState, type Extension, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { CLIPBOARD, WINDOW, type DomainSource } from '../backend-domains';
import { stateLineBreak } from '../editor/editor-service';
import { Emitter, type Disposable } from '../../base/events';
import { serviceKey, type ExtensionPoints } from '../extension-points';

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

/** What copying the state's selection puts on the clipboard, by the Edit commands and the events alike. */
export function copiedText(state: EditorState): string {
  return clipboardText(state, stateLineBreak(state));
}

/**
 * The web view's copy and cut events (the key, a context menu, the browser's Edit menu) copy
 * what "edit.copy" copies. An empty selection is left to the editor's own line-wise copy; low
 * precedence lets column mode's block handlers answer first.
 */
export function nativeClipboardEvents(onCopied: (text: string) => void): Extension {
  const handle = (event: ClipboardEvent, view: EditorView, cut: boolean): boolean => {
    const state = view.state;
    const data = event.clipboardData;
    if (!data || state.selection.ranges.every((range) => range.empty)) return false;
    const text = copiedText(state);
    data.clearData();
    data.setData('text/plain', text);
    event.preventDefault();
    onCopied(text);
    if (cut && !state.readOnly)
      view.dispatch(state.replaceSelection(''), { userEvent: 'delete.cut', scrollIntoView: true });
    return true;
  };
  return Prec.low(
    EditorView.domEventHandlers({
      copy: (event, view) => handle(event, view, false),
      cut: (event, view) => handle(event, view, true),
    }),
  );
}

/** The texts copied or cut in the editor, one emitter per App, made on first use. */
export const COPIED_TEXT = serviceKey<Emitter<string>>('clipboard.copied');

/** The part of the App that holds the copy emitter. */
export type CopyEventsHost = Pick<ExtensionPoints, 'provide' | 'service'>;

function copyEmitter(app: CopyEventsHost): Emitter<string> {
  let emitter = app.service(COPIED_TEXT);
  if (!emitter) {
    emitter = new Emitter<string>();
    app.provide(COPIED_TEXT, emitter);
  }
  return emitter;
}

/** Subscribes to the texts copied or cut in the editor; answers the disposer. */
export function onCopy(app: CopyEventsHost, listener: (text: string) => void): Disposable {
  return copyEmitter(app).event(listener);
}

export function fireCopy(app: CopyEventsHost, text: string): void {
  copyEmitter(app).fire(text);
}

/** The clipboard text: the Backend first, then the web view's own reader when it may be used. */
export async function readClipboard(app: DomainSource): Promise<string | null | undefined> {
  try {
    return await app.service(CLIPBOARD).readClipboardText();
  } catch (error) {
    if (
      app.service(WINDOW).capabilities().nativeClipboard &&
      typeof navigator !== 'undefined' &&
      navigator.clipboard?.readText
    ) {
      try {
        return await navigator.clipboard.readText();
      } catch {
        // reported below
      }
    }
    console.error('[vantorel] clipboard read failed', error);
    return undefined;
  }
}
