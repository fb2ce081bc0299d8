// Mirroring between a document's two editors: every transaction of one editor is repeated in
// the other, with the parts that must travel along.
import { isolateHistory } from '@codemirror/commands';
import {
  Annotation,
  Compartment,
  EditorSelection,
  Transaction,
  type StateEffect,
  type StateEffectType,
  type TransactionSpec,
} from '@codemirror/state';
import type { EditorSlot } from './document';
import { mirrorAnnotation } from './format';

/** The effect type CodeMirror uses for compartment reconfiguration. */
const reconfigureEffect = (Compartment as unknown as { reconfigure: StateEffectType<{ compartment: Compartment }> })
  .reconfigure;

export interface MirrorContext {
  /** Compartments that stay apart in each editor (the undo history's, view-local ones). */
  viewLocal: ReadonlySet<Compartment>;
  /** Effect types that travel to the other editor (format changes, features' marks). */
  mirrored: ReadonlySet<StateEffectType<unknown>>;
  /** An undo or redo was started from the clone. */
  historyFromClone: boolean;
}

/** The spec that repeats `tr` in the target editor, or null when nothing needs to travel. */
export function mirrorSpec(tr: Transaction, target: EditorSlot, context: MirrorContext): TransactionSpec | null {
  const effects: StateEffect<unknown>[] = [];
  for (const effect of tr.effects) {
    if (effect.is(reconfigureEffect)) {
      if (!context.viewLocal.has(effect.value.compartment)) effects.push(effect);
      continue;
    }
    for (const type of context.mirrored) {
      if (effect.is(type)) {
        effects.push(effect);
        break;
      }
    }
  }
  if (!tr.docChanged && effects.length === 0) return null;
  const targetState = target.view ? target.view.state : target.state;
  const annotations: Annotation<unknown>[] = [mirrorAnnotation.of(true)];
  const userEvent = tr.annotation(Transaction.userEvent);
  if (userEvent !== undefined) annotations.push(Transaction.userEvent.of(userEvent));
  const addToHistory = tr.annotation(Transaction.addToHistory);
  if (addToHistory !== undefined) annotations.push(Transaction.addToHistory.of(addToHistory));
  const isolate = tr.annotation(isolateHistory);
  if (isolate !== undefined) annotations.push(isolateHistory.of(isolate));
  const spec: TransactionSpec = { annotations, effects };
  if (tr.docChanged) {
    spec.changes =
      targetState.doc.length === tr.startState.doc.length
        ? tr.changes
        : { from: 0, to: targetState.doc.length, insert: tr.newDoc };
    if (context.historyFromClone && target.role === 'clone' && (tr.isUserEvent('undo') || tr.isUserEvent('redo'))) {
      let end = 0;
      tr.changes.iterChangedRanges((_fa, _ta, _fb, toB) => {
        end = toB;
      });
      spec.selection = EditorSelection.cursor(end);
      spec.scrollIntoView = true;
    }
  }
  return spec;
}
