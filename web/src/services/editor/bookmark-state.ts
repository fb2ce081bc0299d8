// Bookmarks: the start offsets of bookmarked lines, kept per editor state. They follow their
// lines through every edit and come back exactly on undo.
import { invertedEffects } from '@codemirror/commands';
import { EditorState, StateEffect, StateField, type ChangeDesc, type Text, type Transaction } from '@codemirror/state';
import {
  BATCH_THRESHOLD,
  changeCount,
  joinedEnd,
  joinedRange,
  LineCursor,
  mapInRange,
  singleChanges,
  type ChangedRange,
} from './changed-ranges';
import { findMarkEffect } from './find-marks';

/** Ascending line starts, without duplicates. Never changed in place. */
export type Bookmarks = readonly number[];

export interface BookmarkRestore {
  /** Line spans of the document as [from, to, from, to, ...]. */
  ranges: readonly number[];
  positions: readonly number[];
}

const mapForward = (positions: readonly number[], changes: ChangeDesc) => positions.map((p) => changes.mapPos(p, 1));

export const addBookmarksEffect = StateEffect.define<readonly number[]>({ map: mapForward });
export const removeBookmarksEffect = StateEffect.define<readonly number[]>({ map: mapForward });
export const setBookmarksEffect = StateEffect.define<readonly number[]>({ map: mapForward });
export const clearBookmarksEffect = StateEffect.define<null>();
export const restoreBookmarksEffect = StateEffect.define<BookmarkRestore>({
  map: (value, changes) => ({
    ranges: value.ranges.map((p, i) => changes.mapPos(p, i % 2 === 0 ? -1 : 1)),
    positions: mapForward(value.positions, changes),
  }),
});

/** The effect types that travel to a document's other editor. */
export const BOOKMARK_EFFECTS = [
  addBookmarksEffect,
  removeBookmarksEffect,
  setBookmarksEffect,
  clearBookmarksEffect,
  restoreBookmarksEffect,
] as const;

/** Finite values rounded, clamped to the text, moved to their line start, sorted and unique. */
export function normalisePositions(values: readonly unknown[], doc: Text): number[] {
  const starts: number[] = [];
  for (const value of values) {
    if (typeof value !== 'number' || !Number.isFinite(value)) continue;
    const pos = Math.min(Math.max(Math.round(value), 0), doc.length);
    starts.push(doc.lineAt(pos).from);
  }
  return unique(starts.sort((a, b) => a - b));
}

function unique(sorted: number[]): number[] {
  let n = 0;
  for (let i = 0; i < sorted.length; i++) if (i === 0 || sorted[i] !== sorted[n - 1]) sorted[n++] = sorted[i]!;
  sorted.length = n;
  return sorted;
}

/** The first index, from `lo` on, whose value is at least `pos`. */
export function lowerBound(list: readonly number[], pos: number, lo = 0): number {
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid]! < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const ADD_ONE_BY_ONE = 32;

function addPositions(marks: Bookmarks, added: number[]): Bookmarks {
  if (added.length === 0) return marks;
  if (added.length <= ADD_ONE_BY_ONE) {
    let next: number[] | null = null;
    for (const pos of added) {
      const list: readonly number[] = next ?? marks;
      const at = lowerBound(list, pos);
      if (list[at] === pos) continue;
      next ??= [...marks];
      next.splice(at, 0, pos);
    }
    return next ?? marks;
  }
  const merged: number[] = [];
  let i = 0;
  let j = 0;
  while (i < marks.length || j < added.length) {
    const pos = j >= added.length || (i < marks.length && marks[i]! <= added[j]!) ? marks[i++]! : added[j++]!;
    if (merged[merged.length - 1] !== pos) merged.push(pos);
  }
  return merged;
}

/** Whether the empty line starting at `lineFrom` lies within the lines of a selection range. */
function withinSelection(state: EditorState, lineFrom: number): boolean {
  const doc = state.doc;
  const lineNo = doc.lineAt(lineFrom).number;
  let found = null;
  for (const range of state.selection.ranges) if (doc.lineAt(range.from).number <= lineNo) found = range;
  if (!found) return false;
  let last = doc.lineAt(found.to).number;
  if (!found.empty && doc.lineAt(found.to).from === found.to) last--;
  return last >= lineNo;
}

