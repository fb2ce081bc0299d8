// The table's view of parsed rows: headers, column types, filter, sort, statistics and the
// Markdown and JSON copies.

export type ColumnType = 'number' | 'text';
export type SortDirection = 'ascending' | 'descending';

export interface DisplayRow {
  /** Index in the parsed rows. */
  sourceIndex: number;
  cells: readonly string[];
}

export interface ColumnStats {
  total: number;
  nonEmpty: number;
  unique: number;
  numericCount: number;
  sum: number | null;
  avg: number | null;
  min: number | null;
  max: number | null;
}

const TYPE_SAMPLE_ROWS = 200;
const NUMBER = /^[+-]?(?:\d+(?:\.\d+)?|\.\d+)$/;

export function headersOf(rows: readonly (readonly string[])[], columnCount: number, headerRow: boolean): string[] {
  const first = headerRow ? rows[0] : undefined;
  return Array.from({ length: columnCount }, (_, i) => first?.[i] ?? `Col ${i + 1}`);
}

/** The rows after the header row (all of them without one). */
export function dataRows(rows: readonly (readonly string[])[], headerRow: boolean): DisplayRow[] {
  const start = headerRow ? 1 : 0;
  const result: DisplayRow[] = [];
  for (let i = start; i < rows.length; i++) result.push({ sourceIndex: i, cells: rows[i]! });
  return result;
}

export function columnTypes(rows: readonly DisplayRow[], columnCount: number): ColumnType[] {
  const sample = rows.slice(0, TYPE_SAMPLE_ROWS);
  return Array.from({ length: columnCount }, (_, column) => {
    let numbers = 0;
    for (const row of sample) {
      const cell = (row.cells[column] ?? '').trim();
      if (cell === '') continue;
      if (!NUMBER.test(cell)) return 'text';
      numbers++;
    }
    return numbers > 0 ? 'number' : 'text';
  });
}

/** A cell's number when it holds a finite one. */
export function cellNumber(cell: string | undefined): number | null {
  const trimmed = (cell ?? '').trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

export function filterRows(rows: readonly DisplayRow[], filter: string, locale: string): DisplayRow[] {
  if (filter === '') return [...rows];
  const needle = filter.toLocaleLowerCase(locale);
  return rows.filter((row) => row.cells.some((cell) => cell.toLocaleLowerCase(locale).includes(needle)));
}

/** Empty cells last in both directions; numbers by value in a number column, else the collator. */
export function sortRows(
  rows: readonly DisplayRow[],
  column: number,
  direction: SortDirection,
  type: ColumnType,
  /** The UI locale's, with numeric ordering and base sensitivity. */
  collator: Intl.Collator,
): DisplayRow[] {
  const sign = direction === 'ascending' ? 1 : -1;
  if (type === 'number') {
    const sorted = sortNumbers(rows, column, sign);
    if (sorted) return sorted;
  }
  const keyed = rows.map((row) => {
    const cell = row.cells[column] ?? '';
    return { row, cell, empty: cell.trim() === '', number: type === 'number' ? cellNumber(cell) : null };
  });
  keyed.sort((a, b) => {
    if (a.empty || b.empty) return a.empty === b.empty ? 0 : a.empty ? 1 : -1;
    if (a.number !== null && b.number !== null) return sign * (a.number - b.number);
    return sign * collator.compare(a.cell, b.cell);
  });
  return keyed.map((entry) => entry.row);
}

/**
 * The same order as the general comparison when every filled cell is a number, on typed arrays
 * (a 50,000-row sort stays one short task); null when some cell is not a number.
 */
function sortNumbers(rows: readonly DisplayRow[], column: number, sign: number): DisplayRow[] | null {
  const values = new Float64Array(rows.length);
  const order: number[] = [];
  const empty: DisplayRow[] = [];
  for (let i = 0; i < rows.length; i++) {
    const cell = rows[i]!.cells[column] ?? '';
    if (cell.trim() === '') {
      empty.push(rows[i]!);
      continue;
    }
    const value = cellNumber(cell);
    if (value === null) return null;
    values[i] = value;
    order.push(i);
  }
  const indices = Uint32Array.from(order);
  // Equal numbers keep their order in both directions, as a stable sort would.
  indices.sort((a, b) => sign * (values[a]! - values[b]!) || a - b);
  const result = Array.from(indices, (i) => rows[i]!);
  for (const row of empty) result.push(row);
  return result;
}

export const SORT_COLLATION: Intl.CollatorOptions = { numeric: true, sensitivity: 'base' };

export function roundSignificant(value: number): number {
  return Number(value.toPrecision(12));
}

export function columnStats(rows: readonly DisplayRow[], column: number): ColumnStats {
  const seen = new Set<string>();
  let nonEmpty = 0;
  let numericCount = 0;
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (const row of rows) {
    const cell = (row.cells[column] ?? '').trim();
    if (cell === '') continue;
    nonEmpty++;
    seen.add(cell);
    const value = Number(cell);
    if (!Number.isFinite(value)) continue;
    numericCount++;
    sum += value;
    if (value < min) min = value;
    if (value > max) max = value;
  }
  const numeric = numericCount > 0;
  return {
    total: rows.length,
    nonEmpty,
    unique: seen.size,
    numericCount,
    sum: numeric ? roundSignificant(sum) : null,
    avg: numeric ? roundSignificant(sum / numericCount) : null,
    min: numeric ? roundSignificant(min) : null,
    max: numeric ? roundSignificant(max) : null,
  };
}

function markdownCell(cell: string): string {
  return cell.replaceAll('|', '\\|').replace(/\r\n|\r|\n/g, ' ');
}

export function markdownTable(headers: readonly string[], rows: readonly DisplayRow[]): string {
  const line = (cells: readonly string[]) => `| ${cells.map(markdownCell).join(' | ')} |`;
  const lines = [line(headers), line(headers.map(() => '---'))];
  for (const row of rows) lines.push(line(headers.map((_, i) => row.cells[i] ?? '')));
  return lines.join('\n');
}

export function jsonArray(headers: readonly string[], rows: readonly DisplayRow[]): string {
  const keys = headers.map((header, i) => (header === '' ? `col_${i + 1}` : header));
  // fromEntries defines own properties, so a header such as "__proto__" stays a plain key.
  const objects = rows.map((row) => Object.fromEntries(keys.map((key, i) => [key, row.cells[i] ?? ''])));
  return JSON.stringify(objects, null, 2);
}
