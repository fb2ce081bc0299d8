// An editor extension that each document has or lacks by a rule (a setting, the document's
// kind), in a compartment of its own so that turning it on or off touches nothing else.
import { Compartment, type Extension } from '@codemirror/state';
import type { EditorDocument, EditorService } from './editor-service';

export interface SwitchedExtension {
  /** Applies the rule again: true when the document's extension was switched (or `force`d). */
  sync(doc: EditorDocument, force?: boolean): boolean;
}

/** Adds `extension` to the editors of the documents `on` accepts; `key` records the answer in each. */
export function switchedExtension(
  editor: Pick<EditorService, 'registerExtension'>,
  key: string,
  on: (doc: EditorDocument) => boolean,
  extension: Extension,
): SwitchedExtension {
  const slot = new Compartment();
  editor.registerExtension((doc) => {
    const shown = on(doc);
    doc.data.set(key, shown);
    return slot.of(shown ? extension : []);
  });
  return {
    sync(doc, force = false) {
      // Not yet given to an editor: its state is built with the rule's answer.
      if (!doc.data.has(key)) return false;
      const shown = on(doc);
      if (!force && doc.data.get(key) === shown) return false;
      doc.data.set(key, shown);
      doc.dispatch({ effects: slot.reconfigure(shown ? extension : []) });
      return true;
    },
  };
}
