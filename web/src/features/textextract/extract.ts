// Pure text work behind Filter & Extract: filtering, decorating, split/join, natural sort and
// pulling URLs, e-mail addresses, IP addresses, duplicate counts and word frequencies.

export type FilterMode = 'keep' | 'remove' | 'extractMatches';

export interface FilterOptions {
  pattern: string;
  regex: boolean;
  caseSensitive: boolean;
  mode: FilterMode;
  unique: boolean;
}

export type FilterResult =
  { ok: true; outputLines: string[]; matchedCount: number; totalCount: number } | { ok: false; error: string };

export function filterLines(lines: readonly string[], options: FilterOptions): FilterResult {
  const totalCount = lines.length;
  if (options.pattern === '') return { ok: true, outputLines: [...lines], matchedCount: 0, totalCount };
  let regex: RegExp | null = null;
  if (options.regex) {
    try {
      regex = new RegExp(options.pattern, options.caseSensitive ? 'gu' : 'giu');
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  }
  const needle = options.caseSensitive ? options.pattern : options.pattern.toLowerCase();
  const fold = (line: string) => (options.caseSensitive ? line : line.toLowerCase());
  let matchedCount = 0;
  const outputLines: string[] = [];
  if (options.mode === 'extractMatches') {
    const seen = new Set<string>();
    const emit = (value: string) => {
      matchedCount++;
      if (options.unique) {
        if (seen.has(value)) return;
        seen.add(value);
      }
      outputLines.push(value);
    };
    for (const line of lines) {
      if (regex) {
        regex.lastIndex = 0;
        for (;;) {
          const match = regex.exec(line);
          if (!match) break;
          emit(match.length > 1 ? (match[1] ?? '') : match[0]);
          if (match[0] === '') {
            regex.lastIndex = match.index + 1;
            if (regex.lastIndex > line.length) break;
          }
        }
      } else {
        const haystack = fold(line);
        const step = Math.max(1, needle.length);
        for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + step)) {
          emit(line.slice(at, at + needle.length));
        }
      }
    }
    return { ok: true, outputLines, matchedCount, totalCount };
  }
  for (const line of lines) {
    let matches: boolean;
    if (regex) {
      regex.lastIndex = 0;
      matches = regex.test(line);
    } else {
      matches = fold(line).includes(needle);
    }
    if (matches) matchedCount++;
    if (matches === (options.mode === 'keep')) outputLines.push(line);
  }
  return { ok: true, outputLines, matchedCount, totalCount };
}

export interface DecorateOptions {
  prefix: string;
  suffix: string;
  addNumbers: boolean;
  startAt: number;
  step: number;
  padWidth: number;
  numberSep: string;
  skipEmpty: boolean;
}

const truncated = (value: number, fallback: number) => (Number.isFinite(value) ? Math.trunc(value) : fallback);

export function decorateLines(lines: readonly string[], options: DecorateOptions): string[] {
  let counter = truncated(options.startAt, 1);
  const step = truncated(options.step, 1) || 1;
  const pad = Math.min(12, Math.max(0, truncated(options.padWidth, 0)));
  return lines.map((line) => {
    if (options.skipEmpty && line.trim() === '') return line;
    let number = '';
    if (options.addNumbers) {
      const digits = String(Math.abs(counter)).padStart(pad, '0');
      number = (counter < 0 ? '-' : '') + digits + options.numberSep;
      counter += step;
    }
    return `${number}${options.prefix}${line}${options.suffix}`;
  });
}

export type SplitJoinMode = 'join' | 'split';
export type ItemQuote = '' | "'" | '"';

export interface SplitJoinOptions {
  mode: SplitJoinMode;
  delimiter: string;
  quote: ItemQuote;
  trimItems: boolean;
  skipEmpty: boolean;
}

/** "\t" and "\n" typed as a backslash and a letter stand for a tab and a line break. */
export function unescapeDelimiter(delimiter: string): string {
  return delimiter.replace(/\\([tn])/g, (_, letter: string) => (letter === 't' ? '\t' : '\n'));
}

/** The result lines; a join gives one line unless the delimiter holds line breaks. */
export function splitJoinLines(lines: readonly string[], options: SplitJoinOptions): string[] {
  const delimiter = unescapeDelimiter(options.delimiter);
  if (options.mode === 'join') {
    let items = options.trimItems ? lines.map((line) => line.trim()) : [...lines];
    if (options.skipEmpty) items = items.filter((item) => item !== '');
    return items
      .map((item) => `${options.quote}${item}${options.quote}`)
      .join(delimiter)
      .split('\n');
  }
  const text = lines.join('\n');
  if (delimiter === '') return text.split('\n');
  let items = text.split(delimiter);
  if (options.trimItems) items = items.map((item) => item.trim());
  const quote = options.quote;
  if (quote) {
    items = items.map((item) =>
      item.length >= 2 && item.startsWith(quote) && item.endsWith(quote) ? item.slice(1, -1) : item,
    );
  }
  if (options.skipEmpty) items = items.filter((item) => item !== '');
  return items.join('\n').split('\n');
}

