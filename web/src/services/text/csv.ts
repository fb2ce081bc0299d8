// Delimited text: guessing the delimiter, reading rows and writing them back. Shared by the
// table view and the Markdown table conversion.

export const CSV_MAX_CHARS = 2_000_000;
export const CSV_MAX_ROWS = 50_000;
export const DELIMITERS = [',', '\t', ';', '|'] as const;
export type Delimiter = (typeof DELIMITERS)[number];

const SAMPLE_CHARS = 16_384;
const SAMPLE_LINES = 20;
const QUOTE = 34;
const CR = 13;
const LF = 10;

export interface CsvParse {
  rows: string[][];
  /** The largest row length. */
  columnCount: number;
  truncated: boolean;
}

/** How often the delimiter occurs outside double quotes. */
export function countOutsideQuotes(line: string, delimiter: string): number {
  let count = 0;
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') {
      if (quoted && line[i + 1] === '"') i++;
      else quoted = !quoted;
    } else if (!quoted && c === delimiter) count++;
  }
  return count;
}

/** The delimiter whose counts agree best over the first non-blank lines; "," when none occurs. */
export function detectDelimiter(text: string): Delimiter {
  const lines = text
    .slice(0, SAMPLE_CHARS)
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .slice(0, SAMPLE_LINES);
  if (lines.length === 0) return ',';
  let best: Delimiter = ',';
  let bestScore = -Infinity;
  for (const candidate of DELIMITERS) {
    const counts = lines.map((line) => countOutsideQuotes(line, candidate));
    const sum = counts.reduce((total, n) => total + n, 0);
    if (sum === 0) continue;
    const first = counts[0]!;
    const agreeing = first > 0 ? counts.filter((n) => n === first).length : 0;
    const score = 10 * agreeing + sum / lines.length;
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

/** Reads rows of fields; quotes open a field only at its start, and a doubled quote is one quote. */
export function parseCsv(text: string, delimiter: string): CsvParse {
  if (text.length === 0) return { rows: [], columnCount: 0, truncated: false };
  const cut = text.length > CSV_MAX_CHARS;
  const source = cut ? text.slice(0, CSV_MAX_CHARS) : text;
  const n = source.length;
  const delim = delimiter.charCodeAt(0);
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let started = false;
  let full = false;
  let i = 0;
  while (i < n) {
    const c = source.charCodeAt(i);
    if (!started && c === QUOTE) {
      started = true;
      let from = ++i;
      for (;;) {
        if (i >= n) {
          field += source.slice(from, n);
          break;
        }
        if (source.charCodeAt(i) === QUOTE) {
          if (source.charCodeAt(i + 1) === QUOTE) {
            field += source.slice(from, i + 1);
            i += 2;
            from = i;
            continue;
          }
          field += source.slice(from, i);
          i++;
          break;
        }
        i++;
      }
      continue;
    }
    let end = i;
    while (end < n) {
      const d = source.charCodeAt(end);
      if (d === delim || d === CR || d === LF) break;
      end++;
    }
    if (end > i) {
      field += source.slice(i, end);
      started = true;
      i = end;
      continue;
    }
    row.push(field);
    field = '';
    started = false;
    if (c === delim) {
      i++;
      continue;
    }
    rows.push(row);
    row = [];
    i += c === CR && source.charCodeAt(i + 1) === LF ? 2 : 1;
    if (rows.length >= CSV_MAX_ROWS) {
      full = true;
      break;
    }
  }
  const truncated = cut || (full && i < n);
  if (!full && !truncated) {
    row.push(field);
    rows.push(row);
  }
  if (rows.length > 1) {
    const last = rows[rows.length - 1]!;
    if (last.length === 1 && last[0] === '') rows.pop();
  }
  let columnCount = 0;
  for (const r of rows) if (r.length > columnCount) columnCount = r.length;
  return { rows, columnCount, truncated };
}

function quoteField(field: string, delimiter: string): string {
  const needsQuotes = field.includes(delimiter) || field.includes('"') || field.includes('\n') || field.includes('\r');
  return needsQuotes ? `"${field.replaceAll('"', '""')}"` : field;
}

/** Rows joined by LF, fields quoted only where needed; a final LF when asked for. */
export function writeCsv(rows: readonly (readonly string[])[], delimiter: string, finalNewline: boolean): string {
  const text = rows.map((row) => row.map((field) => quoteField(field, delimiter)).join(delimiter)).join('\n');
  return finalNewline ? `${text}\n` : text;
}
