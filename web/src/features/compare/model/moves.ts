// Moved lines: runs of lines removed in one block and added in another. After an edit, the moves
// of the last compare are kept for every block the edit cannot reach, and only the blocks around
// the edit are looked at again.
import { trimmedLength } from './keys';
import { commonEnds } from './engine';
import { IGNORED, sharedEnds, type PreparedSide } from './line-index';
import type { Slicer } from './slicer';
import type { LineRanges } from './types';

const MAX_RIGHTS_PER_ID = 32;
const MIN_SINGLE_MOVE_CHARS = 3;

export interface Moves {
  /** Per line of each side's range, 1 where the line is moved. */
  movedA: Uint8Array;
  movedB: Uint8Array;
}

/** What the next compare needs to keep these moves: they were found on these blocks and sequences. */
export interface KeptMoves extends Moves {
  blocks: readonly LineRanges[];
  seqA: Uint32Array;
  seqB: Uint32Array;
  keys: readonly string[];
  /** Per id, the lines of that id in any block, both sides together. */
  blockLines: Int32Array;
}

const idAt = (side: PreparedSide, line: number) => side.allIds[side.range.from + line]!;

/** Every line of the range is compared: a `seq` position is a line. */
const isPlain = (side: PreparedSide) => side.seq.length === side.range.to - side.range.from;

/**
 * Marks moved lines of `blocks` on both sides: runs of 2 or more, or a unique single line of some
 * length. A run stays within one block per side (blocks never touch), so blocks whose ids no
 * other block holds are marked the same whatever the other blocks are.
 */
