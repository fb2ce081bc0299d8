// Decorations computed from the visible lines, rebuilt when a view update asks for it.
import type { Extension, Line } from '@codemirror/state';
import { type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';

/** Calls `fn` once for every line that has a part in the visible ranges. */
export function forEachVisibleLine(view: EditorView, fn: (line: Line) => void): void {
  const doc = view.state.doc;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      fn(line);
      pos = line.to + 1;
    }
  }
}

export function decorationPlugin(build: (view: EditorView) => DecorationSet, changed: (update: ViewUpdate) => boolean): Extension {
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
