// From hunks to the compare result: equal and ignored lines laid out around the changed blocks,
// moved lines found across blocks, the rest of each block paired by similarity with its changed
// characters, then counts and groups.
import type { LineHunks } from './engine';
import { refineHunks, slideHunks } from './hunks';
import { inlineDiff } from './inline';
import { IGNORED, type PreparedInput, type PreparedSide } from './line-index';
import { findMoves, type KeptMoves } from './moves';
import { pairBySimilarity } from './pairing';
import { Slicer } from './slicer';
import type {
  CompareOptions,
  Hunk,
  CompareResult,
  CompareStats,
  InlineRanges,
  LineRanges,
  Segment,
  SegmentKind,
} from './types';

export const INLINE_BUDGET = 2_000_000;

/**
 * Appends segments, dropping empty ones and merging a segment into a like one it touches; moves
 * every segment by the offsets of the compared ranges.
 */
class SegmentBuilder {
  readonly segments: Segment[] = [];

  constructor(
    private readonly offsetA: number,
    private readonly offsetB: number,
  ) {}

  add(kind: SegmentKind, fromA: number, toA: number, fromB: number, toB: number, inline?: InlineRanges): void {
    if (fromA === toA && fromB === toB) return;
    fromA += this.offsetA;
    toA += this.offsetA;
    fromB += this.offsetB;
    toB += this.offsetB;
    const last = this.segments[this.segments.length - 1];
    if (last && last.kind === kind && last.toA === fromA && last.toB === fromB) {
      const always = kind === 'equal' || kind === 'ignored' || kind === 'changed';
      const sameSides = last.fromA < last.toA === fromA < toA && last.fromB < last.toB === fromB < toB;
      if (always || sameSides) {
        last.toA = toA;
        last.toB = toB;
        if (kind === 'changed') last.inline!.push(inline);
        return;
      }
    }
    this.segments.push(
      kind === 'changed' ? { kind, fromA, toA, fromB, toB, inline: [inline] } : { kind, fromA, toA, fromB, toB },
    );
  }
}

type Item = { segment: Segment } | { block: LineRanges };

/** Positions of the `seq` entries as line indexes of the range, with the range's end past the last. */
const lineOf = (side: PreparedSide, position: number) =>
  position < side.lines.length ? side.lines[position]! : side.range.to - side.range.from;

/** Equal pairs and ignored lines between the hunks, each hunk as a block of lines. */
function layOut(hunks: readonly Hunk[], a: PreparedSide, b: PreparedSide): Item[] {
  const items: Item[] = [];
  let endA = 0;
  let endB = 0;
  let posA = 0;
  let posB = 0;
  // Without ignored lines a side's seq position is its line, and an equal run is one segment.
  const plain = a.seq.length === a.range.to - a.range.from && b.seq.length === b.range.to - b.range.from;
  const equalUpTo = (stopA: number) => {
    if (plain && posA < stopA) {
      const count = stopA - posA;
      const last = items[items.length - 1];
      if (last && 'segment' in last && last.segment.kind === 'equal' && last.segment.toA === posA) {
        last.segment.toA += count;
        last.segment.toB += count;
      } else items.push({ segment: { kind: 'equal', fromA: posA, toA: stopA, fromB: posB, toB: posB + count } });
      posA = endA = stopA;
      posB = endB = posB + count;
      return;
    }
    while (posA < stopA) {
      const lineA = lineOf(a, posA);
      const lineB = lineOf(b, posB);
      const last = items[items.length - 1];
      if (lineA > endA || lineB > endB)
        items.push({ segment: { kind: 'ignored', fromA: endA, toA: lineA, fromB: endB, toB: lineB } });
      else if (last && 'segment' in last && last.segment.kind === 'equal') {
        // The run of equal lines goes on.
        last.segment.toA++;
        last.segment.toB++;
        endA++;
        endB++;
        posA++;
        posB++;
        continue;
      }
      items.push({ segment: { kind: 'equal', fromA: lineA, toA: lineA + 1, fromB: lineB, toB: lineB + 1 } });
      endA = lineA + 1;
      endB = lineB + 1;
      posA++;
      posB++;
    }
  };
  for (const hunk of hunks) {
    equalUpTo(hunk.fromA);
    const toA = hunk.toA > hunk.fromA ? lineOf(a, hunk.toA - 1) + 1 : endA;
    const toB = hunk.toB > hunk.fromB ? lineOf(b, hunk.toB - 1) + 1 : endB;
    items.push({ block: { fromA: endA, toA, fromB: endB, toB } });
    endA = toA;
    endB = toB;
    posA = hunk.toA;
    posB = hunk.toB;
  }
  equalUpTo(a.seq.length);
  const lastA = a.range.to - a.range.from;
  const lastB = b.range.to - b.range.from;
  items.push({ segment: { kind: 'ignored', fromA: endA, toA: lastA, fromB: endB, toB: lastB } });
  return items;
}

const idAt = (side: PreparedSide, line: number) => side.allIds[side.range.from + line]!;
const textAt = (side: PreparedSide, line: number) => side.allLines[side.range.from + line]!;

