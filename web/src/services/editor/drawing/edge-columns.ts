// Edge columns: vertical lines below the text, or a background on the text beyond the first column.
import type { Extension, Range } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView, layer, RectangleMarker } from '@codemirror/view';
import { decorationPlugin, forEachVisibleLine } from './line-decorations';
import type { EdgeMode } from './options';

const BEYOND_SCAN = 4000;

/** The offset in the line where `column` is reached (tabs advance to the next stop), or null. */
export function edgeOffset(text: string, column: number, tabSize: number): number | null {
  let col = 0;
  const limit = Math.min(text.length, BEYOND_SCAN);
  for (let i = 0; i < limit; i++) {
    if (col >= column) return i;
    col = text[i] === '\t' ? col + tabSize - (col % tabSize) : col + 1;
  }
  return col >= column && limit < text.length ? limit : null;
}

function edgeLines(columns: readonly number[]): Extension {
  return layer({
    class: 'vl-edge-layer',
    above: false,
    markers(view) {
      const scroller = view.scrollDOM.getBoundingClientRect();
      const content = view.contentDOM.getBoundingClientRect();
      const baseLeft = scroller.left - view.scrollDOM.scrollLeft * view.scaleX;
      const baseTop = scroller.top - view.scrollDOM.scrollTop * view.scaleY;
      const top = content.top - baseTop;
      const height = Math.max(view.contentHeight, view.scrollDOM.clientHeight);
      const left = content.left - baseLeft + 6;
      return columns.map(
        (col) => new RectangleMarker('vl-edge-line', left + col * view.defaultCharacterWidth, top, null, height),
      );
    },
    update: (update) => update.docChanged || update.geometryChanged || update.viewportChanged,
  });
}

const beyondMark = Decoration.mark({ class: 'vl-edge-beyond' });

function beyondDecorations(view: EditorView, column: number): DecorationSet {
  const decos: Range<Decoration>[] = [];
  forEachVisibleLine(view, (line) => {
    const at = edgeOffset(line.text, column, view.state.tabSize);
    if (at !== null && at < line.length) decos.push(beyondMark.range(line.from + at, line.to));
  });
  return Decoration.set(decos);
}

const edgeBackground = (column: number): Extension =>
  decorationPlugin(
    (view) => beyondDecorations(view, column),
    (update) => update.docChanged || update.viewportChanged,
  );

// Equal settings give the same object, so applying them again reconfigures nothing.
const cache = new Map<string, Extension>();

export function edgeColumns(columns: readonly number[], mode: EdgeMode): Extension {
  if (columns.length === 0) return [];
  const key = `${mode}:${columns.join(',')}`;
  let ext = cache.get(key);
  if (!ext) cache.set(key, (ext = mode === 'background' ? edgeBackground(columns[0]!) : edgeLines(columns)));
  return ext;
}