/** Where a bookmark at `p`, inside the changed range `r`, goes; null when it goes away. */
function followInRange(
  p: number,
  r: ChangedRange,
  tr: Transaction,
  oldLines: LineCursor,
  newLines: LineCursor,
): number | null {
  const line = oldLines.lineAt(p);
  let stays: boolean;
  if (r.fromA === p && r.toB > r.fromB) stays = true;
  else if (r.toA < line.to) stays = true;
  else if (line.from === line.to) {
    stays = tr.isUserEvent('delete.line') ? !withinSelection(tr.startState, p) : r.toA === p;
  } else stays = !(r.fromA < p || r.toA > line.to);
  if (!stays) return null;
  if (r.fromA === p && r.toA > p) return r.fromB;
  return newLines.lineAt(mapInRange(r, p, 1)).from;
}

/** The bookmarks after the document change of `tr`, before its effects. */
export function followEdits(marks: Bookmarks, tr: Transaction): Bookmarks {
  if (marks.length === 0) return marks;
  const oldDoc = tr.startState.doc;
  const newDoc = tr.newDoc;
  if (tr.isUserEvent('reload')) {
    const out: number[] = [];
    for (const p of marks) {
      const n = oldDoc.lineAt(p).number;
      if (n <= newDoc.lines) out.push(newDoc.line(n).from);
    }
    return out;
  }
  // One pass over the sorted bookmarks and changes serves both the few-change and the many-change
  // case: stretches between changes only shift, in a tight loop, and a changed range is made
  // only where a bookmark falls in it.
  const changes = singleChanges(tr.changes);
  const { fromA, toA, inserted } = changes;
  let i = lowerBound(marks, fromA.length > 0 ? fromA[0]! : Infinity);
  // Every bookmark stands before the first change: nothing moves (typing below them).
  if (i === marks.length) return marks;
  const out = marks.slice(0, i);
  let delta = 0;
  const oldLines = new LineCursor(oldDoc);
  const newLines = new LineCursor(newDoc);
  for (let k = 0; k < fromA.length && i < marks.length;) {
    const end = joinedEnd(changes, k);
    for (; i < marks.length && marks[i]! < fromA[k]!; i++) out.push(marks[i]! + delta);
    if (i < marks.length && marks[i]! <= toA[end - 1]!) {
      const range = joinedRange(changes, k, end, delta);
      for (; i < marks.length && marks[i]! <= range.toA; i++) {
        const next = followInRange(marks[i]!, range, tr, oldLines, newLines);
        // Bookmarks that land on one line become one; positions come out in order.
        if (next !== null && out[out.length - 1] !== next) out.push(next);
      }
    }
    for (; k < end; k++) delta += inserted[k]! - (toA[k]! - fromA[k]!);
  }
  for (; i < marks.length; i++) out.push(marks[i]! + delta);
  return out;
}

function applyEffects(marks: Bookmarks, tr: Transaction): Bookmarks {
  const doc = tr.newDoc;
  for (const effect of tr.effects) {
    if (effect.is(addBookmarksEffect)) marks = addPositions(marks, normalisePositions(effect.value, doc));
    else if (effect.is(removeBookmarksEffect)) {
      const gone = new Set(effect.value);
      const kept = marks.filter((p) => !gone.has(p));
      if (kept.length !== marks.length) marks = kept;
    } else if (effect.is(setBookmarksEffect)) marks = normalisePositions(effect.value, doc);
    else if (effect.is(clearBookmarksEffect)) marks = [];
    else if (effect.is(restoreBookmarksEffect)) {
      const spans = effect.value.ranges;
      if (spans.length > 0) marks = marks.filter((p) => !insideSpans(spans, p));
      marks = addPositions(marks, normalisePositions(effect.value.positions, doc));
    }
  }
  return marks;
}

/** Whether `p` lies in one of the sorted spans [from, to, ...] (from ≤ p ≤ to). */
function insideSpans(spans: readonly number[], p: number): boolean {
  let lo = 0;
  let hi = spans.length / 2;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid * 2 + 1]! < p) lo = mid + 1;
    else hi = mid;
  }
  return lo < spans.length / 2 && spans[lo * 2]! <= p;
}

export const bookmarkField = StateField.define<Bookmarks>({
  create: () => [],
  update(marks, tr) {
    if (tr.docChanged) marks = followEdits(marks, tr);
    return tr.effects.length > 0 ? applyEffects(marks, tr) : marks;
  },
});

/**
 * The changed ranges of the old text widened to whole lines, with spans that overlap or touch
 * merged, as [from, to, from, to, ...].
 */
