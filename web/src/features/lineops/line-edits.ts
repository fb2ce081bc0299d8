// Line edits that need more than a line list: sorting with column-selection keys, blank lines
// at each cursor, and the lines a line cut or copy takes.
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { editAnnotations, lineBlock, lineOperation } from '../../services/text/line-block';
import { inOrder, sortedIndices, type SortOrder } from './sort';

/** The lines touched by the selection ranges; a range ending at a line start does not touch it. */
export function touchedLines(state: EditorState): number[] {
  const lines = new Set<number>();
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    const end = state.doc.lineAt(range.to);
    const last = !range.empty && range.to === end.from && end.number > first ? end.number - 1 : end.number;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return [...lines].sort((a, b) => a - b);
}

/** Sorts the block; with a column selection the selected texts are the keys. */
export function sortTransaction(
  state: EditorState,
  order: SortOrder,
  descending: boolean,
  collator: Intl.Collator,
  name: string,
): TransactionSpec | null {
  const block = lineBlock(state);
  const columns = block.columns;
  let keys: string[] | null = null;
  if (columns) {
    const allEmpty = columns.every((range) => range.empty);
    keys = columns.map((range) => {
      const line = state.doc.lineAt(range.from);
      const text = state.sliceDoc(range.from, allEmpty ? line.to : range.to);
      return text.endsWith('\r') ? text.slice(0, -1) : text;
    });
  }
  const operation = (lines: string[]) => inOrder(lines, sortedIndices(keys ?? lines, order, descending, collator));
  if (!columns) return lineOperation(state, block, name, operation);
  const columnsOf = columns.map((range) => {
    const from = state.doc.lineAt(range.from).from;
    return { anchor: range.anchor - from, head: range.head - from };
  });
  const mainIndex = columns.indexOf(state.selection.main);
  return lineOperation(state, block, name, operation, {
    selection: (doc) =>
      EditorSelection.create(
        columnsOf.map((cols, j) => {
          const line = doc.line(block.first + j);
          const length = line.text.endsWith('\r') ? line.length - 1 : line.length;
          return EditorSelection.range(
            line.from + Math.min(cols.anchor, length),
            line.from + Math.min(cols.head, length),
          );
        }),
        Math.max(0, mainIndex),
      ),
  });
}

/** A blank line at the start (above) or end (below) of each line holding a selection head. */
export function blankLineTransaction(state: EditorState, below: boolean, name: string): TransactionSpec {
  const lines = [...new Set(state.selection.ranges.map((range) => state.doc.lineAt(range.head).number))].sort(
    (a, b) => a - b,
  );
  const inserts = lines.map((n) => {
    const line = state.doc.line(n);
    return { from: below ? line.to : line.from, insert: state.lineBreak };
  });
  const changes = state.changes(inserts);
  const selection = EditorSelection.create(
    state.selection.ranges.map((range) => {
      const line = state.doc.lineAt(range.head);
      return EditorSelection.cursor(below ? changes.mapPos(line.to, 1) : changes.mapPos(line.from, -1));
    }),
    state.selection.mainIndex,
  );
  return { changes, selection, ...editAnnotations(name) };
}
