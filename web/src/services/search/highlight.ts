// Highlights the matches of the current query in the visible part of each editor.
import { RangeSetBuilder, StateEffect } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import { matchesIn } from '../../base/search/matching';
import type { CompiledQuery } from '../../base/search/query';

export const MAX_HIGHLIGHTS = 5000;

/** Asks every highlighter to read its query again. */
export const refreshHighlightEffect = StateEffect.define<null>();

export interface HighlightClasses {
  match: string;
  selected: string;
}
const FIND_CLASSES: HighlightClasses = { match: 'cm-searchMatch', selected: 'cm-searchMatch cm-searchMatch-selected' };

export function searchHighlighter(
  currentQuery: (view: EditorView) => CompiledQuery | null,
  classes: HighlightClasses = FIND_CLASSES,
) {
  const match = Decoration.mark({ class: classes.match });
  const selected = Decoration.mark({ class: classes.selected });
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet = Decoration.none;
      constructor(view: EditorView) {
        this.decorations = this.build(view);
      }
      update(u: ViewUpdate) {
        const refresh = u.transactions.some((tr) => tr.effects.some((e) => e.is(refreshHighlightEffect)));
        if (refresh || u.docChanged || u.viewportChanged || (u.selectionSet && this.decorations.size > 0))
          this.decorations = this.build(u.view);
      }
      build(view: EditorView): DecorationSet {
        const query = currentQuery(view);
        if (!query) return Decoration.none;
        const builder = new RangeSetBuilder<Decoration>();
        const main = view.state.selection.main;
        let count = 0;
        let last = -1;
        for (const { from, to } of view.visibleRanges) {
          for (const m of matchesIn(view.state.doc, query, from, to)) {
            if (m.from === m.to || m.from < last) continue;
            builder.add(m.from, m.to, m.from === main.from && m.to === main.to ? selected : match);
            last = m.to;
            if (++count >= MAX_HIGHLIGHTS) return builder.finish();
          }
        }
        return builder.finish();
      }
    },
    { decorations: (v) => v.decorations },
  );
}
