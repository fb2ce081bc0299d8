// The palette's preview: the target line's decoration in the origin document's editors.
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';

/** The line start to decorate, or null to clear. */
export const setPreviewLine = StateEffect.define<number | null>();

const lineDecoration = Decoration.line({ class: 'vl-palette-preview-line' });

export const previewLineField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let next = value.map(tr.changes);
    for (const effect of tr.effects) {
      if (!effect.is(setPreviewLine)) continue;
      next =
        effect.value === null
          ? Decoration.none
          : Decoration.set([lineDecoration.range(tr.state.doc.lineAt(effect.value).from)]);
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});
