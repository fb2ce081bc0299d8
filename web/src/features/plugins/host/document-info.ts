// What plugins learn about a document.
import type { Document } from '../../../services/documents/document';

export interface DocumentInfo {
  id: string;
  path: string | null;
  name: string;
  languageId: string;
  isDirty: boolean;
  isReadOnly: boolean;
}

export function documentInfo(doc: Document, title: (doc: Document) => string): DocumentInfo {
  return {
    id: doc.id,
    path: doc.path,
    name: doc.fileName ?? doc.untitledName ?? title(doc),
    languageId: doc.meta.languageId,
    isDirty: doc.isDirty(),
    isReadOnly: doc.isReadOnly(),
  };
}
