// Services the document service waits for before it makes a document of the kind they serve (a
// large file waits for the large-file viewer). The code of a feature that provides one is in
// before any such document exists, so what it hears of documents and adds to editors, panes and
// the status bar as it registers misses nothing, though its code loads only when asked for.
import type { FeatureDeclaration } from '../../src/services/contributions/declaration';
import { LARGE_FILE_VIEWER } from '../../src/services/points/large-file-viewer';

const BEFORE_DOCUMENTS = new Set([LARGE_FILE_VIEWER.id]);

/** What such a feature may reach as it registers: the documents, their editors, panes and status. */
export const DOCUMENT_MEMBERS = ['app.docs', 'app.editor', 'app.views', 'app.statusBar', 'app.onWillQuit'];

/** True when the document service waits for a service the feature provides before its documents. */
export function arrivesBeforeItsDocuments(declaration: FeatureDeclaration): boolean {
  return (declaration.contributes.services ?? []).some((id) => BEFORE_DOCUMENTS.has(id));
}
