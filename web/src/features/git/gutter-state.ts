// The comparison of a document with its text at HEAD: line marks, the changed places and their
// counts, and what reverting one place gives. It runs on the UI thread, so its inputs are capped.
import type { Text } from '@codemirror/state';
import { lineDiff } from '../../base/line-diff';

import type { GitGutterState, GitHunkRange, GitMark } from './gutter';

export type { GitGutterState, GitHunkRange, GitMark };

export const MAX_COMPARE_CHARS = 2_000_000;
export const MAX_COMPARE_LINES = 40_000;
export const GUTTER_DIFF_BUDGET = 1_500_000;

export const EMPTY_GUTTER: GitGutterState = Object.freeze({
  marks: new Map<number, GitMark>(),
  hunks: [],
  hunkRanges: [],
  added: 0,
  modified: 0,
  deleted: 0,
});

/** The lines of a text: any line break counts, and a final empty piece is no line. */
export function splitLines(text: string): string[] {
  if (text === '') return [];
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}

/** The HEAD side of a comparison, prepared once per fetched text and reused on every edit. */
export interface PreparedHead {
  readonly chars: number;
  readonly lines: readonly string[];
  /** Line text → id; the document's other lines get ids after these. */
  readonly ids: ReadonlyMap<string, number>;
  readonly seq: Int32Array;
}

export function prepareHead(headText: string): PreparedHead {
  const lines = headText.length > MAX_COMPARE_CHARS ? [] : splitLines(headText);
  const ids = new Map<string, number>();
  const seq = new Int32Array(lines.length <= MAX_COMPARE_LINES ? lines.length : 0);
  for (let i = 0; i < seq.length; i++) {
    const line = lines[i]!;
    let id = ids.get(line);
    if (id === undefined) {
      id = ids.size;
      ids.set(line, id);
    }
    seq[i] = id;
  }
  return { chars: headText.length, lines, ids, seq };
}

/** The lines of the editor's text, split as `splitLines` splits. */
export function textLines(text: Text): string[] {
  const lines = text.toJSON();
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines.length === 1 && lines[0] === '' ? [] : lines;
}

export function compareWithHead(headText: string, docText: string): GitGutterState {
  return compareLines(prepareHead(headText), splitLines(docText), docText.length);
}

export function compareLines(head: PreparedHead, doc: readonly string[], docChars: number): GitGutterState {
  if (head.chars > MAX_COMPARE_CHARS || docChars > MAX_COMPARE_CHARS) return EMPTY_GUTTER;
  if (head.lines.length > MAX_COMPARE_LINES || doc.length > MAX_COMPARE_LINES || sameLines(head.lines, doc))
    return EMPTY_GUTTER;

  const extra = new Map<string, number>();
  const docSeq = new Int32Array(doc.length);
  for (let i = 0; i < doc.length; i++) {
    const line = doc[i]!;
    let id = head.ids.get(line) ?? extra.get(line);
    if (id === undefined) {
      id = head.ids.size + extra.size;
      extra.set(line, id);
    }
    docSeq[i] = id;
  }
  const ranges = lineDiff(head.seq, docSeq, GUTTER_DIFF_BUDGET, 'histogram');

  const marks = new Map<number, GitMark>();
  const hunks: number[] = [];
  const hunkRanges: GitHunkRange[] = [];
  let added = 0;
  let modified = 0;
  let deleted = 0;
  for (const { fromA, toA, fromB, toB } of ranges) {
    let kind: GitMark;
    let anchorLine: number;
    if (fromA === toA) {
      kind = 'added';
      anchorLine = fromB + 1;
      for (let line = fromB + 1; line <= toB; line++) marks.set(line, 'added');
      added += toB - fromB;
    } else if (fromB === toB) {
      kind = 'deleted';
      // The line above the deletion point, or line 1 at the top.
      anchorLine = Math.max(1, Math.min(doc.length || 1, fromB || 1));
      if (!marks.has(anchorLine)) marks.set(anchorLine, 'deleted');
      deleted += toA - fromA;
    } else {
      kind = 'modified';
      anchorLine = fromB + 1;
      for (let line = fromB + 1; line <= toB; line++) marks.set(line, 'modified');
      modified += toB - fromB;
    }
    hunks.push(anchorLine);
    hunkRanges.push({ anchorLine, fromA, toA, fromB, toB, kind });
  }
  return { marks, hunks, hunkRanges, added, modified, deleted };
}

/** The changed place at a 1-based line: a deletion anchored there, or one whose lines hold it. */
export function hunkAt(state: GitGutterState, line: number): GitHunkRange | null {
  for (const range of state.hunkRanges) {
    if (range.kind === 'deleted' ? range.anchorLine === line : line >= range.fromB + 1 && line <= range.toB)
      return range;
  }
  return null;
}

/** The anchor after `line`, wrapping to the first; or before it, wrapping to the last. */
export function nextAnchor(hunks: readonly number[], line: number, forward: boolean): number | null {
  if (hunks.length === 0) return null;
  if (forward) return hunks.find((anchor) => anchor > line) ?? hunks[0]!;
  for (let i = hunks.length - 1; i >= 0; i--) if (hunks[i]! < line) return hunks[i]!;
  return hunks[hunks.length - 1]!;
}

/**
 * The document text with one changed place put back to HEAD, in the document's own line-break
 * style (CRLF when it holds any) and keeping whether it ended with a line break.
 */
export function revertedText(headText: string, docText: string, range: GitHunkRange): string {
  const head = splitLines(headText);
  const doc = splitLines(docText);
  const lines = [...doc.slice(0, range.fromB), ...head.slice(range.fromA, range.toA), ...doc.slice(range.toB)];
  const eol = docText.includes('\r\n') ? '\r\n' : '\n';
  const endsWithBreak = docText.endsWith('\n') || docText.endsWith('\r');
  return lines.join(eol) + (lines.length > 0 && endsWithBreak ? eol : '');
}
