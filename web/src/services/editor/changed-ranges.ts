// The changed ranges of a change set, computed once per set, and one-pass mapping of sorted
// positions through them. Features that keep their own positions use these when a transaction
// has many changes (multiple cursors, replace all), where mapping each position on its own
// would walk the whole change set again and again.
import { invertedEffects } from '@codemirror/commands';
import {
  EditorState,
  Facet,
  StateEffect,
  type ChangeDesc,
  type Extension,
  type Text,
  type Transaction,
} from '@codemirror/state';
import { runAtOnce } from '../../base/yield';

/** One change as CodeMirror reports it with `individual` set. */
export interface SingleChange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

/** Adjacent changes joined, with the single changes they are made of when there are several. */
export interface ChangedRange extends SingleChange {
  parts: SingleChange[] | null;
}

/** More changed ranges than this and features switch to their one-pass forms. */
export const BATCH_THRESHOLD = 16;

const cache = new WeakMap<ChangeDesc, ChangedRange[]>();

export function changedRanges(changes: ChangeDesc): ChangedRange[] {
  const fine = registered.get(changes);
  if (fine) return fine.ranges;
  let ranges = cache.get(changes);
  if (ranges) return ranges;
  ranges = [];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const last = ranges![ranges!.length - 1];
    if (last && last.toA >= fromA) {
      last.parts ??= [{ fromA: last.fromA, toA: last.toA, fromB: last.fromB, toB: last.toB }];
      last.parts.push({ fromA, toA, fromB, toB });
      last.toA = toA;
      last.toB = toB;
    } else {
      ranges!.push({ fromA, toA, fromB, toB, parts: null });
    }
  }, true);
  cache.set(changes, ranges);
  return ranges;
}

/**
 * Sorted, non-overlapping single changes as parallel lists: millions of them (a Replace All)
 * make a few objects instead of one each.
 */
export interface SingleChanges {
  readonly fromA: ArrayLike<number>;
  readonly toA: ArrayLike<number>;
  /** The length of the text each change inserts. */
  readonly inserted: ArrayLike<number>;
}

/** The single changes of a change set: the finer ones it stands for when it carries them. */
export function singleChanges(changes: ChangeDesc): SingleChanges {
  const fine = registered.get(changes);
  if (fine) return fine.changes;
  const fromA: number[] = [];
  const toA: number[] = [];
  const inserted: number[] = [];
  changes.iterChangedRanges((a, b, c, d) => {
    fromA.push(a);
    toA.push(b);
    inserted.push(d - c);
  }, true);
  return { fromA, toA, inserted };
}

/** The index after the changes, from `start` on, that join into one changed range (adjacent ones join). */
export function joinedEnd(changes: SingleChanges, start: number): number {
  const { fromA, toA } = changes;
  let end = start + 1;
  while (end < fromA.length && fromA[end]! <= toA[end - 1]!) end++;
  return end;
}

/** The changed range of the single changes [start, end), where the text before them moved by `delta`. */
export function joinedRange(changes: SingleChanges, start: number, end: number, delta: number): ChangedRange {
  const { fromA, toA, inserted } = changes;
  const parts: SingleChange[] = [];
  for (let i = start; i < end; i++) {
    const fromB = fromA[i]! + delta;
    parts.push({ fromA: fromA[i]!, toA: toA[i]!, fromB, toB: fromB + inserted[i]! });
    delta += inserted[i]! - (toA[i]! - fromA[i]!);
  }
  const first = parts[0]!;
  const last = parts[parts.length - 1]!;
  return {
    fromA: first.fromA,
    toA: last.toA,
    fromB: first.fromB,
    toB: last.toB,
    parts: parts.length > 1 ? parts : null,
  };
}

/** How many changes features see in a change set (single ones when it carries finer changes). */
export function changeCount(changes: ChangeDesc): number {
  const fine = registered.get(changes);
  return fine ? fine.changes.fromA.length : changedRanges(changes).length;
}

/** The items a step of the stepped forms below handles at most. */
export const STEP_ITEMS = 1 << 14;

/** Joins single changes into the ranges `changedRanges` reports for a change set made of them, in steps. */
function* rangesOfChangesSteps(changes: SingleChanges): Generator<void, ChangedRange[]> {
  const ranges: ChangedRange[] = [];
  const { fromA: froms, toA: tos, inserted } = changes;
  let delta = 0;
  for (let i = 0; i < froms.length; i++) {
    const from = froms[i]!;
    const to = tos[i]!;
    const fromB = from + delta;
    const toB = fromB + inserted[i]!;
    delta += inserted[i]! - (to - from);
    const last = ranges[ranges.length - 1];
    if (last && last.toA >= from) {
      last.parts ??= [{ fromA: last.fromA, toA: last.toA, fromB: last.fromB, toB: last.toB }];
      last.parts.push({ fromA: from, toA: to, fromB, toB });
      last.toA = to;
      last.toB = toB;
    } else {
      ranges.push({ fromA: from, toA: to, fromB, toB, parts: null });
    }
    if ((i + 1) % STEP_ITEMS === 0) yield;
  }
  return ranges;
}

