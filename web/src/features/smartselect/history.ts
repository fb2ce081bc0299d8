// The selections each smart expansion replaced, so shrinking can step back. Any edit or any
// other selection change forgets them.
import { StateEffect, StateField, type EditorSelection, type EditorState } from '@codemirror/state';

const MAX_STEPS = 32;

export const pushSelection = StateEffect.define<EditorSelection>();
export const popSelection = StateEffect.define<null>();

export const selectionHistory = StateField.define<readonly EditorSelection[]>({
  create: () => [],
  update(history, tr) {
    let next = history;
    let ours = false;
    for (const effect of tr.effects) {
      if (effect.is(pushSelection)) {
        next = [...next, effect.value].slice(-MAX_STEPS);
        ours = true;
      } else if (effect.is(popSelection)) {
        next = next.slice(0, -1);
        ours = true;
      }
    }
    if (tr.docChanged || (tr.selection && !ours)) return next.length === 0 && history.length === 0 ? history : [];
    return next;
  },
});

export function lastSelection(state: EditorState): EditorSelection | null {
  const history = state.field(selectionHistory, false);
  return history?.[history.length - 1] ?? null;
}
