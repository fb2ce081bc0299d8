// Text from a side panel into the active document, as one undo step of its own.
import type { App } from '../app';
import { asText, editAnnotations } from '../text/line-block';

/** Replaces the selection; false without a document or on a read-only one. */
export function insertIntoDocument(app: App, text: string): boolean {
  const view = app.docs.activeView();
  const doc = app.docs.active();
  if (!view || !doc || doc.isReadOnly()) return false;
  view.dispatch({ ...view.state.replaceSelection(asText(text)), ...editAnnotations('panel') });
  return true;
}
