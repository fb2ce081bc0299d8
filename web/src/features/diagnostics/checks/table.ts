// CSV and TSV: every row against the column count of the first non-blank row.
import type { Collector } from '../collector';

const ROW_SPAN = 40;

function columns(row: string, delimiter: string): number {
  let count = 1;
  let quoted = false;
  for (let i = 0; i < row.length; i++) {
    const c = row[i];
    if (c === '"') quoted = !quoted;
    else if (c === delimiter && !quoted) count++;
  }
  return count;
}

export function checkTable(out: Collector, kind: 'csv' | 'tsv'): void {
  const text = out.text;
  const delimiter = kind === 'csv' ? ',' : '\t';
  let header = 0;
  let start = 0;
  while (start <= text.length && !out.full) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    let row = text.slice(start, end);
    if (row.endsWith('\r')) row = row.slice(0, -1);
    const rowStart = start;
    start = end + 1;
    if (row.trim() === '') continue;
    const count = columns(row, delimiter);
    if (header === 0) {
      header = count;
      if (header < 2) return;
      continue;
    }
    if (count !== header) {
      out.add(
        rowStart,
        rowStart + Math.min(row.length, ROW_SPAN),
        'warning',
        kind,
        `Row has ${count} columns; header defines ${header}.`,
      );
    }
  }
}
