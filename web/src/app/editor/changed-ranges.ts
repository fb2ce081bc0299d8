// The changed ranges of a change set, computed once per set, and one-pass mapping of sorted
// positions through them. Features that keep their own positions use these when a transaction
// has many changes (multiple cursors, replace all), where mapping each position on its own
// would walk the whole change set again and again.
import type { ChangeDesc } from '@codemirror/state';

/** One change as CodeMirror reports it with `individual` set. */
export interface SingleChange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

/** Adjacent changes joined, with the single changes they are made of. */
export interface ChangedRange extends SingleChange {
  parts: SingleChange[];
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
    const part = { fromA, toA, fromB, toB };
    if (last && last.toA >= fromA) {
      last.toA = toA;
      last.toB = toB;
      last.parts.push(part);
    } else {
      ranges!.push({ fromA, toA, fromB, toB, parts: [part] });
    }
  }, true);
  cache.set(changes, ranges);
  return ranges;
}

/** Maps `pos`, inside or at the edges of `range`, as CodeMirror's `mapPos` does. */
export function mapInRange(range: ChangedRange, pos: number, assoc: -1 | 1): number {
  for (const part of range.parts) {
    if (part.toA > pos) return pos === part.fromA || assoc < 0 ? part.fromB : part.toB;
    if (part.toA === pos && part.fromA === pos && assoc < 0) return part.fromB;
  }
  return pos - range.toA + range.toB;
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

/** Maps an ascending list of positions in one pass. */
export function mapSorted(changes: ChangeDesc, positions: readonly number[], assoc: -1 | 1): number[] {
  const mapper = new SortedMapper(changes);
  return positions.map((pos) => mapper.map(pos, assoc));
}