interface BuildOptions {
  options: CompareOptions;
  approximate: boolean;
  /** Characters of inline diffs this compare may look at; 0 turns them off. */
  inlineBudget: number;
  /** The moves of the last compare, to keep where the edit since cannot change them. */
  keptMoves?: KeptMoves | null;
  signal?: AbortSignal;
}

export interface BuiltResult {
  result: CompareResult;
  /** For the next compare's `keptMoves`. */
  moves: KeptMoves | null;
}

/** The compare result of prepared input and its hunks. */
export async function buildResult(input: PreparedInput, diff: LineHunks, build: BuildOptions): Promise<BuiltResult> {
  const { a, b, keys } = input;
  const slicer = new Slicer(build.signal);
  let hunks = diff.approximate ? refineHunks(diff.hunks, a.seq, b.seq) : diff.hunks;
  hunks = slideHunks(hunks, a, b);
  await slicer.check();
  const items = layOut(hunks, a, b);
  const blocks = items.flatMap((item) => ('block' in item ? [item.block] : []));
  const none = new Uint8Array(0);
  const found = build.options.detectMoves
    ? await findMoves(blocks, a, b, keys, build.keptMoves ?? null, slicer)
    : { moves: { movedA: none, movedB: none }, kept: null };
  const { movedA, movedB } = found.moves;

  const offsetA = a.range.from;
  const offsetB = b.range.from;
  const builder = new SegmentBuilder(offsetA, offsetB);
  builder.add('ignored', -offsetA, 0, -offsetB, 0);
  let inlineBudget = build.inlineBudget;

  for (const item of items) {
    if (slicer.due()) await slicer.check();
    if ('segment' in item) {
      const { kind, fromA, toA, fromB, toB } = item.segment;
      builder.add(kind, fromA, toA, fromB, toB);
      continue;
    }
    const block = item.block;
    const lefts: number[] = [];
    const rights: number[] = [];
    for (let line = block.fromA; line < block.toA; line++)
      if (idAt(a, line) !== IGNORED && !movedA[line]) lefts.push(line);
    for (let line = block.fromB; line < block.toB; line++)
      if (idAt(b, line) !== IGNORED && !movedB[line]) rights.push(line);
    const pairs = pairBySimilarity(
      lefts.map((line) => keys[idAt(a, line)]!),
      rights.map((line) => keys[idAt(b, line)]!),
    );
    let cursorA = block.fromA;
    let cursorB = block.fromB;
    const flushTo = (stopA: number, stopB: number) => {
      for (; cursorA < stopA; cursorA++) {
        const kind: SegmentKind = idAt(a, cursorA) === IGNORED ? 'ignored' : movedA[cursorA] ? 'moved' : 'removed';
        builder.add(kind, cursorA, cursorA + 1, cursorB, cursorB);
      }
      for (; cursorB < stopB; cursorB++) {
        const kind: SegmentKind = idAt(b, cursorB) === IGNORED ? 'ignored' : movedB[cursorB] ? 'moved' : 'added';
        builder.add(kind, cursorA, cursorA, cursorB, cursorB + 1);
      }
    };
    for (const [i, j] of pairs) {
      const lineA = lefts[i]!;
      const lineB = rights[j]!;
      flushTo(lineA, lineB);
      if (idAt(a, lineA) === idAt(b, lineB)) builder.add('equal', lineA, lineA + 1, lineB, lineB + 1);
      else {
        let inline: InlineRanges | undefined;
        if (inlineBudget > 0) {
          const textA = textAt(a, lineA);
          const textB = textAt(b, lineB);
          inline = inlineDiff(textA, textB, build.options);
          if (inline) inlineBudget -= textA.length + textB.length;
          if (slicer.due()) await slicer.check();
        }
        builder.add('changed', lineA, lineA + 1, lineB, lineB + 1, inline);
      }
      cursorA = lineA + 1;
      cursorB = lineB + 1;
    }
    flushTo(block.toA, block.toB);
  }
  const linesA = a.allLines.length;
  const linesB = b.allLines.length;
  builder.add('ignored', a.range.to - offsetA, linesA - offsetA, b.range.to - offsetB, linesB - offsetB);
  const { stats, groups } = countAndGroup(builder.segments);
  const result = {
    segments: builder.segments,
    groups,
    stats,
    identical: groups.length === 0,
    linesA,
    linesB,
    approximate: diff.approximate,
  };
  return { result, moves: found.kept };
}

function countAndGroup(segments: readonly Segment[]): { stats: CompareStats; groups: LineRanges[] } {
  const stats: CompareStats = { added: 0, removed: 0, changed: 0, moved: 0 };
  const groups: LineRanges[] = [];
  let group: LineRanges | null = null;
  for (const segment of segments) {
    if (segment.kind === 'equal') {
      group = null;
      continue;
    }
    if (segment.kind === 'ignored') continue;
    if (segment.kind === 'added') stats.added += segment.toB - segment.fromB;
    else stats[segment.kind] += segment.toA - segment.fromA;
    if (group) {
      group.toA = segment.toA;
      group.toB = segment.toB;
    } else {
      group = { fromA: segment.fromA, toA: segment.toA, fromB: segment.fromB, toB: segment.toB };
      groups.push(group);
    }
  }
  return { stats, groups };
}
