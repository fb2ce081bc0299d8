// CSV and TSV: fields coloured by column. The scan state crosses line ends only inside a quoted
// field, so the state at any line can be rebuilt from a line start not far above it.
import type { StreamParser } from '@codemirror/language';
import type { Text } from '@codemirror/state';
import { countOutsideQuotes, DELIMITERS } from '../../../services/text/csv';
import { CSV_DELIMITER_DATA } from './record-data';
import { ownTokenTable } from '../../../services/languages/own-tokens';

export interface CsvState {
  /** "" until the first non-blank line has been seen. */
  delimiter: string;
  column: number;
  quoted: boolean;
}

export interface CsvField {
  from: number;
  to: number;
  column: number;
  separator: boolean;
}

/** How far back the state of a line is rebuilt from. */
export const CSV_SCAN_BACK = 262_144;
/** How many lines are searched for the header. */
export const CSV_HEADER_LINES = 10_000;

/** The candidate found most often outside quotes on the line; earlier candidates win ties, "," when none occurs. */
export function detectDelimiter(line: string): string {
  let best: string = DELIMITERS[0];
  let bestCount = 0;
  for (const candidate of DELIMITERS) {
    const count = countOutsideQuotes(line, candidate);
    if (count > bestCount) {
      best = candidate;
      bestCount = count;
    }
  }
  return best;
}

export const csvStartState = (delimiter = ''): CsvState => ({ delimiter, column: 0, quoted: false });

/** What a line start does to the state: detection on the first non-blank line, and a new row unless a quote runs on. */
function startLine(text: string, state: CsvState): void {
  if (state.delimiter === '' && text.trim() !== '') state.delimiter = detectDelimiter(text);
  if (!state.quoted) state.column = 0;
}

/** The end of a quoted run from `pos` (just after the opening quote); clears `quoted` when the closing quote is found. */
function quotedEnd(text: string, pos: number, state: CsvState): number {
  let i = pos;
  while (i < text.length) {
    if (text[i] === '"') {
      if (text[i + 1] === '"') {
        i += 2;
        continue;
      }
      state.quoted = false;
      return i + 1;
    }
    i++;
  }
  return i;
}

/** Reads one token at `pos` (a field or a separator) and moves the state past it. */
function step(text: string, pos: number, state: CsvState): CsvField {
  const column = state.column;
  const delimiter = state.delimiter;
  if (!state.quoted && text.startsWith(delimiter, pos) && delimiter !== '') {
    state.column++;
    return { from: pos, to: pos + delimiter.length, column, separator: true };
  }
  let i = pos;
  if (!state.quoted) {
    while (i < text.length && (text[i] === ' ' || text[i] === '\t') && text[i] !== delimiter) i++;
    if (text[i] === '"') {
      state.quoted = true;
      i++;
    }
  }
  if (state.quoted) i = quotedEnd(text, i, state);
  if (!state.quoted) {
    const next = delimiter === '' ? -1 : text.indexOf(delimiter, i);
    i = next < 0 ? text.length : next;
  }
  return { from: pos, to: i, column, separator: false };
}

/** The fields and separators of one line, scanned from the state at its start (which moves to the line's end). */
export function splitFields(text: string, state: CsvState = csvStartState()): CsvField[] {
  startLine(text, state);
  const fields: CsvField[] = [];
  let pos = 0;
  while (pos < text.length) {
    const field = step(text, pos, state);
    fields.push(field);
    pos = field.to;
  }
  return fields;
}

/** The column (from 0) of the character at `offset` on a line that starts in `state`; a separator counts to the column it ends. */
export function columnAt(text: string, offset: number, state: CsvState = csvStartState()): number {
  const scan = { ...state };
  for (const field of splitFields(text, scan)) if (offset < field.to) return field.column;
  return scan.column;
}

/** The number of the header line: the first non-blank line among the first lines, or null. */
export function csvHeaderLine(doc: Text): number | null {
  const last = Math.min(doc.lines, CSV_HEADER_LINES);
  for (let n = 1; n <= last; n++) if (doc.line(n).text.trim() !== '') return n;
  return null;
}

/** The state at the start of line `n`, scanned from a line start at most CSV_SCAN_BACK characters above it. */
export function csvStateAtLine(doc: Text, n: number, delimiter = ''): CsvState {
  const target = doc.line(n);
  let first = 1;
  if (target.from > CSV_SCAN_BACK) first = doc.lineAt(target.from - CSV_SCAN_BACK).number + 1;
  const state = csvStartState(delimiter);
  if (state.delimiter === '') {
    const header = csvHeaderLine(doc);
    if (header !== null && header < n) state.delimiter = detectDelimiter(doc.line(header).text);
  }
  for (let line = first; line < n; line++) {
    const text = doc.line(line).text;
    if (text === '') continue;
    splitFields(text, state);
  }
  return state;
}

/** The text of a field without the blanks around it and with its quotes undone. */
export function fieldValue(text: string, field: CsvField): string {
  const raw = text.slice(field.from, field.to).trim();
  if (raw.length >= 2 && raw.startsWith('"') && raw.endsWith('"')) return raw.slice(1, -1).replaceAll('""', '"');
  return raw;
}

/** The stream mode of a table language; `delimiter` "" detects it from the first non-blank line. */
export function csvMode(delimiter: string): StreamParser<CsvState> {
  return {
    name: delimiter === '\t' ? 'tsv' : 'csv',
    startState: () => csvStartState(delimiter),
    copyState: (state) => ({ ...state }),
    token(stream, state) {
      if (stream.sol()) startLine(stream.string, state);
      const field = step(stream.string, stream.pos, state);
      stream.pos = Math.max(field.to, stream.pos + 1);
      return field.separator ? 'separator' : `csv${field.column % 10}`;
    },
    tokenTable: ownTokenTable,
    languageData: { [CSV_DELIMITER_DATA]: delimiter },
  };
}
