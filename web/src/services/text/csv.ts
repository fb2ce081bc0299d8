// Delimited text: guessing the delimiter, reading rows and writing them back. Shared by the
// table view and the Markdown table conversion.

export const CSV_MAX_CHARS = 2_000_000;
export const CSV_MAX_ROWS = 50_000;
export const DELIMITERS = [',', '\t', ';', '|'] as const;
export type Delimiter = (typeof DELIMITERS)[number];

const SAMPLE_CHARS = 16_384;
const SAMPLE_RECORDS = 20;
const QUOTE = 34;
const CR = 13;
const LF = 10;

export interface CsvParse {
  rows: string[][];
  /** The line break that ended each row ("\n", "\r\n" or "\r"), "" for a last row without one. */
  endings: string[];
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

/**
 * The records of a text: split at line breaks outside double quotes, so a quoted field that spans
 * lines stays in its record. Any quote toggles the quoted state, as in `countOutsideQuotes`.
 */
function records(text: string): string[] {
  const result: string[] = [];
  let quoted = false;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) quoted = !quoted;
    else if (!quoted && (c === LF || c === CR)) {
      result.push(text.slice(start, i));
      if (c === CR && text.charCodeAt(i + 1) === LF) i++;
      start = i + 1;
    }
  }
  result.push(text.slice(start));
  return result;
}

/** The delimiter whose counts agree best over the first non-blank records; "," when none occurs. */
export function detectDelimiter(text: string): Delimiter {
  const sample = records(text.slice(0, SAMPLE_CHARS))
    .filter((record) => record.trim() !== '')
    .slice(0, SAMPLE_RECORDS);
  if (sample.length === 0) return ',';
  let best: Delimiter = ',';
  let bestScore = -Infinity;
  for (const candidate of DELIMITERS) {
    const counts = sample.map((record) => countOutsideQuotes(record, candidate));
    const sum = counts.reduce((total, n) => total + n, 0);
    if (sum === 0) continue;
    const first = counts[0]!;
    const agreeing = first > 0 ? counts.filter((n) => n === first).length : 0;
    const score = 10 * agreeing + sum / sample.length;
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

/** Reads rows of fields; quotes open a field only at its start, and a doubled quote is one quote. */
export function parseCsv(text: string, delimiter: string): CsvParse {
  if (text.length === 0) return { rows: [], endings: [], columnCount: 0, truncated: false };
  const cut = text.length > CSV_MAX_CHARS;
  const source = cut ? text.slice(0, CSV_MAX_CHARS) : text;
  const n = source.length;
  const delim = delimiter.charCodeAt(0);
  const rows: string[][] = [];
  const endings: string[] = [];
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
    const ending = c === CR && source.charCodeAt(i + 1) === LF ? '\r\n' : c === CR ? '\r' : '\n';
    endings.push(ending);
    i += ending.length;
    if (rows.length >= CSV_MAX_ROWS) {
      full = true;
      break;
    }
  }
  const truncated = cut || (full && i < n);
  // After a final line break nothing more is a row; a quoted "" there is one empty cell.
  if (!full && !truncated && (started || row.length > 0)) {
    row.push(field);
    rows.push(row);
    endings.push('');
  }
  let columnCount = 0;
  for (const r of rows) if (r.length > columnCount) columnCount = r.length;
  return { rows, endings, columnCount, truncated };
}

function quoteField(field: string, delimiter: string): string {
  const needsQuotes = field.includes(delimiter) || field.includes('"') || field.includes('\n') || field.includes('\r');
  return needsQuotes ? `"${field.replaceAll('"', '""')}"` : field;
}

/** A row of one empty cell is written as "": as a blank line it would read as the end of the text. */
function rowText(row: readonly string[], delimiter: string): string {
  if (row.length === 1 && row[0] === '') return '""';
  return row.map((field) => quoteField(field, delimiter)).join(delimiter);
}

/**
 * Rows, fields quoted only where needed, each followed by its own line break from `endings` (by
 * index); a row without one takes the line break of the nearest row before it that has one, else
 * LF. The last row gets a line break only when `finalNewline`.
 */
export function writeCsv(
  rows: readonly (readonly string[])[],
  delimiter: string,
  finalNewline: boolean,
  endings: readonly string[] = [],
): string {
  let text = '';
  let previous = '\n';
  rows.forEach((row, i) => {
    const ending = endings[i] || previous;
    previous = ending;
    text += rowText(row, delimiter);
    if (i < rows.length - 1 || finalNewline) text += ending;
  });
  return text;
}