/**
 * A transaction that replaces a few large spans may carry the finer changes it is made of, so
 * that the features mapping their own positions (bookmarks, marks, changed lines) follow each
 * small change rather than the large spans. Only valid while the mapping is the transaction's own.
 */
export class FineChanges {
  private value: SingleChanges | null;
  private compute: (() => SingleChanges) | null;
  private joined: ChangedRange[] | null = null;

  constructor(changes: SingleChanges | (() => SingleChanges)) {
    this.value = typeof changes === 'function' ? null : changes;
    this.compute = typeof changes === 'function' ? changes : null;
  }

  /** Worked out on first use: an undo step's inverse is needed only when the step is undone. */
  get changes(): SingleChanges {
    if (!this.value) {
      this.value = this.compute!();
      this.compute = null;
    }
    return this.value;
  }

  /** The changes joined as `changedRanges` reports them, made only for a feature that asks. */
  get ranges(): ChangedRange[] {
    return (this.joined ??= runAtOnce(rangesOfChangesSteps(this.changes)));
  }
}

export const fineChangesEffect = StateEffect.define<FineChanges>({
  map: (value, mapping) => (mapping.empty ? value : undefined),
});

/** Change sets known to stand for finer changes, with those changes. */
const registered = new WeakMap<ChangeDesc, FineChanges>();

function invertChanges(changes: SingleChanges): SingleChanges {
  const { fromA, toA, inserted } = changes;
  const n = fromA.length;
  const out = { fromA: new Float64Array(n), toA: new Float64Array(n), inserted: new Float64Array(n) };
  let delta = 0;
  for (let i = 0; i < n; i++) {
    const from = fromA[i]! + delta;
    out.fromA[i] = from;
    out.toA[i] = from + inserted[i]!;
    out.inserted[i] = toA[i]! - fromA[i]!;
    delta += inserted[i]! - out.inserted[i]!;
  }
  return out;
}

/** Every fine change lies inside a changed range of `changes`, and both agree at its edges. */
function describes(fine: SingleChanges, changes: ChangeDesc): boolean {
  const { fromA: froms, toA: tos, inserted } = fine;
  const n = froms.length;
  if (n === 0) return false;
  let i = 0;
  let delta = 0;
  let ok = true;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (!ok) return;
    const first = i;
    ok = fromB - fromA === delta;
    for (; i < n && tos[i]! <= toA && froms[i]! >= fromA; i++) delta += inserted[i]! - (tos[i]! - froms[i]!);
    ok &&= i > first && toB - toA === delta;
  });
  return ok && i === n;
}

/** Registers the finer changes of a transaction, and carries their inverse into undo and redo. */
export const fineChanges: Extension = [
  EditorState.transactionExtender.of((tr) => {
    for (const effect of tr.effects) {
      if (!effect.is(fineChangesEffect)) continue;
      // Only a description of these very changes may stand for them (checked once per pair).
      if (registered.get(tr.changes) === effect.value) continue;
      if (describes(effect.value.changes, tr.changes)) registered.set(tr.changes, effect.value);
    }
    return null;
  }),
  invertedEffects.of((tr) => {
    const fine = tr.docChanged ? registered.get(tr.changes) : undefined;
    return fine ? [fineChangesEffect.of(new FineChanges(() => invertChanges(fine.changes)))] : [];
  }),
];

/** Maps `pos`, inside or at the edges of `range`, as CodeMirror's `mapPos` does. */
export function mapInRange(range: ChangedRange, pos: number, assoc: -1 | 1): number {
  for (const part of range.parts ?? [range]) {
    if (part.toA > pos) return pos === part.fromA || assoc < 0 ? part.fromB : part.toB;
    if (part.toA === pos && part.fromA === pos && assoc < 0) return part.fromB;
  }
  return pos - range.toA + range.toB;
}

/** Maps positions, asked for in ascending order, through changes. */
export interface PositionMapper {
  map(pos: number, assoc: -1 | 1): number;
}

/**
 * A cursor that maps ascending positions through single changes in one pass, as CodeMirror's
 * `mapPos` does; positions must be asked for in ascending order.
 */
