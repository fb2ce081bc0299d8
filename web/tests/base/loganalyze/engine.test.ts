// What the front end's log engine does differently from the back end, and the report it builds.
import { describe, expect, it } from 'vitest';
import { compileCustom, LogPatternError, parseCustom } from '../../../src/base/loganalyze/custom';
import { numberText, parseJson } from '../../../src/base/loganalyze/json-line';
import { analyzeText, filterText } from '../../../src/base/loganalyze/run';

const clf = (minute: number, status: number, path: string, durationMs?: number) =>
  `10.0.0.${status % 7} - - [15/Jan/2024:10:${String(minute).padStart(2, '0')}:00 +0000] "GET ${path} HTTP/1.1" ${status} 10 "-" "ua"` +
  (durationMs === undefined ? '' : ` 1 "r" "b" ${durationMs}ms`);

/** The page engine's own message for a pattern it refuses. */
function engineMessage(pattern: string): string {
  try {
    new RegExp(pattern, 'u');
  } catch (e) {
    return (e as Error).message;
  }
  return '';
}

describe('front-end differences', () => {
  it('keeps a negative JSON "Duration" negative', () => {
    expect(parseJson('{"Duration": -1500000}')?.durationUs).toBe(-1500);
    expect(parseJson('{"duration": -5}')?.durationUs).toBeUndefined();
  });

  it('compiles «(?P<name>» patterns with the page engine', () => {
    const pattern = compileCustom('(?P<ip>\\S+) (?P<code>\\d+)');
    expect(parseCustom(pattern, '1.2.3.4:80 200')).toEqual({ client: '1.2.3.4', status: 200 });
    expect(parseCustom(pattern, 'nothing')).toBeUndefined();
  });

  it.each([
    ['(', engineMessage('(')],
    ['(\\S+)', 'the custom format has no named groups'],
    ['(?:x)(?<1a>y)', engineMessage('(?:x)(?<1a>y)')],
    ['  \t', 'the custom format has no pattern'],
  ])('refuses the pattern %j', (pattern, message) => {
    expect(message).not.toBe('');
    expect(() => compileCustom(pattern)).toThrow(LogPatternError);
    expect(() => compileCustom(pattern)).toThrow(new Error(message));
  });

  it('fills the request, level and dash rules of custom groups', () => {
    const pattern = compileCustom('^(?<time>\\S+) (?<level>\\w+) "(?<request>[^"]*)" (?<method>\\S+) (?<bytes>\\S+)');
    expect(parseCustom(pattern, '2024-01-15T10:00:00Z verbose "POST /x HTTP/1.1" - +12')).toEqual({
      timeMs: Date.UTC(2024, 0, 15, 10),
      level: 'VERBOSE',
      method: 'POST',
      path: '/x',
      bytes: 12,
    });
  });

  it('prints JSON numbers as the back end writes them', () => {
    expect([
      numberText(1, '1.0'),
      numberText(-0, '-0'),
      numberText(12, '12'),
      numberText(0.1),
      numberText(1e21),
    ]).toEqual(['1.0', '-0.0', '12', '0.1', '1e21']);
  });
});

describe('report', () => {
  it('of an empty source', () => {
    expect(JSON.stringify(analyzeText('', {}))).toBe(
      JSON.stringify({
        format: 'unknown',
        totalLines: 0,
        parsedLines: 0,
        unparsedLines: 0,
        requests: 0,
        bucket: 'minute',
        timeline: [],
        statusClasses: { c1xx: 0, c2xx: 0, c3xx: 0, c4xx: 0, c5xx: 0, other: 0 },
        statusCodes: [],
        methods: [],
        ips: [],
        paths: [],
        userAgents: [],
        bots: [],
        botRequests: 0,
        referrers: [],
        routers: [],
        backends: [],
        levels: [],
        errorMessages: [],
        uniqueIps: 0,
        uniqueIpsApprox: false,
        bytesTotal: 0,
        slowest: [],
        approximate: false,
      }),
    );
  });

  it('counts, orders and times the lines of a log', () => {
    const lines = [
      clf(0, 200, '/a?x=1', 5),
      clf(1, 404, '/b', 9),
      'junk',
      '',
      clf(2, 200, '/a#f', 9),
      clf(3, 500, '/c', 1),
    ];
    const report = analyzeText(lines.join('\n'), { topN: 0, slowest: 2 });
    expect(report).toMatchObject({
      format: 'traefik',
      totalLines: 6,
      parsedLines: 4,
      unparsedLines: 1,
      firstUnparsedLine: 3,
      requests: 4,
      timeStart: Date.UTC(2024, 0, 15, 10, 0),
      timeEnd: Date.UTC(2024, 0, 15, 10, 3),
      bucket: 'minute',
      statusClasses: { c1xx: 0, c2xx: 2, c3xx: 0, c4xx: 1, c5xx: 1, other: 0 },
      statusCodes: [
        { key: '200', count: 2, firstLine: 1 },
        { key: '404', count: 1, firstLine: 2 },
        { key: '500', count: 1, firstLine: 6 },
      ],
      paths: [{ key: '/a', count: 2, firstLine: 1 }],
      latency: { count: 4, minMs: 1, avgMs: 6, p50Ms: 5, p95Ms: 9, p99Ms: 9, maxMs: 9, approximate: false },
      slowest: [
        {
          line: 2,
          durationMs: 9,
          time: Date.UTC(2024, 0, 15, 10, 1),
          method: 'GET',
          path: '/b',
          status: 404,
          ip: '10.0.0.5',
        },
        {
          line: 5,
          durationMs: 9,
          time: Date.UTC(2024, 0, 15, 10, 2),
          method: 'GET',
          path: '/a#f',
          status: 200,
          ip: '10.0.0.4',
        },
      ],
    });
    expect(report.timeline.map((b) => [b.total, b.s2xx, b.s4xx, b.s5xx])).toEqual([
      [1, 1, 0, 0],
      [1, 0, 1, 0],
      [1, 1, 0, 0],
      [1, 0, 0, 1],
    ]);
  });

  it.each([
    [3 * 3_600_000, 'minute', 181],
    [3 * 3_600_000 + 1, 'hour', 4],
    [1999 * 86_400_000, 'day', 2000],
    [2000 * 86_400_000, 'day', 2],
  ])('chooses buckets by the span %d', (span, bucket, length) => {
    const start = Date.UTC(2020, 0, 1);
    const text = [start, start + span].map((t) => JSON.stringify({ ts: t, msg: 'x' })).join('\n');
    const report = analyzeText(text, {});
    expect(report.bucket).toBe(bucket);
    expect(report.timeline).toHaveLength(length);
  });
});

describe('filter', () => {
  it('builds rows with cut messages, text and the limit', () => {
    const long = 'é'.repeat(400);
    const { rows, summary } = filterText(['a', long, '  ', 'b'].join('\r\n'), {
      query: '-b',
      limit: 2,
      withText: true,
      format: 'unknown',
    });
    expect(rows).toEqual([
      { line: 1, message: 'a', text: 'a' },
      { line: 2, message: 'é'.repeat(300), text: long },
    ]);
    expect(summary).toEqual({ matched: 3, returned: 2, truncated: true, lines: 4 });
  });
});
