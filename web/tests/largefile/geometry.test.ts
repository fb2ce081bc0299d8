import { describe, expect, it } from 'vitest';
import {
  clampTop,
  MAX_SCROLL_HEIGHT,
  rowsOf,
  scrollGeometry,
  scrollTopFor,
  topFor,
} from '../../src/features/largefile/geometry';
import { formatSize } from '../../src/features/largefile/format';

const ROW = 18;
const VIEWPORT = 720;

function layout(lines: number, done = true) {
  const rows = rowsOf({ lines, done }, VIEWPORT, ROW);
  return { rows, geometry: scrollGeometry(rows, VIEWPORT, ROW) };
}

describe('paged viewer geometry', () => {
  it('maps rows to pixels one to one while the content fits under the cap', () => {
    const { rows, geometry } = layout(1000);
    expect(geometry).toEqual({ height: 18_000, range: 18_000 - VIEWPORT, proportional: false });
    expect(scrollTopFor(500, rows, geometry, ROW)).toBe(9000);
    expect(topFor(9000, rows, geometry, ROW)).toBe(500);
    expect(topFor(1e9, rows, geometry, ROW)).toBe(rows.maxTop);
  });

  it('maps the scroll range proportionally onto all rows beyond 8,000,000 px', () => {
    const { rows, geometry } = layout(10_000_001);
    expect(rows.rowCount).toBe(10_000_001);
    expect(geometry.height).toBe(MAX_SCROLL_HEIGHT);
    expect(geometry.proportional).toBe(true);
    expect(scrollTopFor(rows.maxTop, rows, geometry, ROW)).toBe(geometry.range);
    expect(topFor(geometry.range, rows, geometry, ROW)).toBe(rows.maxTop);
    expect(topFor(geometry.range / 2, rows, geometry, ROW)).toBeCloseTo(rows.maxTop / 2, 6);
    const top = 9_000_000 - 1;
    expect(topFor(scrollTopFor(top, rows, geometry, ROW), rows, geometry, ROW)).toBeCloseTo(top, 3);
    // The last row is reachable: the bottom of the range shows it.
    expect(rows.maxTop + rows.visibleRows).toBe(rows.rowCount);
  });

  it('counts the unfinished last line only once indexing is done, and never less than one row', () => {
    expect(rowsOf({ lines: 5, done: false }, VIEWPORT, ROW).readable).toBe(4);
    expect(rowsOf({ lines: 5, done: true }, VIEWPORT, ROW).readable).toBe(5);
    const empty = rowsOf({ lines: 1, done: false }, VIEWPORT, ROW);
    expect([empty.readable, empty.rowCount, empty.maxTop]).toEqual([0, 1, 0]);
    expect(clampTop(Number.NaN, empty)).toBe(0);
  });
});

describe('formatSize', () => {
  const t = (key: string, values?: Record<string, unknown>) =>
    `${key}|${String(values?.value)}${values?.count !== undefined ? `|${String(values.count)}` : ''}`;
  it.each([
    [1, 'size.bytes|1|1'],
    [1023, 'size.bytes|1,023|1023'],
    [1024, 'size.kb|1.0'],
    [10 * 1024, 'size.kb|10'],
    [70 * 1_048_576, 'size.mb|70'],
    [1_073_741_824 + 107_374_183, 'size.gb|1.1'],
  ])('%d bytes', (bytes, want) => {
    expect(formatSize(bytes, t, 'en')).toBe(want);
  });
});
