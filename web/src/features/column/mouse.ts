// Alt-drag selects a block; it takes precedence over the editor's own rectangular selection.
import { EditorState, Prec, type EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { columnAt, MAX_COLUMN } from './columns';
import { currentRectangle, rectangleSelection, setRectangle, type Rectangle } from './rectangle';

function pointedLineAndColumn(view: EditorView, event: MouseEvent): { line: number; col: number } {
  const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
  const line = view.state.doc.lineAt(pos);
  let col = columnAt(line.text, pos - line.from, view.state.tabSize);
  if (pos === line.to) {
    const start = view.coordsAtPos(line.from);
    if (start) {
      const dx = (event.clientX - start.left) / view.defaultCharacterWidth;
      col = Math.max(col, Math.round(dx));
    }
  }
  return { line: line.number, col: Math.min(MAX_COLUMN, Math.max(0, col)) };
}

export const mouseBlockSelection = Prec.highest(
  EditorView.mouseSelectionStyle.of((view, start) => {
    if (start.button !== 0 || !start.altKey) return null;
    const state = view.state;
    const pointed = pointedLineAndColumn(view, start);
    let anchor: { line: number; col: number; pos: number };
    if (start.shiftKey) {
      const current = currentRectangle(state);
      anchor = { line: current.anchorLine, col: current.anchorCol, pos: state.doc.line(current.anchorLine).from };
    } else {
      anchor = { line: pointed.line, col: pointed.col, pos: state.doc.line(pointed.line).from };
    }
    return {
      get(event) {
        const to = pointedLineAndColumn(view, event);
        const anchorLine = Math.min(view.state.doc.lineAt(anchor.pos).number, view.state.doc.lines);
        const rectangle: Rectangle = { anchorLine, anchorCol: anchor.col, headLine: to.line, headCol: to.col };
        const selection = rectangleSelection(view.state.doc, rectangle, view.state.tabSize);
        pending = { rectangle, selection };
        return selection;
      },
      update(update) {
        if (update.docChanged) anchor = { ...anchor, pos: update.changes.mapPos(anchor.pos) };
      },
    };
  }),
);

// The block of the selection the mouse produced last; recorded when that selection is applied.
let pending: { rectangle: Rectangle; selection: EditorSelection } | null = null;

export const mouseRectangleRecorder = EditorState.transactionExtender.of((tr) => {
  if (!pending || !tr.selection || !tr.selection.eq(pending.selection)) return null;
  const { rectangle, selection } = pending;
  pending = null;
  return { effects: setRectangle.of({ rectangle, selection }) };
});
