// What a reload keeps of the text on screen: the smallest changed middle of the text, and the
// selections by line and column; and the marks of a document that matches its file.
import { EditorSelection, type EditorState, type SelectionRange, type Text } from '@codemirror/state';
import type { FileStat } from './deps';
import type { Document } from './document';
import { savedFormatOf } from './format';

const BLOCK = 4096;

interface Position {
  line: number;
  column: number;
}

const positionOf = (text: Text, pos: number): Position => {
  const line = text.lineAt(pos);
  return { line: line.number, column: pos - line.from };
};

const offsetOf = (text: Text, p: Position): number => {
  const line = text.line(Math.min(Math.max(1, p.line), text.lines));
  return line.from + Math.min(p.column, line.length);
};

export function selectionAsPositions(state: EditorState): {
  ranges: { anchor: Position; head: Position }[];
  main: number;
} {
  return {
    ranges: state.selection.ranges.map((r: SelectionRange) => ({
      anchor: positionOf(state.doc, r.anchor),
      head: positionOf(state.doc, r.head),
    })),
    main: state.selection.mainIndex,
  };
}

export function selectionFromPositions(text: Text, saved: ReturnType<typeof selectionAsPositions>): EditorSelection {
  return EditorSelection.create(
    saved.ranges.map((r) => EditorSelection.range(offsetOf(text, r.anchor), offsetOf(text, r.head))),
    saved.main,
  );
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The smallest middle range of `a` to replace to get `b`, by common prefix and suffix. */
export function middleChange(a: string, b: string): { from: number; to: number; insert: string } {
  const max = Math.min(a.length, b.length);
  let p = 0;
  while (p + BLOCK <= max && a.slice(p, p + BLOCK) === b.slice(p, p + BLOCK)) p += BLOCK;
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  if (p > 0 && isHigh(a.charCodeAt(p - 1))) p--;
  const maxSuffix = max - p;
  let s = 0;
  while (
    s + BLOCK <= maxSuffix &&
    a.slice(a.length - s - BLOCK, a.length - s) === b.slice(b.length - s - BLOCK, b.length - s)
  )
    s += BLOCK;
  while (s < maxSuffix && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  if (s > 0 && isLow(a.charCodeAt(a.length - s))) s--;
  return { from: p, to: a.length - s, insert: b.slice(p, b.length - s) };
}

/** Marks the document as matching its file: saved text and format, no disk state. */
export function markSaved(doc: Document, text: Text, stat: FileStat | null): void {
  doc.savedDoc = text;
  doc.savedFormat = savedFormatOf(doc.meta);
  doc.restoredDirty = false;
  doc.metaDirty = false;
  doc.diskState = null;
  doc.diskStat = stat;
}
