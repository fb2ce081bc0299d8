import { describe, expect, it } from 'vitest';
import {
  bucketLabel,
  formatBytes,
  formatCount,
  formatDuration,
  formatPercent,
  formatRange,
  formatTime,
  reportFigures,
  rowTime,
  sameDay,
} from '../../src/features/loganalyzer/report/format';
import { analyze } from './report-texts';

const at = (iso: string) => Date.parse(iso);

describe('report formats', () => {
  it.each([
    [0.25, '250 µs'],
    [0.0004, '0 µs'],
    [0, '0 ms'],
    [1, '1 ms'],
    [1.5, '1.5 ms'],
    [2.04, '2 ms'],
    [99.94, '99.9 ms'],
    [250, '250 ms'],
    [999.4, '999 ms'],
    [1000, '1.00 s'],
    [1500, '1.50 s'],
    [9999, '10.00 s'],
    [10000, '10.0 s'],
    [12345, '12.3 s'],
  ])('duration %s ms is «%s»', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [120 * 1048576, '120 MB'],
    [2 ** 40, '1.0 TB'],
    [2000 * 2 ** 40, '2000 TB'],
  ])('bytes %s are «%s»', (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it.each([
    [0, '0.0%'],
    [0.0005, '0.05%'],
    [0.00099, '0.10%'],
    [0.001, '0.1%'],
    [0.125, '12.5%'],
    [1, '100.0%'],
  ])('rate %s is «%s»', (rate, text) => expect(formatPercent(rate)).toBe(text));

  it('writes times, ranges and bucket labels in UTC', () => {
    expect(formatTime(0)).toBe('1970-01-01 00:00:00');
    expect(formatTime(at('2026-10-07T18:05:09.999Z'))).toBe('2026-10-07 18:05:09');
    // Times before 1970 and in early years keep the calendar and four-digit years.
    expect(formatTime(at('0099-03-01T00:00:00Z'))).toBe('0099-03-01 00:00:00');
    expect(formatTime(-1)).toBe('1969-12-31 23:59:59');
    expect(formatRange(at('2026-10-07T18:00:30Z'), at('2026-10-07T19:30:59Z'))).toBe('2026-10-07 18:00–19:30');
    expect(formatRange(at('2026-10-07T23:00:00Z'), at('2026-10-08T01:15:00Z'))).toBe(
      '2026-10-07 23:00 – 2026-10-08 01:15',
    );
    expect(bucketLabel(at('2026-10-07T00:00:00Z'), 'day')).toBe('2026-10-07');
    expect(bucketLabel(at('2026-10-07T18:00:00Z'), 'hour')).toBe('2026-10-07 18:00');
    expect(bucketLabel(at('2026-10-07T18:07:00Z'), 'minute')).toBe('2026-10-07 18:07');
  });

  it('shows row times as the time of day only when the report spans one day', () => {
    const oneDay = analyze('2026-10-07 18:00:00 INFO a\n2026-10-07 23:59:59 ERROR b', 'app');
    const twoDays = analyze('2026-10-07 18:00:00 INFO a\n2026-10-08 00:00:00 ERROR b', 'app');
    expect([sameDay(oneDay), sameDay(twoDays), sameDay(null)]).toEqual([true, false, false]);
    expect(rowTime(at('2026-10-07T18:00:01Z'), sameDay(oneDay))).toBe('18:00:01');
    expect(rowTime(at('2026-10-07T18:00:01Z'), sameDay(twoDays))).toBe('2026-10-07 18:00:01');
  });

  it('groups counts by the locale', () => {
    expect(formatCount(1234567, 'en')).toBe('1,234,567');
    expect(formatCount(1234567, 'de')).toBe('1.234.567');
    expect(formatCount(12, 'not a locale!')).toBe('12');
  });
});

describe('report figures', () => {
  it('takes error rates over all six status classes and counts errors and warnings by level', () => {
    const requests = analyze(
      [
        '1.1.1.1 - - [07/Oct/2026:18:00:00 +0000] "GET / HTTP/1.1" 200 1 "-" "x"',
        '1.1.1.1 - - [07/Oct/2026:18:00:01 +0000] "GET / HTTP/1.1" 404 1 "-" "x"',
        '1.1.1.1 - - [07/Oct/2026:18:00:02 +0000] "GET / HTTP/1.1" 503 1 "-" "x"',
        '1.1.1.1 - - [07/Oct/2026:18:00:03 +0000] "GET / HTTP/1.1" 101 1 "-" "x"',
      ].join('\n'),
    );
    expect(reportFigures(requests)).toMatchObject({ withRequests: true, total: 4, rate4xx: 0.25, rate5xx: 0.25 });
    const levels = analyze(
      ['ERROR', 'CRITICAL', 'FATAL', 'WARN', 'WARN', 'INFO']
        .map((level, i) => `2026-10-07 18:00:0${i} ${level} something`)
        .join('\n'),
      'app',
    );
    expect(reportFigures(levels)).toMatchObject({
      withRequests: false,
      total: 6,
      rate4xx: 0,
      rate5xx: 0,
      errors: 3,
      warnings: 2,
    });
  });
});
