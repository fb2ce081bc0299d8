// Spacers keep equal lines level: where a segment is taller on one side, the other side gets
// an empty block of the difference at the segment's end.
import type { Segment } from '../model/types';

export type Side = 'a' | 'b';

/** An empty block before `line` (0-based; the line count means after the last line). */
export interface Spacer {
  line: number;
  px: number;
}

export interface SideSpacers {
  a: Spacer[];
  b: Spacer[];
}

/** Height in pixels of the lines [from, to) of one side. */
export type BlockHeight = (from: number, to: number) => number;

const MIN_SPACER_PX = 0.5;
const FALLBACK_LINE_PX = 18;
/** Above this many segments, measuring every block costs more than wrapped lines gain. */
export const MAX_MEASURED_SEGMENTS = 20_000;

/**
 * Default line heights of both sides: each editor's own, else the other's, else 18 pixels.
 * Undefined or non-positive figures count as missing.
 */
export function lineHeights(a: number | undefined, b: number | undefined): { a: number; b: number } {
  const valid = (px: number | undefined) => (px !== undefined && Number.isFinite(px) && px > 0 ? px : undefined);
  const ownA = valid(a);
  const ownB = valid(b);
  const heightA = ownA ?? ownB ?? FALLBACK_LINE_PX;
  return { a: heightA, b: ownB ?? heightA };
}

/** Whether block heights are measured rather than counted in default lines. */
export function measuresBlocks(wraps: boolean, segments: number, documentsMatch: boolean): boolean {
  return wraps && segments <= MAX_MEASURED_SEGMENTS && documentsMatch;
}

/** Counted heights: line count × the side's line height. */
export const countedHeight =
  (linePx: number): BlockHeight =>
  (from, to) =>
    (to - from) * linePx;

function add(list: Spacer[], line: number, px: number): void {
  const last = list[list.length - 1];
  if (last && last.line === line) last.px += px;
  else list.push({ line, px });
}

/** The spacers of both sides for the segments that are drawn (folded ones skipped). */
export function computeSpacers(
  segments: readonly Segment[],
  heightA: BlockHeight,
  heightB: BlockHeight,
  isFolded: (index: number) => boolean = () => false,
): SideSpacers {
  const spacers: SideSpacers = { a: [], b: [] };
  segments.forEach((segment, index) => {
    if (isFolded(index)) return;
    const difference = heightA(segment.fromA, segment.toA) - heightB(segment.fromB, segment.toB);
    if (Math.abs(difference) < MIN_SPACER_PX) return;
    if (difference > 0) add(spacers.b, segment.toB, difference);
    else add(spacers.a, segment.toA, -difference);
  });
  return spacers;
}

/** Whether new spacers differ enough from the drawn ones to replace the widgets. */
export function spacersChanged(drawn: SideSpacers, next: SideSpacers): boolean {
  const differs = (x: readonly Spacer[], y: readonly Spacer[]) =>
    x.length !== y.length || x.some((spacer, i) => spacer.line !== y[i]!.line || Math.abs(spacer.px - y[i]!.px) >= 1);
  return differs(drawn.a, next.a) || differs(drawn.b, next.b);
}
