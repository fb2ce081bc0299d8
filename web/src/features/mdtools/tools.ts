// Markdown editing tools: marker toggles, links, task boxes, pipe-table alignment, delimited rows
// to a table, and the table of contents.
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { detectDelimiter, parseCsv } from '../../services/text/csv';
import { asText } from '../../services/text/line-block';

/** Wraps or unwraps each range; markers just outside the range win over markers inside it. */
export function toggleMarker(state: EditorState, marker: string): TransactionSpec {
  const m = marker.length;
  return state.changeByRange((range) => {
    const { from, to } = range;
    const doc = state.doc;
    if (from >= m && doc.sliceString(from - m, from) === marker && doc.sliceString(to, to + m) === marker) {
      return {
        changes: [
          { from: from - m, to: from },
          { from: to, to: to + m },
        ],
        range: EditorSelection.range(from - m, to - m),
      };
    }
    const text = doc.sliceString(from, to);
    if (text.length >= 2 * m && text.startsWith(marker) && text.endsWith(marker)) {
      const inner = text.slice(m, text.length - m);
      return { changes: { from, to, insert: inner }, range: EditorSelection.range(from, from + inner.length) };
    }
    return {
      changes: [
        { from, insert: marker },
        { from: to, insert: marker },
      ],
      range: EditorSelection.range(from + m, to + m),
    };
  });
}

const ADDRESS = /^(?:https?:\/\/|mailto:)\S+$/i;

/** An address becomes «[link](address)» with "link" selected; other text «[text](https://)» with the address selected. */
export function insertLink(state: EditorState): TransactionSpec {
  return state.changeByRange(({ from, to }) => {
    const selected = state.sliceDoc(from, to);
    const address = selected.trim();
    if (ADDRESS.test(address)) {
      return {
        changes: { from, to, insert: asText(`[link](${address})`) },
        range: EditorSelection.range(from + 1, from + 5),
      };
    }
    const label = selected === '' ? 'text' : selected;
    const start = from + label.length + 3;
    return {
      changes: { from, to, insert: asText(`[${label}](https://)`) },
      range: EditorSelection.range(start, start + 'https://'.length),
    };
  });
}

const LIST_ITEM = /^(\s*(?:[-*+]|\d+[.)]))(?:(\s+)(.*))?$/;

export function toggleTaskLine(line: string): string {
  if (line.trim() === '') return line;
  const item = LIST_ITEM.exec(line);
  if (item) {
    const marker = item[1]!;
    const space = item[2] ?? ' ';
    const rest = item[3] ?? '';
    if (rest.startsWith('[ ]')) return `${marker}${space}[x]${rest.slice(3)}`;
    if (rest.startsWith('[x]') || rest.startsWith('[X]')) return `${marker}${space}[ ]${rest.slice(3)}`;
    return `${marker}${space}[ ] ${rest}`;
  }
  const indent = /^\s*/.exec(line)![0];
  return `${indent}- [ ] ${line.slice(indent.length)}`;
}

/** The line numbers under the main selection; a selection ending at a line start leaves that line out. */
export function selectedLines(state: EditorState): { first: number; last: number } {
  const main = state.selection.main;
  const first = state.doc.lineAt(main.from).number;
  const end = state.doc.lineAt(main.to);
  const last = !main.empty && main.to === end.from && end.number > first ? end.number - 1 : end.number;
  return { first, last };
}

export function toggleTasks(state: EditorState): TransactionSpec | null {
  const { first, last } = selectedLines(state);
  const changes = [];
  for (let n = first; n <= last; n++) {
    const line = state.doc.line(n);
    const cr = line.text.endsWith('\r');
    const text = cr ? line.text.slice(0, -1) : line.text;
    const next = toggleTaskLine(text);
    if (next !== text) changes.push({ from: line.from, to: line.from + text.length, insert: next });
  }
  return changes.length > 0 ? { changes } : null;
}

export type Alignment = 'left' | 'center' | 'right';

/** The cells of a table line: one outer "|" on each side removed, "\|" kept, cells trimmed. */
export function splitTableRow(line: string): string[] {
  let text = line.trim();
  if (text.startsWith('|')) text = text.slice(1);
  if (text.endsWith('|') && !text.endsWith('\\|')) text = text.slice(0, -1);
  const cells: string[] = [];
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '\\' && text[i + 1] === '|') i++;
    else if (text[i] === '|') {
      cells.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  cells.push(text.slice(start).trim());
  return cells;
}

const DELIMITER_CELL = /^:?-+:?$/;

function alignmentOf(cell: string): Alignment {
  if (cell.length > 1 && cell.startsWith(':') && cell.endsWith(':')) return 'center';
  if (cell.endsWith(':')) return 'right';
  return 'left';
}

function pad(cell: string, width: number, alignment: Alignment): string {
  const room = Math.max(0, width - cell.length);
  if (alignment === 'right') return ' '.repeat(room) + cell;
  if (alignment === 'center') {
    const before = Math.floor(room / 2);
    return ' '.repeat(before) + cell + ' '.repeat(room - before);
  }
  return cell + ' '.repeat(room);
}

function delimiterCell(width: number, alignment: Alignment): string {
  if (alignment === 'center') return `:${'-'.repeat(Math.max(1, width - 2))}:`;
  if (alignment === 'right') return `${'-'.repeat(Math.max(2, width - 1))}:`;
  return '-'.repeat(width);
}