export class SingleChangesMapper implements PositionMapper {
  private index = 0;
  /** The new position minus the old one before the change at `index`. */
  private delta = 0;

  constructor(private readonly changes: SingleChanges) {}

  map(pos: number, assoc: -1 | 1): number {
    const { fromA, toA, inserted } = this.changes;
    const n = fromA.length;
    // Changes that end before `pos` are behind every later position too.
    for (; this.index < n && toA[this.index]! < pos; this.index++)
      this.delta += inserted[this.index]! - (toA[this.index]! - fromA[this.index]!);
    let delta = this.delta;
    for (let i = this.index; i < n; i++) {
      const from = fromA[i]!;
      const to = toA[i]!;
      if (from > pos) break;
      // A change that ends at `pos` holds it only when it inserts there and `pos` leans back.
      if (to > pos || (assoc < 0 && from === to))
        return pos === from || assoc < 0 ? from + delta : from + delta + inserted[i]!;
      delta += inserted[i]! - (to - from);
    }
    return pos + delta;
  }
}

/** A one-pass mapper of ascending positions through a change set, or the finer changes it carries. */
export function sortedMapper(changes: ChangeDesc): PositionMapper {
  const fine = registered.get(changes);
  return fine ? new SingleChangesMapper(fine.changes) : new SortedMapper(changes);
}

/**
 * A cursor that maps ascending positions through the changed ranges in one pass. Positions
 * must be asked for in ascending order.
 */
export class SortedMapper implements PositionMapper {
  private index = 0;
  private readonly ranges: ChangedRange[];

  constructor(changes: ChangeDesc | ChangedRange[]) {
    this.ranges = Array.isArray(changes) ? changes : changedRanges(changes);
  }

  /** The changed range that holds `pos` (from ≤ pos ≤ to), if any; moves the cursor to it. */
  rangeAt(pos: number): ChangedRange | null {
    const ranges = this.ranges;
    while (this.index < ranges.length && ranges[this.index]!.toA < pos) this.index++;
    const range = ranges[this.index];
    return range && range.fromA <= pos ? range : null;
  }

  map(pos: number, assoc: -1 | 1): number {
    const range = this.rangeAt(pos);
    if (range) return mapInRange(range, pos, assoc);
    const before = this.ranges[this.index - 1];
    return before ? pos - before.toA + before.toB : pos;
  }
}

/** Maps an ascending list of positions in one pass, in steps. */
export function* mapSortedSteps(
  changes: ChangeDesc,
  positions: readonly number[],
  assoc: -1 | 1,
): Generator<void, number[]> {
  const mapper = sortedMapper(changes);
  const out = new Array<number>(positions.length);
  for (let i = 0; i < positions.length; i++) {
    out[i] = mapper.map(positions[i]!, assoc);
    if ((i + 1) % STEP_ITEMS === 0) yield;
  }
  return out;
}

/** Maps an ascending list of positions in one pass. */
export const mapSorted = (changes: ChangeDesc, positions: readonly number[], assoc: -1 | 1): number[] =>
  runAtOnce(mapSortedSteps(changes, positions, assoc));

/**
 * Work a feature may do ahead of a large transaction, in steps between frames, so that the
 * transaction itself stays short. The feature keeps what it worked out under the transaction's
 * change set, and uses it only for a transaction with that very change set from the same state.
 */
export const prepareChanges = Facet.define<(tr: Transaction) => Iterable<void>>();

/** A line as the line cursor reports it. */
export interface LineInfo {
  from: number;
  to: number;
  number: number;
  text: string;
}

/**
 * `lineAt` for mostly ascending positions: the last line answers again while it holds the
 * position, and the next few lines are reached by walking on instead of a tree lookup.
 */
export class LineCursor {
  private line: LineInfo | null = null;
  private lines: Iterator<string> | null = null;

  constructor(private readonly doc: Text) {}

  lineAt(pos: number): LineInfo {
    let line = this.line;
    if (line && pos >= line.from && pos <= line.to) return line;
    if (line && pos > line.to && this.lines) {
      for (let step = 0; step < 4 && line.number < this.doc.lines; step++) {
        const next = this.lines.next();
        if (next.done) break;
        const from: number = line.to + 1;
        line = { from, to: from + next.value.length, number: line.number + 1, text: next.value };
        if (pos <= line.to) return (this.line = line);
      }
    }
    const found = this.doc.lineAt(pos);
    this.lines = found.number < this.doc.lines ? this.doc.iterLines(found.number + 1)[Symbol.iterator]() : null;
    return (this.line = { from: found.from, to: found.to, number: found.number, text: found.text });
  }
}
