// Folded runs: with only differences shown, each run of equal (or ignored) lines is replaced on
// both sides by one line saying how many lines it hides.
import type { Segment } from '../model/types';

export interface FoldedRun {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
  /** The segments of the run, end exclusive. */
  segFrom: number;
  segTo: number;
}

const hidden = (segment: Segment) => segment.kind === 'equal' || segment.kind === 'ignored';

/** The runs of consecutive equal and ignored segments that have lines. */
export function foldedRuns(segments: readonly Segment[]): FoldedRun[] {
  const runs: FoldedRun[] = [];
  let i = 0;
  while (i < segments.length) {
    if (!hidden(segments[i]!)) {
      i++;
      continue;
    }
    const start = i;
    while (i < segments.length && hidden(segments[i]!)) i++;
    const first = segments[start]!;
    const last = segments[i - 1]!;
    const run = { fromA: first.fromA, toA: last.toA, fromB: first.fromB, toB: last.toB, segFrom: start, segTo: i };
    if (run.toA > run.fromA || run.toB > run.fromB) runs.push(run);
  }
  return runs;
}

/** The number a run's label shows: the larger of its two line counts. */
export const foldedCount = (run: FoldedRun) => Math.max(run.toA - run.fromA, run.toB - run.fromB);

/** Whether segment `index` lies in one of `runs`. */
export function foldedSegments(runs: readonly FoldedRun[]): (index: number) => boolean {
  const set = new Set<number>();
  for (const run of runs) for (let i = run.segFrom; i < run.segTo; i++) set.add(i);
  return (index) => set.has(index);
}