async function markMoves(
  blocks: readonly LineRanges[],
  a: PreparedSide,
  b: PreparedSide,
  keys: readonly string[],
  moves: Moves,
  slicer: Slicer,
): Promise<void> {
  const { movedA, movedB } = moves;
  if (blocks.length === 0) return;
  // Block index + 1 per line from the first block's to the last block's; 0 outside the blocks.
  const baseA = blocks[0]!.fromA;
  const baseB = blocks[0]!.fromB;
  const blockOfA = new Int32Array(blocks[blocks.length - 1]!.toA - baseA);
  const blockOfB = new Int32Array(blocks[blocks.length - 1]!.toB - baseB);
  const candidates: number[] = [];
  const rightsById = new Map<number, number[]>();
  const leftCount = new Map<number, number>();
  const rightCount = new Map<number, number>();
  blocks.forEach((block, index) => {
    for (let line = block.fromA; line < block.toA; line++) {
      blockOfA[line - baseA] = index + 1;
      const id = idAt(a, line);
      if (id === IGNORED) continue;
      candidates.push(line);
      leftCount.set(id, (leftCount.get(id) ?? 0) + 1);
    }
    for (let line = block.fromB; line < block.toB; line++) {
      blockOfB[line - baseB] = index + 1;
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
      if (movedB[right] || blockOfB[right - baseB] === blockOfA[left - baseA]) continue;
      let length = 0;
      while (
        c + length < candidates.length &&
        candidates[c + length] === left + length &&
        right + length - baseB < blockOfB.length &&
        blockOfB[right + length - baseB] !== 0 &&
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
}

/** Lines of each id over all blocks, both sides. */
function countBlockLines(blocks: readonly LineRanges[], a: PreparedSide, b: PreparedSide, ids: number): Int32Array {
  const counts = new Int32Array(ids);
  for (const block of blocks) {
    for (let line = block.fromA; line < block.toA; line++) counts[idAt(a, line)]!++;
    for (let line = block.fromB; line < block.toB; line++) counts[idAt(b, line)]!++;
  }
  return counts;
}

const sameBlock = (x: LineRanges, y: LineRanges, shiftA: number, shiftB: number) =>
  x.fromA + shiftA === y.fromA && x.toA + shiftA === y.toA && x.fromB + shiftB === y.fromB && x.toB + shiftB === y.toB;

/**
 * The moves of the last compare carried over to `blocks`, with the blocks around the edit marked
 * again; null when that could give another answer than marking all blocks. Only texts whose every
 * line is compared qualify (then the sequences tell which lines the edit changed). The blocks
 * before and after the changed lines must be the last compare's, and no id of the old or the new
 * blocks around the edit may be held by those kept blocks: then no run and no single-line count
 * crosses between the two sets, and marking them apart gives what marking all of them gives.
 */
function carryOver(
  kept: KeptMoves,
  blocks: readonly LineRanges[],
  a: PreparedSide,
  b: PreparedSide,
  keys: readonly string[],
): { moves: Moves; around: LineRanges[]; blockLines: Int32Array } | null {
  if (kept.keys !== keys || !isPlain(a) || !isPlain(b)) return null;
  // Lines before `start` and from `end` on (old numbering) were not changed; a side without a
  // change puts no bound.
  const stretch = (before: Uint32Array, after: PreparedSide) => {
    const { prefix, suffix } = commonEnds(before, after.seq, sharedEnds(after, before));
    const changed = prefix + suffix < Math.max(before.length, after.seq.length);
    return changed ? { start: prefix, end: before.length - suffix } : { start: Infinity, end: -Infinity };
  };
  const { start: startA, end: endA } = stretch(kept.seqA, a);
  const { start: startB, end: endB } = stretch(kept.seqB, b);
  const shiftA = a.seq.length - kept.seqA.length;
  const shiftB = b.seq.length - kept.seqB.length;
  // Blocks touching the changed lines count as around the edit.
  const before = (block: LineRanges) => block.toA < startA && block.toB < startB;
  const after = (block: LineRanges, sA: number, sB: number) => block.fromA > endA + sA && block.fromB > endB + sB;
  const old = kept.blocks;
  let head = 0;
  while (head < blocks.length && before(blocks[head]!)) head++;
  let oldHead = 0;
  while (oldHead < old.length && before(old[oldHead]!)) oldHead++;
  let tail = blocks.length;
  while (tail > head && after(blocks[tail - 1]!, shiftA, shiftB)) tail--;
  let oldTail = old.length;
  while (oldTail > oldHead && after(old[oldTail - 1]!, 0, 0)) oldTail--;
  if (head !== oldHead || blocks.length - tail !== old.length - oldTail) return null;
  for (let i = 0; i < head; i++) if (!sameBlock(old[i]!, blocks[i]!, 0, 0)) return null;
  for (let i = tail, j = oldTail; i < blocks.length; i++, j++)
    if (!sameBlock(old[j]!, blocks[i]!, shiftA, shiftB)) return null;

  // Lines per id in the kept blocks: the old count less the old blocks around the edit. Neither
  // the old nor the new blocks there may share an id with them.
  let blockLines = kept.blockLines;
  if (blockLines.length < keys.length) {
    blockLines = new Int32Array(keys.length);
    blockLines.set(kept.blockLines);
  } else blockLines = blockLines.slice();
  const each = (from: readonly LineRanges[], seqA: Uint32Array, seqB: Uint32Array, visit: (id: number) => boolean) => {
    for (const block of from) {
      for (let line = block.fromA; line < block.toA; line++) if (!visit(seqA[line]!)) return false;
      for (let line = block.fromB; line < block.toB; line++) if (!visit(seqB[line]!)) return false;
    }
    return true;
  };
  const oldAround = old.slice(oldHead, oldTail);
  const around = blocks.slice(head, tail);
  each(oldAround, kept.seqA, kept.seqB, (id) => {
    blockLines[id]!--;
    return true;
  });
  const apart = (id: number) => blockLines[id] === 0;
  if (!each(oldAround, kept.seqA, kept.seqB, apart) || !each(around, a.seq, b.seq, apart)) return null;
  each(around, a.seq, b.seq, (id) => {
    blockLines[id]!++;
    return true;
  });

  // Lines outside the blocks are never moved: the kept blocks' marks are copied as two stretches.
  const movedA = new Uint8Array(a.seq.length);
  const movedB = new Uint8Array(b.seq.length);
  if (head > 0) {
    movedA.set(kept.movedA.subarray(0, old[head - 1]!.toA));
    movedB.set(kept.movedB.subarray(0, old[head - 1]!.toB));
  }
  if (oldTail < old.length) {
    const { fromA, fromB } = old[oldTail]!;
    movedA.set(kept.movedA.subarray(fromA), fromA + shiftA);
    movedB.set(kept.movedB.subarray(fromB), fromB + shiftB);
  }
  return { moves: { movedA, movedB }, around, blockLines };
}

/**
 * The moved lines of `blocks`, from the last compare's where an edit cannot change them; also
 * what the next compare needs to do the same (null where the texts do not qualify).
 */
export async function findMoves(
  blocks: readonly LineRanges[],
  a: PreparedSide,
  b: PreparedSide,
  keys: readonly string[],
  kept: KeptMoves | null,
  slicer: Slicer,
): Promise<{ moves: Moves; kept: KeptMoves | null }> {
  const carried = kept && carryOver(kept, blocks, a, b, keys);
  let moves: Moves;
  let blockLines: Int32Array | null = null;
  if (carried) {
    moves = carried.moves;
    blockLines = carried.blockLines;
    await markMoves(carried.around, a, b, keys, moves, slicer);
  } else {
    moves = { movedA: new Uint8Array(a.range.to - a.range.from), movedB: new Uint8Array(b.range.to - b.range.from) };
    await markMoves(blocks, a, b, keys, moves, slicer);
    if (isPlain(a) && isPlain(b)) blockLines = countBlockLines(blocks, a, b, keys.length);
  }
  const next = blockLines && { ...moves, blocks, seqA: a.seq, seqB: b.seq, keys, blockLines };
  return { moves, kept: next };
}
