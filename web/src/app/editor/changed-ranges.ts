// The changed ranges of a change set, computed once per set, and one-pass mapping of sorted
// positions through them. Features that keep their own positions use these when a transaction
// has many changes (multiple cursors, replace all), where mapping each position on its own
// would walk the whole change set again and again.
import type { ChangeDesc, Text } from '@codemirror/state';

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

/** Maps `pos`, inside or at the edges of `range`, as CodeMirror's `mapPos` does. */
export function mapInRange(range: ChangedRange, pos: number, assoc: -1 | 1): number {
  for (const part of range.parts ?? [range]) {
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
