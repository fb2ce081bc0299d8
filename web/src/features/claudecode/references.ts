// File and line references handed to the command-line tool: "@path#Lx-y", relative to its folder.
import type { EditorState } from '@codemirror/state';

export interface LineRange {
  start: number;
  end: number;
}

/** The selection's lines; a selection ending at the very start of a later line leaves that line out. */
export function selectionLines(state: EditorState): LineRange {
  const { from, to } = state.selection.main;
  const start = state.doc.lineAt(from);
  let end = state.doc.lineAt(to);
  if (to > from && to === end.from && end.number > start.number) end = state.doc.line(end.number - 1);
  return { start: start.number, end: end.number };
}

/** The path relative to the folder when it lies inside it, with "/" separators; else the path itself. */
export function relativeTo(path: string, folder: string | null): string {
  if (!folder) return path;
  const base = folder.replace(/\\/g, '/').replace(/\/+$/, '');
  const file = path.replace(/\\/g, '/');
  if (!file.startsWith(`${base}/`)) return path;
  const rest = file.slice(base.length + 1).replace(/^\/+/, '');
  return rest === '' ? path : rest;
}

/** "@" and the path (quoted when it holds white space or a double quote), then the line range. */
export function fileReference(path: string, folder: string | null, range: LineRange | null): string {
  const shown = relativeTo(path, folder);
  const written = /[\s"]/.test(shown) ? `"${shown.replace(/"/g, '\\"')}"` : shown;
  const lines = range === null ? '' : range.start === range.end ? `#L${range.start}` : `#L${range.start}-${range.end}`;
  return `@${written}${lines}`;
}
