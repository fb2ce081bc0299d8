// The find marks: ranges painted by the Mark tab of the Find dialog, kept per editor and moved
// along with edits. Other features read them (jumping, copying) and react to the mark effect.
import { StateEffect, StateField, type ChangeDesc, type EditorState, type Range } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { BATCH_THRESHOLD, changeCount, sortedMapper } from './changed-ranges';

export interface FindMarkRequest {
  ranges: readonly { from: number; to: number }[];
  /** Clear the earlier find marks first. */
  purge: boolean;
  /** Also bookmark the lines of the ranges (answered by the bookmarks feature). */
  bookmarkLine: boolean;
}

const mapRanges = (ranges: FindMarkRequest['ranges'], changes: ChangeDesc) =>
  ranges.map((r) => ({ from: changes.mapPos(r.from, 1), to: changes.mapPos(r.to, -1) })).filter((r) => r.from < r.to);

export const findMarkEffect = StateEffect.define<FindMarkRequest>({
  map: (value, changes) => ({ ...value, ranges: mapRanges(value.ranges, changes) }),
});

export const clearFindMarksEffect = StateEffect.define<null>();

export const findMarkDecoration = Decoration.mark({ class: 'vl-find-mark' });

/** Ranges of decorations as plain objects, in document order. */
export function rangesOf(set: DecorationSet): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  for (let cursor = set.iter(); cursor.value; cursor.next()) out.push({ from: cursor.from, to: cursor.to });
  return out;
}

/**
 * Maps a set of marks (start forward, end backward, empty ones dropped). With many changed
 * ranges the set is rebuilt in one pass instead of mapping each range through every change.
 */
export function mapMarks(set: DecorationSet, changes: ChangeDesc): DecorationSet {
  if (set.size === 0) return set;
  if (changeCount(changes) <= BATCH_THRESHOLD) return set.map(changes);
  const starts = sortedMapper(changes);
  const items: { from: number; value: Decoration }[] = [];
  const ends: number[] = [];
  for (let cursor = set.iter(); cursor.value; cursor.next()) {
    items.push({ from: starts.map(cursor.from, 1), value: cursor.value });
    ends.push(cursor.to);
  }
  // Ends are not sorted when ranges nest; map them in their own order.
  const order = ends.map((_, i) => i).sort((a, b) => ends[a]! - ends[b]!);
  const mappedEnds = new Array<number>(ends.length);
  const endMapper = sortedMapper(changes);
  for (const i of order) mappedEnds[i] = endMapper.map(ends[i]!, -1);
  const out: Range<Decoration>[] = [];
  items.forEach((item, i) => {
    if (item.from < mappedEnds[i]!) out.push(item.value.range(item.from, mappedEnds[i]!));
  });
  return Decoration.set(out, true);
}

/**
 * Adds ranges to a mark set: only non-empty ranges that end within the document; a range with
 * the same start and end as an existing one replaces it.
 */
export function addMarks(
  set: DecorationSet,
  ranges: readonly { from: number; to: number }[],
  mark: Decoration,
  length: number,
): DecorationSet {
  const added = ranges.filter((r) => r.from < r.to && r.from >= 0 && r.to <= length);
  if (added.length === 0) return set;
  const keys = new Set(added.map((r) => `${r.from}:${r.to}`));
  return set.update({
    filter: (from, to) => !keys.has(`${from}:${to}`),
    add: added.map((r) => mark.range(r.from, r.to)),
    sort: true,
  });
}

/** The find marks of an editor; installed once per editor whoever adds it. */
export const findMarkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    if (tr.docChanged) marks = mapMarks(marks, tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(clearFindMarksEffect)) marks = Decoration.none;
      else if (effect.is(findMarkEffect)) {
        if (effect.value.purge) marks = Decoration.none;
        marks = addMarks(marks, effect.value.ranges, findMarkDecoration, tr.newDoc.length);
      }
    }
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** The find marks of a state in document order (none when the field is not installed). */
export const markedRanges = (state: EditorState): { from: number; to: number }[] => {
  const set = state.field(findMarkField, false);
  return set ? rangesOf(set) : [];
};
