// The log engine cases shared with the back end: both engines must give the same answers.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parseClfLine, type Entry, type LogFormat } from '../../../src/base/loganalyze/formats';
import {
  canonicalLevel,
  isBot,
  normalizeMessage,
  parseDurationUs,
  stripQuery,
} from '../../../src/base/loganalyze/normalize';
import { makeParser, resolveFormat } from '../../../src/base/loganalyze/parser';
import { Query, QueryError } from '../../../src/base/loganalyze/query';
import { parseAny, parseSyslog } from '../../../src/base/loganalyze/time';

interface Cases {
  times: { text: string; ms: number | null; precision?: string }[];
  syslogTimes: { text: string; year: number; ms: number | null; consumed?: number }[];
  durations: { text: string; factor: number; us: number | null }[];
  levels: { text: string; level: string | null }[];
  templates: { message: string; template: string }[];
  stripQuery: { path: string; stripped: string }[];
  bots: { userAgent: string; bot: boolean }[];
  lines: {
    format: LogFormat;
    line: string;
    pattern?: string;
    year?: number;
    layout?: string;
    entry: Record<string, unknown> | null;
  }[];
  detection: { lines: string[]; format: LogFormat }[];
  queryErrors: { query: string; error: string }[];
  filters: { format: LogFormat; lines: string[]; cases: { query: string; matches: number[] }[] }[];
}

const cases = JSON.parse(
  readFileSync(resolve(__dirname, '../../../../core/tests/data/log_cases.json'), 'utf8'),
) as Cases;

/** The shared tables name the time "time"; everything else has the entry's own name. */
function tableEntry(e: Entry): Record<string, unknown> {
  const { timeMs, ...rest } = e;
  return timeMs === undefined ? rest : { time: timeMs, ...rest };
}

describe('log times', () => {
  it.each(cases.times)('parseAny($text)', ({ text, ms, precision }) => {
    expect(parseAny(text) ?? null).toEqual(ms === null ? null : { ms, precision });
  });
  it.each(cases.syslogTimes)('parseSyslog($text, $year)', ({ text, year, ms, consumed }) => {
    const read = parseSyslog(text, year);
    expect(read?.ms ?? null).toBe(ms);
    if (consumed !== undefined) expect(read?.consumed).toBe(consumed);
  });
});

describe('levels, durations, paths, bots and templates', () => {
  it.each(cases.durations)('parseDurationUs($text, $factor)', ({ text, factor, us }) => {
    expect(parseDurationUs(text, factor) ?? null).toBe(us);
  });
  it.each(cases.levels)('canonicalLevel($text)', ({ text, level }) => {
    expect(canonicalLevel(text) ?? null).toBe(level);
  });
  it.each(cases.stripQuery)('stripQuery($path)', ({ path, stripped }) => expect(stripQuery(path)).toBe(stripped));
  it.each(cases.bots)('isBot($userAgent)', ({ userAgent, bot }) => expect(isBot(userAgent)).toBe(bot));
  it.each(cases.templates)('normalizeMessage($message)', ({ message, template }) => {
    expect(normalizeMessage(message)).toBe(template);
  });
});

describe('line formats', () => {
  it.each(cases.lines)('$format: $line', ({ format, line, pattern, year, layout, entry }) => {
    const parsed = makeParser(format, pattern, year ?? 2024)(line);
    expect(parsed === undefined ? null : tableEntry(parsed)).toEqual(entry);
    if (layout !== undefined) expect(parseClfLine(line)?.layout).toBe(layout);
  });
  it.each(cases.detection)('detects $format', ({ lines, format }) => {
    expect(resolveFormat('auto', lines.join('\n'), 2024)).toBe(format);
  });
});

describe('filter queries', () => {
  it.each(cases.queryErrors)('$query fails', ({ query, error }) => {
    let thrown: unknown;
    try {
      Query.parse(query);
    } catch (e) {
      thrown = e;
    }
    expect(thrown).toBeInstanceOf(QueryError);
    expect((thrown as QueryError).message).toBe(error);
  });
  const matchCases = cases.filters.flatMap(({ format, lines, cases: qs }) =>
    qs.map(({ query, matches }) => ({ format, lines, query, matches })),
  );
  it.each(matchCases)('$format: «$query»', ({ format, lines, query, matches }) => {
    const parse = makeParser(format, undefined, 2024);
    const q = Query.parse(query);
    const hits = lines.flatMap((line, i) =>
      q.matches(i + 1, line, line.trim() === '' ? undefined : parse(line)) ? [i + 1] : [],
    );
    expect(hits).toEqual(matches);
  });
});
