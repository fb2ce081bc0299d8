// Fine changes carried by a transaction of large spans: features that map positions through
// them must see exactly what one change per small edit would give them.
import { history, undo } from '@codemirror/commands';
import { ChangeSet, EditorState, type ChangeSpec, type Transaction } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  changeCount,
  changedRanges,
  FineChanges,
  fineChanges,
  fineChangesEffect,
  mapSorted,
  singleChanges,
  type SingleChanges,
} from '../../src/services/editor/changed-ranges';

interface Change {
  from: number;
  to: number;
  insert: string;
}

const TEXT = 'abcdefghijklmnopqrstuvwxyz0123456789';

const edits = (...list: [number, number, string][]): Change[] =>
  list.map(([from, to, insert]) => ({ from, to, insert }));

// Sorted, non-overlapping small edits, as Replace All makes them.
const CASES: { name: string; changes: Change[] }[] = [
  { name: 'apart, longer and shorter', changes: edits([2, 4, 'XYZ'], [10, 13, 'Q']) },
  { name: 'adjacent', changes: edits([3, 5, 'A'], [5, 7, 'BCD'], [7, 8, '']) },
  { name: 'deletions only', changes: edits([0, 1, ''], [6, 9, ''], [35, 36, '']) },
  {
    name: 'insertions, one next to a replacement',
    changes: edits([0, 0, '<'], [5, 5, '[]'], [5, 6, 'F'], [36, 36, '>']),
  },
  { name: 'equal lengths at both ends', changes: edits([0, 3, 'xyz'], [33, 36, '!!!']) },
];

const listOf = (changes: Change[]): SingleChanges => ({
  fromA: changes.map((c) => c.from),
  toA: changes.map((c) => c.to),
  inserted: changes.map((c) => c.insert.length),
});

/** The same edit as one span from the first change to the last, carrying the small changes. */
function spanSpec(text: string, changes: Change[], fine: SingleChanges | FineChanges) {
  const first = changes[0]!.from;
  const last = changes[changes.length - 1]!.to;
  let insert = '';
  let at = first;
  for (const c of changes) {
    insert += text.slice(at, c.from) + c.insert;
    at = c.to;
  }
  return {
    changes: { from: first, to: last, insert },
    effects: fineChangesEffect.of(fine instanceof FineChanges ? fine : new FineChanges(fine)),
  };
}

const state = () => EditorState.create({ doc: TEXT, extensions: [history(), fineChanges] });

/** Every position of `length`, mapped both ways, through `fine` in one pass and through `reference`. */
function expectMapsLike(changes: ChangeSet, reference: ChangeSet, length: number): void {
  const positions = Array.from({ length: length + 1 }, (_, i) => i);
  for (const assoc of [-1, 1] as const)
    expect(mapSorted(changes, positions, assoc)).toEqual(positions.map((p) => reference.mapPos(p, assoc)));
  expect(changedRanges(changes)).toEqual(changedRanges(reference));
}

describe('fine changes', () => {
  it.each(CASES)('map positions as one change per edit does, also after undo: $name', ({ changes }) => {
    const before = state();
    const tr = before.update(spanSpec(TEXT, changes, listOf(changes)));
    const reference = ChangeSet.of(changes as ChangeSpec, TEXT.length);
    expect(tr.newDoc.toString()).toBe(reference.apply(before.doc).toString());
    expect(changeCount(tr.changes)).toBe(changes.length);
    expectMapsLike(tr.changes, reference, TEXT.length);

    // Undo carries the inverse small changes along with the inverse spans.
    let undoTr: Transaction | null = null;
    const target = { state: tr.state, dispatch: (t: Transaction) => void (undoTr = t) };
    expect(undo(target)).toBe(true);
    const undone = undoTr! as Transaction;
    expect(undone.newDoc.toString()).toBe(TEXT);
    expect(changeCount(undone.changes)).toBe(changes.length);
    expectMapsLike(undone.changes, reference.invert(before.doc), tr.newDoc.length);
  });

  it('are ignored when they do not describe the transaction', () => {
    const changes = CASES[0]!.changes;
    const wrong = listOf([{ ...changes[0]!, insert: 'XY' }, changes[1]!]);
    const tr = state().update(spanSpec(TEXT, changes, wrong));
    expect(changeCount(tr.changes)).toBe(1);
    expect(singleChanges(tr.changes).fromA).toEqual([2]);
  });
});
