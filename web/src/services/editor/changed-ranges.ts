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
import type { ChangeList } from '../../base/search/matching';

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

/** The items a step of the stepped forms below handles at most. */
export const STEP_ITEMS = 1 << 14;

/**
 * Joins sorted, non-overlapping single changes into the ranges `changedRanges` reports for a
 * change set made of them, in steps.
 */
export function* rangesOfChangesSteps(changes: ChangeList): Generator<void, ChangedRange[]> {
  const ranges: ChangedRange[] = [];
  const { from: froms, to: tos, insert: inserts } = changes;
  let delta = 0;
  for (let i = 0; i < froms.length; i++) {
    const from = froms[i]!;
    const to = tos[i]!;
    const length = inserts[i]!.length;
    const fromB = from + delta;
    const toB = fromB + length;
    delta += length - (to - from);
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
  private computed: ChangedRange[] | null;

  constructor(ranges: ChangedRange[] | (() => ChangedRange[])) {
    this.computed = typeof ranges === 'function' ? null : ranges;
    this.compute = typeof ranges === 'function' ? ranges : null;
  }

  private compute: (() => ChangedRange[]) | null;

  /** Worked out on first use: an undo step's inverse is needed only when the step is undone. */
  get ranges(): ChangedRange[] {
    if (!this.computed) {
      this.computed = this.compute!();
      this.compute = null;
    }
    return this.computed;
  }
}

export const fineChangesEffect = StateEffect.define<FineChanges>({
  map: (value, mapping) => (mapping.empty ? value : undefined),
});

const registered = new WeakSet<ChangeDesc>();

const invertRanges = (ranges: ChangedRange[]): ChangedRange[] =>
  ranges.map((r) => ({
    fromA: r.fromB,
    toA: r.toB,
    fromB: r.fromA,
    toB: r.toA,
    parts: r.parts && r.parts.map((p) => ({ fromA: p.fromB, toA: p.toB, fromB: p.fromA, toB: p.toA })),
  }));

/** Every fine range lies inside a changed range of `changes`, and both agree at its edges. */
function describes(fine: readonly ChangedRange[], changes: ChangeDesc): boolean {
  if (fine.length === 0) return false;
  let i = 0;
  let ok = true;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (!ok) return;
    const first = i;
    while (i < fine.length && fine[i]!.toA <= toA && fine[i]!.fromA >= fromA) i++;
    if (i === first) return void (ok = false);
    const a = fine[first]!;
    const b = fine[i - 1]!;
    ok = a.fromA - a.fromB === fromA - fromB && b.toA - b.toB === toA - toB;
  });
  return ok && i === fine.length;
}

/** Registers the finer changes of a transaction, and carries their inverse into undo and redo. */
export const fineChanges: Extension = [
  EditorState.transactionExtender.of((tr) => {
    for (const effect of tr.effects) {
      if (!effect.is(fineChangesEffect)) continue;
      const ranges = effect.value.ranges;
      // Only a description of these very changes may stand for them (checked once per pair).
      if (registered.has(tr.changes) && cache.get(tr.changes) === ranges) continue;
      if (describes(ranges, tr.changes)) {
        cache.set(tr.changes, ranges);
        registered.add(tr.changes);
      }
    }
    return null;
  }),
  invertedEffects.of((tr) => {
    const fine = tr.docChanged && registered.has(tr.changes) ? cache.get(tr.changes) : undefined;
    return fine ? [fineChangesEffect.of(new FineChanges(() => invertRanges(fine)))] : [];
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

/** Maps one position through sorted changed ranges by binary search. */
export function mapThrough(ranges: readonly ChangedRange[], pos: number, assoc: -1 | 1): number {
  let lo = 0;
  let hi = ranges.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ranges[mid]!.toA < pos) lo = mid + 1;
    else hi = mid;
  }
  const range = ranges[lo];
  if (range && range.fromA <= pos) return mapInRange(range, pos, assoc);
  const before = ranges[lo - 1];
  return before ? pos - before.toA + before.toB : pos;
}

/**
 * A cursor that maps ascending positions through the changed ranges in one pass. Positions
 * must be asked for in ascending order.
 */
export class SortedMapper {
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
  const mapper = new SortedMapper(changes);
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
