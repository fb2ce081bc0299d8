// The rectangular block: its state in the editor, its selection and the rectangle derived from
// a multi-range selection.
import {
  EditorSelection,
  StateEffect,
  StateField,
  type EditorState,
  type SelectionRange,
  type Text,
} from '@codemirror/state';
import { columnAt, lineEndColumn, MAX_COLUMN, offsetAtColumn } from './columns';

/** 1-based lines, visual columns; columns may lie past a line's end. */
export interface Rectangle {
  anchorLine: number;
  anchorCol: number;
  headLine: number;
  headCol: number;
}

export interface RectangleState {
  rectangle: Rectangle;
  selection: EditorSelection;
}

export const bounds = (r: Rectangle) => ({
  top: Math.min(r.anchorLine, r.headLine),
  bottom: Math.max(r.anchorLine, r.headLine),
  left: Math.min(r.anchorCol, r.headCol),
  right: Math.max(r.anchorCol, r.headCol),
});

/** The selection that covers the rectangle, one range per line, main on the head's line. */
export function rectangleSelection(doc: Text, r: Rectangle, tabSize: number): EditorSelection {
  const { top, bottom, left, right } = bounds(r);
  const backwards = r.headCol < r.anchorCol;
  const ranges: SelectionRange[] = [];
  for (let n = top; n <= bottom; n++) {
    const line = doc.line(n);
    if (left >= lineEndColumn(line.text, tabSize)) {
      ranges.push(EditorSelection.cursor(line.to));
      continue;
    }
    const from = line.from + offsetAtColumn(line.text, left, tabSize);
    const to = line.from + offsetAtColumn(line.text, right, tabSize, true);
    ranges.push(backwards ? EditorSelection.range(to, from) : EditorSelection.range(from, to));
  }
  return EditorSelection.create(ranges, r.headLine - top);
}

/** Sets the rectangle state; it is kept only when the transaction's selection is its own. */
export const setRectangle = StateEffect.define<RectangleState | null>();

export const rectangleField = StateField.define<RectangleState | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) {
      if (effect.is(setRectangle)) {
        return effect.value && effect.value.selection.eq(tr.state.selection) ? effect.value : null;
      }
    }
    if (!value) return null;
    if (!tr.docChanged && !tr.selection) return value;
    return tr.state.selection.eq(value.selection) ? value : null;
  },
});

/** The spec that selects a rectangle and records it. */
export function selectRectangle(state: EditorState, rectangle: Rectangle) {
  const selection = rectangleSelection(state.doc, rectangle, state.tabSize);
  return { selection, effects: setRectangle.of({ rectangle, selection }) };
}

/** The rectangle a multi-range selection forms, if it forms one. */
export function derivedRectangle(state: EditorState): Rectangle | null {
  const { ranges, mainIndex } = state.selection;
  if (ranges.length < 2) return null;
  const doc = state.doc;
  const tabSize = state.tabSize;
  let left: number | null = null;
  let right: number | null = null;
  let previousLine = 0;
  for (const range of ranges) {
    const line = doc.lineAt(range.from);
    if (range.to > line.to) return null;
    if (previousLine && line.number !== previousLine + 1) return null;
    previousLine = line.number;
    if (range.to - line.from > MAX_COLUMN) return null;
    const atEnd = range.empty && range.from === line.to;
    if (!atEnd) {
      const start = columnAt(line.text, range.from - line.from, tabSize);
      if (left === null) left = start;
      else if (left !== start) return null;
    }
    if (range.to !== line.to) {
      const end = columnAt(line.text, range.to - line.from, tabSize);
      if (right === null) right = end;
      else if (right !== end) return null;
    }
  }
  const top = doc.lineAt(ranges[0].from).number;
  const bottom = previousLine;
  left ??= right ?? 0;
  right ??= Math.max(
    left,
    ...ranges.map((r) => {
      const l = doc.lineAt(r.to);
      return columnAt(l.text, r.to - l.from, tabSize);
    }),
  );
  const headAtBottom = mainIndex >= ranges.length / 2;
  let [anchorCol, headCol] = [left, right];
  if (ranges[mainIndex].head < ranges[mainIndex].anchor) [anchorCol, headCol] = [headCol, anchorCol];
  return {
    anchorLine: headAtBottom ? top : bottom,
    anchorCol,
    headLine: headAtBottom ? bottom : top,
    headCol,
  };
}

/** The rectangle the keyboard extends: the recorded one, the derived one, else the main range's. */
export function currentRectangle(state: EditorState): Rectangle {
  const recorded = state.field(rectangleField, false);
  if (recorded) return recorded.rectangle;
  const derived = derivedRectangle(state);
  if (derived) return derived;
  const main = state.selection.main;
  const anchor = state.doc.lineAt(main.anchor);
  const head = state.doc.lineAt(main.head);
  return {
    anchorLine: anchor.number,
    anchorCol: columnAt(anchor.text, main.anchor - anchor.from, state.tabSize),
    headLine: head.number,
    headCol: columnAt(head.text, main.head - head.from, state.tabSize),
  };
}
