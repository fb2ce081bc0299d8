// What the completion benchmark needs from this feature, bundled for node.
import { EditorState } from '@codemirror/state';
import { owningDocument, type EditorDocument } from '../../services/editor/editor-service';
import { backgroundIndexer, createCompletionSource, explicitRequestField } from './complete';

export { EditorState };

const doc = {
  id: 'bench',
  meta: { languageId: 'javascript' },
  largeFile: null,
  data: new Map(),
} as unknown as EditorDocument;

/** States of one document, so that its word index is reused between requests. */
export function benchState(text: string, language = 'javascript'): EditorState {
  doc.meta.languageId = language;
  return EditorState.create({
    doc: text,
    selection: { anchor: text.length },
    extensions: [owningDocument.of(doc), explicitRequestField],
  });
}

export const benchSource = () => createCompletionSource({ setting: () => undefined, documents: () => [] });

export async function untilIndexed(): Promise<void> {
  while (backgroundIndexer.pending > 0) await new Promise((resolve) => setTimeout(resolve, 5));
}
