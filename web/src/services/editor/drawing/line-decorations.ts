// Decorations computed from the visible lines, rebuilt when a view update asks for it.
import type { Extension, Line, Text } from '@codemirror/state';
import { type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';

/** Calls `fn` once for every line that has a part in the ranges (a fold inside a line splits them). */
export function forEachLineIn(
  doc: Text,
  ranges: readonly { from: number; to: number }[],
  fn: (line: Line) => void,
): void {
  let last = 0;
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to;) {
      const line = doc.lineAt(pos);
      if (line.number > last) fn(line);
      last = line.number;
      pos = line.to + 1;
    }
  }
}

export const forEachVisibleLine = (view: EditorView, fn: (line: Line) => void) =>
  forEachLineIn(view.state.doc, view.visibleRanges, fn);

export function decorationPlugin(
  build: (view: EditorView) => DecorationSet,
  changed: (update: ViewUpdate) => boolean,
): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (changed(update)) this.decorations = build(update.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}
