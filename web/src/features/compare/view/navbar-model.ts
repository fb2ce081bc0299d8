// The navigation bar's model: every segment takes as many rows as its longer side, and each
// difference segment becomes a mark over its rows, on the side that has its lines.
import type { Segment, SegmentKind } from '../model/types';
import type { Side } from './spacers';

export type MarkSide = Side | 'both';

export interface NavMark {
  row: number;
  rows: number;
  kind: SegmentKind;
  side: MarkSide;
}

export interface NavModel {
  rows: number;
  /** The first row of each segment. */
  segmentRows: number[];
  marks: NavMark[];
}

const MIN_MARK_PX = 2;
const MIN_FRAME_PX = 4;

export function navModel(segments: readonly Segment[]): NavModel {
  const segmentRows: number[] = [];
  const marks: NavMark[] = [];
  let row = 0;
  for (const segment of segments) {
    segmentRows.push(row);
    const linesA = segment.toA - segment.fromA;
    const linesB = segment.toB - segment.fromB;
    const rows = Math.max(linesA, linesB);
    if (segment.kind !== 'equal' && segment.kind !== 'ignored' && rows > 0) {
      const side: MarkSide = segment.kind === 'changed' ? 'both' : linesA > 0 ? 'a' : 'b';
      const previous = marks[marks.length - 1];
      if (previous && previous.kind === segment.kind && previous.side === side && previous.row + previous.rows === row)
        previous.rows += rows;
      else marks.push({ row, rows, kind: segment.kind, side });
    }
    row += rows;
  }
  return { rows: Math.max(1, row), segmentRows, marks };
}

/** A mark's top and height in a bar `height` pixels high. */
export function markBox(model: NavModel, mark: NavMark, height: number): { top: number; height: number } {
  const rowPx = height / model.rows;
  return { top: mark.row * rowPx, height: Math.max(MIN_MARK_PX, mark.rows * rowPx) };
}

/** The frame over the rows [fromRow, toRow) in a bar `height` pixels high. */
export function frameBox(model: NavModel, fromRow: number, toRow: number, height: number) {
  const rowPx = height / model.rows;
  return { top: fromRow * rowPx, height: Math.max(MIN_FRAME_PX, (toRow - fromRow) * rowPx) };
}

/** The segment that holds a row. */
function segmentAt(model: NavModel, row: number): number {
  let lo = 0;
  let hi = model.segmentRows.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (model.segmentRows[mid]! <= row) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The 0-based line of `side` a row shows: the segment's line at the same offset, clipped to its last line. */
export function rowToLine(model: NavModel, segments: readonly Segment[], side: Side, row: number): number {
  if (segments.length === 0) return 0;
  const r = Math.max(0, Math.min(Math.floor(row), model.rows - 1));
  const index = segmentAt(model, r);
  const segment = segments[index]!;
  const from = side === 'a' ? segment.fromA : segment.fromB;
  const to = side === 'a' ? segment.toA : segment.toB;
  const offset = r - model.segmentRows[index]!;
  return to > from ? from + Math.min(offset, to - from - 1) : from;
}

/** The row of a 0-based line of `side`. */
export function lineToRow(model: NavModel, segments: readonly Segment[], side: Side, line: number): number {
  for (let i = 0; i < segments.length; i++) {
    const segment = segments[i]!;
    const from = side === 'a' ? segment.fromA : segment.fromB;
    const to = side === 'a' ? segment.toA : segment.toB;
    if (line < to || i === segments.length - 1)
      return model.segmentRows[i]! + Math.max(0, Math.min(line - from, to - from));
  }
  return 0;
}
