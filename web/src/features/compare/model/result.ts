// From hunks to the compare result: equal and ignored lines laid out around the changed blocks,
// moved lines found across blocks, the rest of each block paired by similarity with its changed
// characters, then counts and groups.
import { yieldToLoop } from '../../../base/yield';
import type { LineHunks } from './engine';
import { refineHunks, slideHunks } from './hunks';
import { inlineDiff } from './inline';
import { trimmedLength } from './keys';
import { IGNORED, type PreparedInput, type PreparedSide } from './line-index';
import { pairBySimilarity } from './pairing';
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
const MAX_RIGHTS_PER_ID = 32;
const MIN_SINGLE_MOVE_CHARS = 3;
const SLICE_MS = 16;
const CHECK_EVERY = 1024;

/** Gives the page a turn every 16 ms of work, and stops when the compare was aborted. */
class Slicer {
  private sliceStart = performance.now();
  private calls = 0;

  constructor(private readonly signal: AbortSignal | undefined) {}

  /**
   * Cheap to call often: says only now and then that the clock is worth a look with `check`
   * (awaiting on every call would cost a turn of the microtask queue each).
   */
  due(): boolean {
    return ++this.calls % CHECK_EVERY === 0;
  }

  async check(): Promise<void> {
    if (performance.now() - this.sliceStart < SLICE_MS) return;
    await yieldToLoop();
    this.signal?.throwIfAborted();
    this.sliceStart = performance.now();
  }
}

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

/** Marks moved lines on both sides: runs of 2 or more, or a unique single line of some length. */
async function detectMoves(
  blocks: readonly LineRanges[],
  a: PreparedSide,
  b: PreparedSide,
  keys: readonly string[],
  slicer: Slicer,
): Promise<{ movedA: Uint8Array; movedB: Uint8Array }> {
  const lengthA = a.range.to - a.range.from;
  const lengthB = b.range.to - b.range.from;
  const movedA = new Uint8Array(lengthA);
  const movedB = new Uint8Array(lengthB);
  const blockOfA = new Int32Array(lengthA).fill(-1);
  const blockOfB = new Int32Array(lengthB).fill(-1);
  const candidates: number[] = [];
  const rightsById = new Map<number, number[]>();
  const leftCount = new Map<number, number>();
  const rightCount = new Map<number, number>();
  blocks.forEach((block, index) => {
    for (let line = block.fromA; line < block.toA; line++) {
      blockOfA[line] = index;
      const id = idAt(a, line);
      if (id === IGNORED) continue;
      candidates.push(line);
      leftCount.set(id, (leftCount.get(id) ?? 0) + 1);
    }
    for (let line = block.fromB; line < block.toB; line++) {
      blockOfB[line] = index;
      const id = idAt(b, line);
      if (id === IGNORED) continue;
      rightCount.set(id, (rightCount.get(id) ?? 0) + 1);
      let rights = rightsById.get(id);
      if (!rights) rightsById.set(id, (rights = []));
      if (rights.length < MAX_RIGHTS_PER_ID) rights.push(line);
    }
  });
  for (let c = 0; c < candidates.length; c++) {
    if (slicer.due()) await slicer.check();
    const left = candidates[c]!;
    const id = idAt(a, left);
    let bestLength = 0;
    let bestRight = -1;
    for (const right of rightsById.get(id) ?? []) {
      if (movedB[right] || blockOfB[right] === blockOfA[left]) continue;
      let length = 0;
      while (
        c + length < candidates.length &&
        candidates[c + length] === left + length &&
        right + length < lengthB &&
        blockOfB[right + length] !== -1 &&
        !movedB[right + length] &&
        idAt(b, right + length) === idAt(a, left + length)
      )
        length++;
      if (length > bestLength) {
        bestLength = length;
        bestRight = right;
      }
    }
    const single =
      bestLength === 1 &&
      trimmedLength(keys[id]!) >= MIN_SINGLE_MOVE_CHARS &&
      leftCount.get(id) === 1 &&
      rightCount.get(id) === 1;
    if (bestLength < 2 && !single) continue;
    for (let k = 0; k < bestLength; k++) {
      movedA[left + k] = 1;
      movedB[bestRight + k] = 1;
    }
    c += bestLength - 1;
  }
  return { movedA, movedB };
}

interface BuildOptions {
  options: CompareOptions;
  approximate: boolean;
  /** Characters of inline diffs this compare may look at; 0 turns them off. */
  inlineBudget: number;
  signal?: AbortSignal;
}

/** The compare result of prepared input and its hunks. */
export async function buildResult(input: PreparedInput, diff: LineHunks, build: BuildOptions): Promise<CompareResult> {
  const { a, b, keys } = input;
  const slicer = new Slicer(build.signal);
  let hunks = diff.approximate ? refineHunks(diff.hunks, a.seq, b.seq) : diff.hunks;
  hunks = slideHunks(hunks, a, b);
  await slicer.check();
  const items = layOut(hunks, a, b);
  const blocks = items.flatMap((item) => ('block' in item ? [item.block] : []));
  const none = new Uint8Array(0);
  const { movedA, movedB } = build.options.detectMoves
    ? await detectMoves(blocks, a, b, keys, slicer)
    : { movedA: none, movedB: none };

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
  return {
    segments: builder.segments,
    groups,
    stats,
    identical: groups.length === 0,
    linesA,
    linesB,
    approximate: diff.approximate,
  };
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
