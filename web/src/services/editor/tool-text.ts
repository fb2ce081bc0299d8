// What the side panels and the data tools do with text: copy it to the clipboard, put it into
// the active document, and dispatch their own edits, each edit one undo step.
import type { TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { App } from '../app';
import { clipboardHandler } from '../clipboard/clipboard';
import { asText, editAnnotations } from '../text/line-block';

/** Writes the system clipboard through the web clipboard; false (logged) when that fails. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    console.error('[vantorel] clipboard write failed', error);
    return false;
  }
}

/** Dispatches a tool's changes with the user event "input." + name, as an undo step of its own. */
export function dispatchToolEdit(view: EditorView, spec: TransactionSpec, name: string): void {
  view.dispatch({ ...spec, ...editAnnotations(name) });
}

export interface InsertTextOptions {
  /** Through the editor's paste handling (column mode pastes a line per row). */
  paste?: boolean;
  focus?: boolean;
  /** The edit's name after "input."; "panel" by default. */
  name?: string;
}

/** Replaces the active document's selection as one edit; false without a writable document. */
export function insertText(app: App, text: string, options: InsertTextOptions = {}): boolean {
  const view = app.docs.activeView();
  const doc = app.docs.active();
  if (!view || !doc || doc.isReadOnly()) return false;
  const state = view.state;
  const handler = options.paste ? state.facet(clipboardHandler) : null;
  dispatchToolEdit(
    view,
    handler ? handler.paste(state, text) : state.replaceSelection(asText(text)),
    options.name ?? 'panel',
  );
  if (options.focus) view.focus();
  return true;
}