/** The UI language as a collator locale; undefined means the system default. */
export function collatorLocale(uiLocale: string): string | undefined {
  return uiLocale === '' || uiLocale === 'auto' || uiLocale === 'invariant' ? undefined : uiLocale;
}

export function naturalSort(lines: readonly string[], uiLocale: string): string[] {
  const collator = new Intl.Collator(collatorLocale(uiLocale), { numeric: true, sensitivity: 'base' });
  return [...lines].sort(collator.compare);
}

const URL_PATTERN = /\b(?:https?|ftp):\/\/[^\s<>"'`]*/gi;
const URL_TRAILING = new Set(['.', ',', ';', ':', '!', '?', "'", '"', ']', ')', '}', '>']);

function count(text: string, char: string): number {
  let n = 0;
  for (const c of text) if (c === char) n++;
  return n;
}

function trimUrl(url: string): string {
  let result = url;
  while (result.length > 0 && URL_TRAILING.has(result[result.length - 1]!)) {
    if (result.endsWith(')') && count(result, '(') >= count(result, ')')) break;
    result = result.slice(0, -1);
  }
  return result;
}

function unique(values: Iterable<string>): string[] {
  return [...new Set(values)];
}

export function extractUrls(text: string): string[] {
  return unique(Array.from(text.matchAll(URL_PATTERN), (match) => trimUrl(match[0])).filter((url) => url.length > 8));
}

const EMAIL_PATTERN = /\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b/g;

export function extractEmails(text: string): string[] {
  return unique(Array.from(text.matchAll(EMAIL_PATTERN), (match) => match[0]));
}

const IPV4_PATTERN = /\b(?:\d{1,3}\.){3}\d{1,3}\b/g;
const IPV6_PATTERN =
  /(?<![A-Fa-f0-9:])(?:(?:[A-Fa-f0-9]{1,4}:){7}[A-Fa-f0-9]{1,4}|(?:[A-Fa-f0-9]{1,4}:){1,7}:|:(?::[A-Fa-f0-9]{1,4}){1,7}|(?:[A-Fa-f0-9]{1,4}:){1,6}:[A-Fa-f0-9]{1,4})(?![A-Fa-f0-9:])/g;

export function extractIps(text: string): string[] {
  const v4 = Array.from(text.matchAll(IPV4_PATTERN), (match) => match[0]).filter((ip) =>
    ip.split('.').every((part) => Number(part) <= 255),
  );
  const v6 = Array.from(text.matchAll(IPV6_PATTERN), (match) => match[0]).filter((ip) => ip.includes(':'));
  return unique([...v4, ...v6]);
}

export interface CountRow {
  value: string;
  count: number;
}

function countRows(values: Iterable<string>, compare: (a: string, b: string) => number): CountRow[] {
  const counts = new Map<string, number>();
  for (const value of values) counts.set(value, (counts.get(value) ?? 0) + 1);
  return Array.from(counts, ([value, n]) => ({ value, count: n })).sort(
    (a, b) => b.count - a.count || compare(a.value, b.value),
  );
}

/** Distinct lines with their counts, most frequent first: "count<TAB>line" rows. */
export function countDuplicateLines(lines: readonly string[], uiLocale: string): CountRow[] {
  const collator = new Intl.Collator(collatorLocale(uiLocale));
  return countRows(lines, collator.compare);
}

export const MAX_WORD_ROWS = 500;
const WORD_PATTERN = /[\p{L}][\p{L}\p{N}_'-]*/gu;

export interface WordFrequency {
  rows: Array<CountRow & { percent: string }>;
  totalWords: number;
  uniqueWords: number;
}

export function percentText(part: number, total: number): string {
  return String(Math.round((part / total) * 100 * 100) / 100);
}

export function wordFrequency(text: string, uiLocale: string): WordFrequency {
  const locale = collatorLocale(uiLocale);
  // Counted as written first, so that each distinct spelling is lower-cased once.
  const raw = new Map<string, number>();
  let total = 0;
  for (const match of text.matchAll(WORD_PATTERN)) {
    raw.set(match[0], (raw.get(match[0]) ?? 0) + 1);
    total++;
  }
  const counts = new Map<string, number>();
  for (const [word, n] of raw) {
    const lower = word.toLocaleLowerCase(locale);
    counts.set(lower, (counts.get(lower) ?? 0) + n);
  }
  const collator = new Intl.Collator(locale);
  const all = Array.from(counts, ([value, count]) => ({ value, count })).sort(
    (a, b) => b.count - a.count || collator.compare(a.value, b.value),
  );
  const rows = all.slice(0, MAX_WORD_ROWS).map((row) => ({ ...row, percent: percentText(row.count, total) }));
  return { rows, totalWords: total, uniqueWords: all.length };
}