/** Header, delimiter row and body, each column as wide as its longest cell (at least 3). */
export function alignedTable(
  header: readonly string[],
  body: readonly (readonly string[])[],
  alignments: readonly Alignment[],
): string[] {
  const columns = Math.max(header.length, alignments.length, ...body.map((row) => row.length));
  const widths = Array.from({ length: columns }, (_, i) =>
    Math.max(3, (header[i] ?? '').length, ...body.map((row) => (row[i] ?? '').length)),
  );
  const align = (i: number) => alignments[i] ?? 'left';
  const line = (cells: readonly string[]) =>
    `| ${widths.map((width, i) => pad(cells[i] ?? '', width, align(i))).join(' | ')} |`;
  return [
    line(header),
    `| ${widths.map((width, i) => delimiterCell(width, align(i))).join(' | ')} |`,
    ...body.map(line),
  ];
}

/** Aligns the table in the given lines; null when they do not hold one. */
export function formatTableLines(lines: readonly string[]): string[] | null {
  const rows = lines.filter((line) => line.trim() !== '').map(splitTableRow);
  if (rows.length < 2) return null;
  const columns = Math.max(...rows.map((row) => row.length));
  if (columns === 0) return null;
  const second = rows[1]!;
  const hasDelimiter = second.every((cell) => DELIMITER_CELL.test(cell));
  const alignments = hasDelimiter ? second.map(alignmentOf) : [];
  return alignedTable(rows[0]!, rows.slice(hasDelimiter ? 2 : 1), alignments);
}

/** The selection's lines, else the run of lines holding "|" around the cursor. */
export function tableBlock(state: EditorState): { first: number; last: number } | null {
  if (!state.selection.main.empty) return selectedLines(state);
  const doc = state.doc;
  const at = doc.lineAt(state.selection.main.head).number;
  if (!doc.line(at).text.includes('|')) return null;
  let first = at;
  let last = at;
  while (first > 1 && doc.line(first - 1).text.includes('|')) first--;
  while (last < doc.lines && doc.line(last + 1).text.includes('|')) last++;
  return last > first ? { first, last } : null;
}

function tableCell(cell: string): string {
  return cell.replaceAll('|', '\\|').replace(/\r\n|\r|\n/g, ' ');
}

/** Delimited rows as an aligned table, the first row as header; null without rows or cells. */
export function csvToTableLines(text: string): string[] | null {
  const parse = parseCsv(text, detectDelimiter(text));
  // A cut-short read would drop the rest of the rows from the document.
  if (parse.truncated || parse.columnCount === 0) return null;
  if (parse.rows.every((row) => row.every((cell) => cell.trim() === ''))) return null;
  const rows = parse.rows.map((row) => row.map((cell) => tableCell(cell.trim())));
  return alignedTable(rows[0]!, rows.slice(1), []);
}

const FENCE = /^(`{3,}|~{3,})/;
const HEADING = /^(#{1,4})\s+(.+)$/;
const TOC_START = '<!-- TOC -->';
const TOC_END = '<!-- /TOC -->';

export function headingLabel(text: string): string {
  return text
    .replace(/\s+#+\s*$/, '')
    .replace(/^#+\s*$/, '')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/\*\*|__|~~|\*|_/g, '')
    .trim();
}

export function headingAnchor(label: string): string {
  const anchor = label
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s-]/gu, '')
    .trim()
    .replace(/\s+/g, '-');
  return anchor === '' ? 'section' : anchor;
}

export interface TocResult {
  text: string;
  count: number;
}

/** Writes or replaces the TOC block; null when the text has no headings of levels 1 to 4. */
export function updateToc(text: string): TocResult | null {
  const eol = text.includes('\r\n') ? '\r\n' : '\n';
  const lines = text.split(eol);
  const headings: Array<{ level: number; label: string }> = [];
  let fence: string | null = null;
  let block: { start: number; end: number } | null = null;
  for (let i = 0; i < lines.length; i++) {
    const trimmed = lines[i]!.trim();
    if (fence) {
      if (trimmed.startsWith(fence)) fence = null;
      continue;
    }
    const opening = FENCE.exec(trimmed);
    if (opening) {
      fence = opening[1]![0]!.repeat(3);
      continue;
    }
    if (trimmed === TOC_START) {
      // A start marker without an end marker is ordinary text.
      const end = lines.findIndex((line, j) => j > i && line.trim() === TOC_END);
      if (end > i) {
        block ??= { start: i, end };
        i = end;
        continue;
      }
    }
    const heading = HEADING.exec(trimmed);
    if (heading) headings.push({ level: heading[1]!.length, label: headingLabel(heading[2]!) });
  }
  if (headings.length === 0) return null;
  const toc = tocLines(headings);
  let result: string[];
  if (block) result = [...lines.slice(0, block.start), ...toc, ...lines.slice(block.end + 1)];
  else if (/^#\s+\S/.test(lines[0]!.trim())) {
    const rest = lines.slice(1);
    result = [lines[0]!, '', ...toc, ...(rest[0]?.trim() === '' ? [] : ['']), ...rest];
  } else result = [...toc, ...(lines[0]?.trim() === '' ? [] : ['']), ...lines];
  return { text: result.join(eol), count: headings.length };
}

function tocLines(headings: ReadonlyArray<{ level: number; label: string }>): string[] {
  const lowest = Math.min(...headings.map((h) => h.level));
  const seen = new Map<string, number>();
  const entries = headings.map(({ level, label }) => {
    const base = headingAnchor(label);
    const repeats = seen.get(base) ?? 0;
    seen.set(base, repeats + 1);
    const anchor = repeats === 0 ? base : `${base}-${repeats}`;
    return `${'  '.repeat(level - lowest)}- [${label}](#${anchor})`;
  });
  return [TOC_START, ...entries, TOC_END];
}
