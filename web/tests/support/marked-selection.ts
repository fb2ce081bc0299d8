// Selections written into test texts: "|" for a cursor, "[" and "]" around a range (anchor at "[").
import { EditorSelection, type SelectionRange } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

/** Text with "|" for cursors and "[" "]" for selections (anchor at "[") to a selection. */
export function parse(marked: string): { text: string; ranges: SelectionRange[] } {
  let text = '';
  const ranges: SelectionRange[] = [];
  let anchor = -1;
  for (const ch of marked) {
    if (ch === '|') ranges.push(EditorSelection.cursor(text.length));
    else if (ch === '[') anchor = text.length;
    else if (ch === ']') ranges.push(EditorSelection.range(anchor, text.length));
    else text += ch;
  }
  return { text, ranges: ranges.length ? ranges : [EditorSelection.cursor(0)] };
}

export function mark(view: EditorView): string {
  const state = view.state;
  let out = state.doc.toString();
  const points: Array<[number, string]> = [];
  for (const r of state.selection.ranges) {
    if (r.empty) points.push([r.head, '|']);
    else if (r.anchor < r.head) points.push([r.anchor, '['], [r.head, ']']);
    else points.push([r.head, ']'], [r.anchor, '[']);
  }
  points.sort((a, b) => b[0] - a[0]);
  for (const [pos, ch] of points) out = out.slice(0, pos) + ch + out.slice(pos);
  return out;
}
