// Making hunks readable: coarse hunks of a cut-short run are diffed again, and pure insertions
// and deletions slide to the place where their edges fall on blank lines and shallow indentation.
import { lineDiff, type Hunk } from '../../../base/line-diff';
import { indentation, isBlankLine } from './keys';
import type { PreparedSide } from './line-index';

const MAX_SLIDE = 100;
const BOTH_LINES_SET = 10;

/** Re-diffs each hunk that has lines on both sides and at least two on one. */
export function refineHunks(hunks: readonly Hunk[], seqA: Uint32Array, seqB: Uint32Array): Hunk[] {
  const out: Hunk[] = [];
  for (const hunk of hunks) {
    const lengthA = hunk.toA - hunk.fromA;
    const lengthB = hunk.toB - hunk.fromB;
    if (lengthA === 0 || lengthB === 0 || Math.max(lengthA, lengthB) < 2) {
      out.push({ ...hunk });
      continue;
    }
    const budget = 4 * (lengthA + lengthB) + 10_000;
    const inner = lineDiff(seqA.subarray(hunk.fromA, hunk.toA), seqB.subarray(hunk.fromB, hunk.toB), budget);
    for (const part of inner)
      out.push({
        fromA: part.fromA + hunk.fromA,
        toA: part.toA + hunk.fromA,
        fromB: part.fromB + hunk.fromB,
        toB: part.toB + hunk.fromB,
      });
  }
  return out;
}

/** The text of a side's `seq` position. */
function seqLine(side: PreparedSide, position: number): string {
  return side.allLines[side.range.from + side.lines[position]!]!;
}

/**
 * Scores of the positions [from, to]: 10 when the lines before and at the position both exist
 * and hold text, plus the indentation of the first non-blank line at or after it.
 */
function edgeScores(side: PreparedSide, from: number, to: number): number[] {
  const length = side.seq.length;
  let nextIndent = 0;
  for (let p = to; p < length; p++) {
    const line = seqLine(side, p);
    if (!isBlankLine(line)) {
      nextIndent = indentation(line);
      break;
    }
  }
  const scores = new Array<number>(to - from + 1);
  for (let p = to; p >= from; p--) {
    const blank = p < length ? isBlankLine(seqLine(side, p)) : true;
    if (p < length && !blank) nextIndent = indentation(seqLine(side, p));
    const bothSet = p >= 1 && p < length && !blank && !isBlankLine(seqLine(side, p - 1));
    scores[p - from] = (bothSet ? BOTH_LINES_SET : 0) + nextIndent;
  }
  return scores;
}

/** Slides every pure insertion or deletion to its best equivalent place, then merges touching hunks. */
export function slideHunks(input: readonly Hunk[], a: PreparedSide, b: PreparedSide): Hunk[] {
  const hunks = input.map((h) => ({ ...h }));
  const lengthA = a.seq.length;
  const lengthB = b.seq.length;
  for (let i = 0; i < hunks.length; i++) {
    const hunk = hunks[i]!;
    const insertion = hunk.fromA === hunk.toA;
    if (insertion === (hunk.fromB === hunk.toB)) continue;
    const side = insertion ? b : a;
    const ids = side.seq;
    const start = insertion ? hunk.fromB : hunk.fromA;
    const end = insertion ? hunk.toB : hunk.toA;
    const previous = hunks[i - 1];
    const next = hunks[i + 1];
    const floorA = previous?.toA ?? 0;
    const floorB = previous?.toB ?? 0;
    const ceilA = next?.fromA ?? lengthA;
    const ceilB = next?.fromB ?? lengthB;
    let up = 0;
    while (
      up < MAX_SLIDE &&
      hunk.fromA - up - 1 >= floorA &&
      hunk.fromB - up - 1 >= floorB &&
      ids[start - up - 1] === ids[end - up - 1]
    )
      up++;
    let down = 0;
    while (
      down < MAX_SLIDE &&
      hunk.toA + down + 1 <= ceilA &&
      hunk.toB + down + 1 <= ceilB &&
      ids[start + down] === ids[end + down]
    )
      down++;
    if (up === 0 && down === 0) continue;
    const atStart = edgeScores(side, start - up, start + down);
    const atEnd = edgeScores(side, end - up, end + down);
    let best = -up;
    let bestScore = Infinity;
    for (let shift = -up; shift <= down; shift++) {
      const score = atStart[shift + up]! + atEnd[shift + up]!;
      if (score <= bestScore) {
        bestScore = score;
        best = shift;
      }
    }
    hunk.fromA += best;
    hunk.toA += best;
    hunk.fromB += best;
    hunk.toB += best;
  }
  const merged: Hunk[] = [];
  for (const hunk of hunks) {
    const last = merged[merged.length - 1];
    if (last && last.toA === hunk.fromA && last.toB === hunk.fromB) {
      last.toA = hunk.toA;
      last.toB = hunk.toB;
    } else merged.push(hunk);
  }
  return merged;
}
