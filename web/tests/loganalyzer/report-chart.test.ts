import { describe, expect, it } from 'vitest';
import type { LogTimeBucket } from '../../src/base/loganalyze/aggregate';
import { axisIndexes, bucketQuery, chartLayout, tooltipLeft } from '../../src/features/loganalyzer/report/chart';
import { Query } from '../../src/base/loganalyze/query';

const bucket = (start: number, counts: Partial<LogTimeBucket>): LogTimeBucket => ({
  start,
  total: 0,
  s2xx: 0,
  s3xx: 0,
  s4xx: 0,
  s5xx: 0,
  warn: 0,
  error: 0,
  ...counts,
});
const flat = (n: number) => Array.from({ length: n }, (_, i) => bucket(i * 60_000, { total: 1, s2xx: 1 }));

describe('timeline chart geometry', () => {
  it.each([
    // buckets, slot width, bar width: 20 % gap, at most 2 units, none at 4 units or less, at least 0.5
    [1, 1000, 998],
    [100, 10, 8],
    [200, 5, 4],
    [250, 4, 4],
    [1000, 1, 1],
    [4000, 0.25, 0.5],
  ])('%i buckets: slots %s wide, bars %s wide and centred', (n, slot, width) => {
    const { bars } = chartLayout(flat(n), true);
    expect(bars).toHaveLength(n);
    const last = bars[n - 1]!;
    expect(last.slotWidth).toBeCloseTo(slot, 9);
    expect(last.width).toBeCloseTo(width, 9);
    expect(last.x + last.width / 2).toBeCloseTo(last.slotX + slot / 2, 9);
    expect(last.slotX + slot).toBeCloseTo(1000, 6);
  });

  it('stacks the request series from the base line, scaled to the largest total', () => {
    const { bars, max, legend } = chartLayout(
      [bucket(0, { total: 10, s2xx: 5, s4xx: 2, s5xx: 1 }), bucket(60_000, { total: 5, s2xx: 5 })],
      true,
    );
    expect(max).toBe(10);
    const [first] = bars;
    expect(first!.segments.map((s) => [s.series, s.value])).toEqual([
      ['s2xx', 5],
      ['s4xx', 2],
      ['s5xx', 1],
      ['other', 2],
    ]);
    expect(first!.segments[0]!.y + first!.segments[0]!.height).toBeCloseTo(119.5, 9);
    expect(first!.segments.reduce((sum, s) => sum + s.height, 0)).toBeCloseTo(116, 9);
    expect(first!.segments[3]!.y).toBeCloseTo(3.5, 9);
    expect(legend).toEqual(['s2xx', 's3xx', 's4xx', 's5xx', 'other']);
  });

  it('stacks other, warnings and errors without requests, naming "other" only when present', () => {
    const levels = chartLayout([bucket(0, { total: 4, warn: 1, error: 3 })], false);
    expect(levels.legend).toEqual(['warn', 'error']);
    expect(levels.bars[0]!.segments.map((s) => s.series)).toEqual(['warn', 'error']);
    expect(chartLayout([bucket(0, { total: 5, warn: 1, error: 3 })], false).legend).toEqual(['other', 'warn', 'error']);
  });

  it('keeps an empty bucket without segments and a scale of at least 1', () => {
    const { bars, max } = chartLayout([bucket(0, {})], true);
    expect(max).toBe(1);
    expect(bars[0]!.segments).toEqual([]);
  });

  it('labels the first, middle and last buckets and clamps the tooltip', () => {
    expect([1, 2, 3, 7].map(axisIndexes)).toEqual([[0], [0, 1], [0, 1, 2], [0, 3, 6]]);
    expect(tooltipLeft(0, 1)).toBe(50);
    expect(tooltipLeft(0, 10)).toBe(5);
    expect(tooltipLeft(9, 10)).toBe(85);
  });
});

describe('filtering to a bucket', () => {
  const start = Date.parse('2026-10-07T18:00:00Z');
  it.each([
    ['', 'minute', 'time>=2026-10-07T18:00:00Z time<2026-10-07T18:01:00Z'],
    ['status=500', 'hour', 'status=500 time>=2026-10-07T18:00:00Z time<2026-10-07T19:00:00Z'],
    [
      'time>2026-01-01 path~"a b"  time<=2027-01-01 TIME>=2020-01-01 -time>2020-01-01',
      'day',
      'path~"a b" -time>2020-01-01 time>=2026-10-07T18:00:00Z time<2026-10-08T18:00:00Z',
    ],
  ] as const)('«%s» per %s', (query, unit, expected) => {
    expect(bucketQuery(query, start, unit)).toBe(expected);
  });

  it('replaces the time bounds when a bucket is clicked twice, and the query still parses', () => {
    const once = bucketQuery('status=4xx', start, 'minute');
    const twice = bucketQuery(once, start + 60_000, 'minute');
    expect(twice).toBe('status=4xx time>=2026-10-07T18:01:00Z time<2026-10-07T18:02:00Z');
    expect(() => Query.parse(twice)).not.toThrow();
  });
});
