import { describe, expect, it } from 'vitest';
import type { Segment, SegmentKind } from '../../src/features/compare/model/types';
import { frameBox, lineToRow, markBox, navModel, rowToLine } from '../../src/features/compare/view/navbar-model';

/** Segments from [kind, lines of a, lines of b] in order. */
function segments(...parts: Array<[SegmentKind, number, number]>): Segment[] {
  let a = 0;
  let b = 0;
  return parts.map(([kind, linesA, linesB]) => {
    const segment = { kind, fromA: a, toA: a + linesA, fromB: b, toB: b + linesB };
    a += linesA;
    b += linesB;
    return segment;
  });
}

// 3 equal, 2 removed + 1 added, 4 changed on a against 2 on b, 1 equal.
const SEGMENTS = segments(['equal', 3, 3], ['removed', 2, 0], ['added', 0, 1], ['changed', 4, 2], ['equal', 1, 1]);

describe('navigation bar model', () => {
  it('gives each segment the rows of its longer side and marks differences by the side that has lines', () => {
    const model = navModel(SEGMENTS);
    expect(model.rows).toBe(3 + 2 + 1 + 4 + 1);
    expect(model.segmentRows).toEqual([0, 3, 5, 6, 10]);
    expect(model.marks).toEqual([
      { row: 3, rows: 2, kind: 'removed', side: 'a' },
      { row: 5, rows: 1, kind: 'added', side: 'b' },
      { row: 6, rows: 4, kind: 'changed', side: 'both' },
    ]);
  });

  it('merges adjacent marks of the same kind and side only', () => {
    const model = navModel(
      segments(['added', 0, 2], ['added', 0, 1], ['moved', 1, 0], ['moved', 0, 1], ['equal', 1, 1], ['added', 0, 1]),
    );
    expect(model.marks).toEqual([
      { row: 0, rows: 3, kind: 'added', side: 'b' },
      { row: 3, rows: 1, kind: 'moved', side: 'a' },
      { row: 4, rows: 1, kind: 'moved', side: 'b' },
      { row: 6, rows: 1, kind: 'added', side: 'b' },
    ]);
  });

  it('has at least one row', () => {
    expect(navModel([]).rows).toBe(1);
    expect(navModel(segments(['equal', 0, 0])).rows).toBe(1);
  });

  it('draws marks in proportion to the bar, at least 2 pixels high, and the frame at least 4', () => {
    const model = navModel(segments(['equal', 995, 995], ['added', 0, 5], ['changed', 1, 1], ['equal', 999, 999]));
    const [added, changed] = model.marks;
    // 2,000 rows in 1,000 pixels: half a pixel per row.
    expect(markBox(model, added!, 1000)).toEqual({ top: 497.5, height: 2.5 });
    expect(markBox(model, changed!, 1000)).toEqual({ top: 500, height: 2 });
    expect(frameBox(model, 0, 40, 1000)).toEqual({ top: 0, height: 20 });
    expect(frameBox(model, 100, 102, 1000)).toEqual({ top: 50, height: 4 });
  });

  it.each([
    // [row, side, line]
    [0, 'a', 0],
    [2, 'b', 2],
    [4, 'a', 4], // second removed line
    [4, 'b', 3], // b has no lines there: its next line
    [5, 'a', 5],
    [5, 'b', 3], // the added line
    [7, 'a', 6], // changed: same offset
    [9, 'b', 5], // changed: clipped to b's last line of the segment
    [10, 'a', 9],
    [99, 'a', 9], // past the end: the last row
    [-3, 'b', 0],
  ] as const)('maps row %i on side %s to line %i', (row, side, line) => {
    expect(rowToLine(navModel(SEGMENTS), SEGMENTS, side, row)).toBe(line);
  });

  it.each([
    [0, 'a', 0],
    [4, 'a', 4],
    [3, 'b', 5],
    [5, 'b', 7],
    [9, 'a', 10],
  ] as const)('maps line %i of side %s to row %i', (line, side, row) => {
    expect(lineToRow(navModel(SEGMENTS), SEGMENTS, side, line)).toBe(row);
  });
});