export function lineSpans(changes: ChangeDesc, doc: Text): number[] {
  const spans: number[] = [];
  const lines = new LineCursor(doc);
  const { fromA, toA } = singleChanges(changes);
  for (let i = 0; i < fromA.length; i++) {
    const from = lines.lineAt(fromA[i]!).from;
    const to = lines.lineAt(toA[i]!).to;
    const last = spans.length - 1;
    if (last > 0 && from <= spans[last]! + 1) spans[last] = Math.max(spans[last]!, to);
    else spans.push(from, to);
  }
  return spans;
}

function marksInSpans(marks: Bookmarks, spans: readonly number[], many: boolean): number[] {
  const out: number[] = [];
  if (many) {
    // One pass over the sorted bookmarks and spans.
    let s = 0;
    for (const p of marks) {
      while (s < spans.length && spans[s + 1]! < p) s += 2;
      if (s < spans.length && spans[s]! <= p) out.push(p);
    }
    return out;
  }
  for (let s = 0; s < spans.length; s += 2) {
    for (let i = lowerBound(marks, spans[s]!); i < marks.length && marks[i]! <= spans[s + 1]!; i++) out.push(marks[i]!);
  }
  return out;
}

const SETTING_EFFECTS = [addBookmarksEffect, removeBookmarksEffect, setBookmarksEffect, clearBookmarksEffect];

/** Records, for every edit, the effect that puts the edited lines' bookmarks back on undo. */
export const bookmarkUndo = invertedEffects.of((tr) => {
  if (!tr.docChanged) return [];
  const before = bookmarksOf(tr.startState);
  if (tr.isUserEvent('reload') || tr.effects.some((e) => SETTING_EFFECTS.some((type) => e.is(type)))) {
    return [setBookmarksEffect.of(before)];
  }
  const restoring = tr.effects.some((e) => e.is(restoreBookmarksEffect));
  if (before.length === 0 && !restoring) return [];
  return [restoreBookmarksEffect.of(new EditedLines(tr.changes, tr.startState.doc, before))];
});

/**
 * The edited lines of a transaction and the bookmarks they had, worked out only when an undo
 * needs them, so that a large replacement does not pay for it up front.
 */
class EditedLines implements BookmarkRestore {
  private value: BookmarkRestore | null = null;

  constructor(
    private readonly changes: ChangeDesc,
    private readonly doc: Text,
    private readonly before: Bookmarks,
  ) {}

  private get computed(): BookmarkRestore {
    if (!this.value) {
      const spans = lineSpans(this.changes, this.doc);
      const many = changeCount(this.changes) > BATCH_THRESHOLD;
      this.value = { ranges: spans, positions: marksInSpans(this.before, spans, many) };
    }
    return this.value;
  }

  get ranges(): readonly number[] {
    return this.computed.ranges;
  }

  get positions(): readonly number[] {
    return this.computed.positions;
  }
}

/** Answers the find feature's mark effect: with bookmarkLine the marked lines get bookmarks. */
export const findMarkBookmarks = EditorState.transactionExtender.of((tr) => {
  const effects: StateEffect<unknown>[] = [];
  for (const effect of tr.effects) {
    if (!effect.is(findMarkEffect) || !effect.value.bookmarkLine) continue;
    if (effect.value.purge) effects.push(clearBookmarksEffect.of(null));
    effects.push(addBookmarksEffect.of(effect.value.ranges.map((r) => r.from)));
  }
  return effects.length > 0 ? { effects } : null;
});

/** The 1-based line numbers of the bookmarks, ascending. */
export function bookmarkedLines(state: EditorState): number[] {
  return bookmarksOf(state).map((p) => state.doc.lineAt(p).number);
}

/** An effect that replaces the bookmarks by the starts of the given lines (1 to the line count). */
export function setBookmarkedLines(state: EditorState, lines: readonly unknown[]): StateEffect<readonly number[]> {
  const doc = state.doc;
  const starts = lines.filter(
    (n): n is number => Number.isInteger(n) && (n as number) >= 1 && (n as number) <= doc.lines,
  );
  return setBookmarksEffect.of(starts.map((n) => doc.line(n).from));
}

/** The effect that toggles the bookmark of a line, its number rounded and clamped to the text. */
export function toggleBookmarkEffect(state: EditorState, line: number): StateEffect<readonly number[]> {
  const number = Math.min(Math.max(Math.round(line), 1), state.doc.lines);
  const from = state.doc.line(number).from;
  const marks = bookmarksOf(state);
  return (marks[lowerBound(marks, from)] === from ? removeBookmarksEffect : addBookmarksEffect).of([from]);
}

const NONE: Bookmarks = [];

/** The bookmarks of a state; one shared empty list when the state has none. */
export function bookmarksOf(state: EditorState): Bookmarks {
  return state.field(bookmarkField, false) ?? NONE;
}
