// Replace All of many matches as one transaction of a few large spans, worked out in steps
// between frames so that the page stays responsive while it is prepared.
import {
  ChangeSet,
  EditorSelection,
  Text,
  Transaction,
  type EditorState,
  type TransactionSpec,
} from '@codemirror/state';
import {
  FineChanges,
  fineChangesEffect,
  prepareChanges,
  SingleChangesMapper,
  STEP_ITEMS,
  type SingleChanges,
} from '../../services/editor/changed-ranges';
import type { ChangeList } from '../../base/search/matching';

/** The most old text one such span covers, unless one change alone is longer. */
const SPAN_CHARS = 512 * 1024;

/**
 * Sorted, non-overlapping replacements joined into spans of at most about `spanChars` of old text,
 * in steps. The old text between matches is kept as it is (a carriage return inside a line
 * stays), so replacements must come with their line breaks as "\n" only.
 */
export function* coarseChangesSteps(
  text: Text,
  changes: ChangeList,
  spanChars = SPAN_CHARS,
): Generator<void, { from: number; to: number; insert: Text }[]> {
  const { from: froms, to: tos } = changes;
  const out: { from: number; to: number; insert: Text }[] = [];
  let sinceStep = 0;
  for (let i = 0; i < froms.length;) {
    const first = froms[i]!;
    let j = i + 1;
    while (j < froms.length && tos[j]! - first <= spanChars) j++;
    const old = text.sliceString(first, tos[j - 1]!);
    out.push({ from: first, to: tos[j - 1]!, insert: Text.of(spanText(old, first, changes, i, j).split('\n')) });
    if ((sinceStep += j - i) >= STEP_ITEMS) {
      sinceStep = 0;
      yield;
    }
    i = j;
  }
  return out;
}

/** The new text of `old`, the old text from `first` on, under the changes [i, j). */
function spanText(old: string, first: number, changes: ChangeList, i: number, j: number): string {
  const { from: froms, to: tos, text: textOf, texts, everyOccurrenceOf: literal } = changes;
  if (literal !== undefined) {
    // Every occurrence changes alike: the engine's own replacement, several times faster than
    // joining the pieces here, with the number of occurrences it replaced as a guard.
    const insert = texts[0]!;
    if (insert.length !== literal.length) {
      const out = old.replaceAll(literal, insert.replaceAll('$', '$$$$'));
      if (old.length - out.length === (j - i) * (literal.length - insert.length)) return out;
    } else {
      const pieces = old.split(literal);
      if (pieces.length === j - i + 1) return pieces.join(insert);
    }
  }
  const parts: string[] = [];
  let at = first;
  for (let k = i; k < j; k++) {
    if (froms[k]! > at) parts.push(old.slice(at - first, froms[k]! - first));
    parts.push(texts[textOf[k]!]!);
    at = tos[k]!;
  }
  return parts.join('');
}

/** A selection mapped through the fine changes as the editor maps one: a caret leans back, a range keeps what it covered. */
function mapSelection(fine: SingleChanges, selection: EditorSelection): EditorSelection {
  // The ranges are sorted and apart: their ends come in ascending order.
  const mapper = new SingleChangesMapper(fine);
  const mapped = selection.ranges.map((r) => {
    if (r.empty) return EditorSelection.cursor(mapper.map(r.from, -1));
    const from = mapper.map(r.from, 1);
    const to = mapper.map(r.to, -1);
    return r.anchor === r.from ? EditorSelection.range(from, to) : EditorSelection.range(to, from);
  });
  return EditorSelection.create(mapped, selection.mainIndex);
}

/** The fine changes of a change list, their inserted lengths counted in steps. */
function* singleChangesSteps(changes: ChangeList): Generator<void, FineChanges> {
  const { text, texts } = changes;
  const lengths = texts.map((t) => t.length);
  const inserted = new Uint32Array(text.length);
  if (texts.length === 1)
    return new FineChanges({ fromA: changes.from, toA: changes.to, inserted: inserted.fill(lengths[0]!) });
  for (let i = 0; i < text.length; i++) {
    inserted[i] = lengths[text[i]!]!;
    if ((i + 1) % STEP_ITEMS === 0) yield;
  }
  return new FineChanges({ fromA: changes.from, toA: changes.to, inserted });
}

/**
 * The transaction of a large Replace All on `state`, in steps: a few large spans carrying the
 * small changes for the features that keep positions, with the selection following the small
 * changes, after those features worked out their part ahead. Its new text is built here, ahead,
 * so that dispatching it does not build it again.
 */
export function* spansTransactionSteps(
  state: EditorState,
  changes: ChangeList,
  userEvent: string,
): Generator<void, Transaction> {
  // A replacement's line breaks as the editor reads a string: CR LF and CR are one break each.
  const plain = { ...changes, texts: changes.texts.map((t) => t.replace(/\r\n?/g, '\n')) };
  yield;
  const fine = yield* singleChangesSteps(plain);
  const spans = yield* coarseChangesSteps(state.doc, plain);
  const tr = state.update({
    // One change set object from here to the dispatch: what was prepared for it is found by it.
    changes: ChangeSet.of(spans, state.doc.length),
    selection: mapSelection(fine.changes, state.selection),
    effects: fineChangesEffect.of(fine),
    userEvent,
  });
  yield;
  void tr.newDoc;
  for (const prepare of state.facet(prepareChanges)) {
    yield;
    yield* prepare(tr);
  }
  return tr;
}

/**
 * What dispatches a prepared Replace All on `state`, whose text is the one it was prepared on:
 * the transaction itself when nothing else changed meanwhile, otherwise the same changes with
 * the selection as it stands now, mapped alike.
 */
export function replayOn(state: EditorState, tr: Transaction): Transaction | TransactionSpec {
  if (state === tr.startState) return tr;
  const fine = tr.effects.find((e) => e.is(fineChangesEffect))!.value as FineChanges;
  return {
    changes: tr.changes,
    selection: mapSelection(fine.changes, state.selection),
    effects: tr.effects,
    userEvent: tr.annotation(Transaction.userEvent)!,
  };
}
