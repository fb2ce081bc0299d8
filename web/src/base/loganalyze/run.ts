// Analysis and filter runs over a whole text held in memory.
import { Aggregator, type LogReport } from './aggregate';
import { LogInputError } from './errors';
import { LOG_FORMATS, type Entry, type LogFormat } from './formats';
import { makeParser, resolveFormat, type LineParser } from './parser';
import { Query } from './query';
import { thisYear } from './time';

type Json = unknown;
type Options = Readonly<Record<string, Json>>;

export interface LogRow {
  line: number;
  time?: number;
  ip?: string;
  method?: string;
  path?: string;
  status?: number;
  durationMs?: number;
  level?: string;
  message?: string;
  text?: string;
}

export interface LogFilterSummary {
  matched: number;
  returned: number;
  truncated: boolean;
  lines: number;
}

export interface LogFilterResult {
  rows: LogRow[];
  summary: LogFilterSummary;
}

const DEFAULT_ROW_LIMIT = 100_000;
const ROW_TEXT_BUDGET = 67_108_864;
const MESSAGE_CHARS = 300;

function option<T>(options: Options, key: string, type: 'string' | 'number' | 'boolean'): T | undefined {
  const v = options[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== type || (type === 'number' && !Number.isInteger(v))) {
    throw new LogInputError(
      `invalid type: ${JSON.stringify(v)}, expected ${type === 'number' ? 'an integer' : `a ${type}`} for \`${key}\``,
    );
  }
  return v as T;
}

function formatOption(options: Options): LogFormat {
  const name = option<string>(options, 'format', 'string') ?? 'auto';
  if (!(LOG_FORMATS as readonly string[]).includes(name)) {
    const list = LOG_FORMATS.map((n) => `\`${n}\``).join(', ');
    throw new LogInputError(`unknown variant \`${name}\`, expected one of ${list}`);
  }
  return name as LogFormat;
}

interface Prepared {
  format: LogFormat;
  parse: LineParser;
}

function prepare(text: string, options: Options): Prepared {
  const year = option<number>(options, 'defaultYear', 'number') ?? thisYear();
  const format = resolveFormat(formatOption(options), text, year);
  return { format, parse: makeParser(format, option<string>(options, 'customPattern', 'string'), year) };
}

/** Calls `each` for every line with its 1-based number: a trailing carriage return is dropped
 * and an empty remainder after the last line feed is no line. */
export function forEachLine(text: string, each: (n: number, line: string) => void): number {
  const body = text.startsWith('\ufeff') ? text.slice(1) : text;
  let n = 0;
  let start = 0;
  while (start < body.length) {
    const nl = body.indexOf('\n', start);
    const end = nl < 0 ? body.length : nl;
    const line = body.slice(start, end);
    each(++n, line.endsWith('\r') ? line.slice(0, -1) : line);
    start = end + 1;
  }
  return n;
}

const isBlank = (line: string) => /^\p{White_Space}*$/u.test(line);

/** The first `max` Unicode scalar values of a text. */
function cut(text: string, max: number): string {
  if (text.length <= max) return text;
  let chars = 0;
  let i = 0;
  while (i < text.length && chars < max) {
    const cp = text.codePointAt(i)!;
    i += cp > 0xffff ? 2 : 1;
    chars++;
  }
  return text.slice(0, i);
}

export function analyzeText(text: string, options: Options): LogReport {
  const { format, parse } = prepare(text, options);
  const topN = option<number>(options, 'topN', 'number') ?? 20;
  const aggregator = new Aggregator({
    topN: Math.min(Math.max(topN, 1), 1000),
    slowest: Math.min(option<number>(options, 'slowest', 'number') ?? 20, 1000),
    pathWithQuery: option<boolean>(options, 'pathWithQuery', 'boolean') ?? false,
  });
  forEachLine(text, (n, line) => {
    if (isBlank(line)) return aggregator.blank();
    const entry = parse(line);
    if (entry) aggregator.add(entry, n);
    else aggregator.unparsed(n);
  });
  return aggregator.report(format);
}

function rowOf(n: number, line: string, entry: Entry | undefined, withText: boolean): LogRow {
  const row: LogRow = { line: n };
  if (entry) {
    if (entry.timeMs !== undefined) row.time = entry.timeMs;
    if (entry.client !== undefined) row.ip = entry.client;
    if (entry.method !== undefined) row.method = entry.method;
    if (entry.path !== undefined) row.path = entry.path;
    if (entry.status !== undefined) row.status = entry.status;
    if (entry.durationUs !== undefined) row.durationMs = entry.durationUs / 1000;
    if (entry.level !== undefined) row.level = entry.level;
    if (entry.message !== undefined) row.message = cut(entry.message, MESSAGE_CHARS);
  } else {
    row.message = cut(line, MESSAGE_CHARS);
  }
  if (withText) row.text = line;
  return row;
}

export function filterText(text: string, options: Options): LogFilterResult {
  const query = Query.parse(option<string>(options, 'query', 'string') ?? '');
  const { parse } = prepare(text, options);
  const limit = option<number>(options, 'limit', 'number') ?? DEFAULT_ROW_LIMIT;
  const withText = option<boolean>(options, 'withText', 'boolean') ?? false;
  const encoder = new TextEncoder();
  const rows: LogRow[] = [];
  let matched = 0;
  let textBytes = 0;
  let full = false;
  const lines = forEachLine(text, (n, line) => {
    const entry = isBlank(line) ? undefined : parse(line);
    if (!query.matches(n, line, entry)) return;
    matched++;
    if (full || rows.length >= limit) return;
    const size = withText ? encoder.encode(line).length : 0;
    if (textBytes + size > ROW_TEXT_BUDGET) {
      full = true;
      return;
    }
    textBytes += size;
    rows.push(rowOf(n, line, entry, withText));
  });
  return { rows, summary: { matched, returned: rows.length, truncated: rows.length < matched, lines } };
}
