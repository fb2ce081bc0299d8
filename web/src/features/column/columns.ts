// Visual columns: a tab reaches the next tab stop, every other grapheme cluster is one column.
import { findClusterBreak, type Line, type Text } from '@codemirror/state';

export const MAX_COLUMN = 100_000;

/** The end of the cluster starting at `pos`; plain characters below U+0300 stand alone. */
export function clusterEnd(text: string, pos: number): number {
  if (pos >= text.length) return pos;
  const code = text.charCodeAt(pos);
  if (code < 0x300 && (pos + 1 >= text.length || text.charCodeAt(pos + 1) < 0x300)) return pos + 1;
  return Math.max(pos + 1, findClusterBreak(text, pos, true));
}

function width(text: string, pos: number, column: number, tabSize: number): number {
  return text.charCodeAt(pos) === 9 ? tabSize - (column % tabSize) : 1;
}

/** The visual column of `offset` within the line text (an offset inside a cluster counts from its start). */
export function columnAt(text: string, offset: number, tabSize: number): number {
  let column = 0;
  for (let pos = 0; pos < offset && pos < text.length;) {
    const end = clusterEnd(text, pos);
    if (end > offset) break;
    column += width(text, pos, column, tabSize);
    if (column >= MAX_COLUMN) return MAX_COLUMN;
    pos = end;
  }
  return column;
}

/** The column of the line's end. */
export function lineEndColumn(text: string, tabSize: number): number {
  return columnAt(text, text.length, tabSize);
}

/**
 * The offset at a visual column; a column inside a tab or cluster rounds to its start, or to
 * its end with `roundEnd`. Columns past the end give the line's length.
 */
export function offsetAtColumn(text: string, column: number, tabSize: number, roundEnd = false): number {
  let col = 0;
  let pos = 0;
  while (pos < text.length) {
    if (col >= column) return pos;
    const end = clusterEnd(text, pos);
    const next = col + width(text, pos, col, tabSize);
    if (next > column) return roundEnd ? end : pos;
    col = next;
    pos = end;
  }
  return pos;
}

/** The column of a document position. */
export function columnOfPos(doc: Text, pos: number, tabSize: number): number {
  const line = doc.lineAt(pos);
  return columnAt(line.text, pos - line.from, tabSize);
}

/** The blanks that take a line from its end column to `column`. */
export function padding(fromColumn: number, column: number): string {
  return column > fromColumn ? ' '.repeat(column - fromColumn) : '';
}

/** Where text goes at `column` of the line: the position and the blanks it needs before it. */
export function insertionAt(line: Line, column: number, tabSize: number): { pos: number; pad: string } {
  const end = lineEndColumn(line.text, tabSize);
  if (column >= end) return { pos: line.to, pad: padding(end, column) };
  return { pos: line.from + offsetAtColumn(line.text, column, tabSize), pad: '' };
}

/** The number of grapheme clusters of a text. */
export function clusterCount(text: string): number {
  let count = 0;
  for (let pos = 0; pos < text.length; pos = clusterEnd(text, pos)) count++;
  return count;
}

/** One column step left: the start of the tab or cluster before `column` (or containing it). */
export function columnLeftOf(text: string, column: number, tabSize: number): number {
  let col = 0;
  let best = 0;
  for (let pos = 0; pos < text.length && col < column; pos = clusterEnd(text, pos)) {
    best = col;
    col += width(text, pos, col, tabSize);
  }
  return col < column ? column - 1 : best;
}

/** One column step right: the end of the tab or cluster at `column`, or one more in virtual space. */
export function columnRightOf(text: string, column: number, tabSize: number): number {
  let col = 0;
  for (let pos = 0; pos < text.length; pos = clusterEnd(text, pos)) {
    const next = col + width(text, pos, col, tabSize);
    if (next > column) return Math.min(MAX_COLUMN, next);
    col = next;
  }
  return Math.min(MAX_COLUMN, column + 1);
}
