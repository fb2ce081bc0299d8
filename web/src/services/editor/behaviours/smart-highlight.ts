// Smart highlighting: every visible occurrence of the selected word or text, optionally mirrored
// into the other pane's view.
import { CharCategory, RangeSetBuilder, StateEffect, type EditorState, type Extension } from '@codemirror/state';
import { getSearchQuery } from '@codemirror/search';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';

export const MAX_QUERY = 200;
export const MAX_MARKS = 1000;

export interface SmartOptions {
  matchCase: boolean;
  wholeWord: boolean;
}

export interface SmartQuery {
  text: string;
  from: number;
  to: number;
  caretWord: boolean;
}

/** Asks the highlighters of a view to look again. */
export const refreshSmartHighlight = StateEffect.define<null>();

/** The text to highlight, taken from the selection or the word at the caret. */
export function smartQuery(state: EditorState, wholeWord: boolean): SmartQuery | null {
  if (state.selection.ranges.length !== 1) return null;
  const range = state.selection.main;
  if (range.empty) {
    const word = state.wordAt(range.head);
    if (!word || word.to - word.from > MAX_QUERY) return null;
    return { text: state.sliceDoc(word.from, word.to), from: word.from, to: word.to, caretWord: true };
  }
  if (range.to - range.from > MAX_QUERY) return null;
  const text = state.sliceDoc(range.from, range.to);
  if (!/\S/.test(text) || /[\r\n]/.test(text)) return null;
  if (wholeWord) {
    const word = state.wordAt(range.from);
    if (!word || word.from !== range.from || word.to !== range.to) return null;
  }
  return { text, from: range.from, to: range.to, caretWord: false };
}

export interface SmartMatch {
  from: number;
  to: number;
  main: boolean;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The occurrences of the query within the given ranges, each range widened by the query length. */
export function smartMatches(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  query: Pick<SmartQuery, 'text'> & Partial<SmartQuery>,
  options: SmartOptions,
  limit = MAX_MARKS,
): SmartMatch[] {
  if (query.text === '') return [];
  const pattern = new RegExp(escapeRegExp(query.text), options.matchCase ? 'gu' : 'giu');
  const isWord = (pos: number) => {
    if (pos < 0 || pos >= state.doc.length) return false;
    return state.charCategorizer(pos)(state.sliceDoc(pos, pos + 1)) === CharCategory.Word;
  };
  const out: SmartMatch[] = [];
  let last = -1;
  for (const range of ranges) {
    const from = Math.max(0, range.from - query.text.length);
    const to = Math.min(state.doc.length, range.to + query.text.length);
    const text = state.sliceDoc(from, to);
    pattern.lastIndex = 0;
    for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
      if (m[0] === '') {
        pattern.lastIndex++;
        continue;
      }
      const start = from + m.index;
      const end = start + m[0].length;
      if (start < last) continue;
      if (options.wholeWord && (isWord(start - 1) || isWord(end))) continue;
      const selected = query.from === start && query.to === end;
      if (selected && !query.caretWord) continue;
      out.push({ from: start, to: end, main: selected });
      last = end;
      if (out.length >= limit) return out;
    }
  }
  return out;
}

const mark = Decoration.mark({ class: 'cm-selectionMatch' });
const mainMark = Decoration.mark({ class: 'cm-selectionMatch cm-selectionMatch-main' });

export interface SmartSource {
  options(view: EditorView): SmartOptions;
  /** Whether the view is the active one, whose selection gives the query. */
  isActive(view: EditorView): boolean;
  /** The active view reports its query text (null for none). */
  report(view: EditorView, query: string | null): void;
  /** The query a view other than the active one shows, or null. */
  mirrored(view: EditorView): string | null;
}

export function smartHighlighter(source: SmartSource): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = this.compute(view);
      }
      update(update: ViewUpdate) {
        const refresh =
          update.transactions.some((tr) => tr.effects.some((e) => e.is(refreshSmartHighlight))) ||
          getSearchQuery(update.startState) !== getSearchQuery(update.state);
        if (refresh || update.docChanged || update.selectionSet || update.viewportChanged || update.focusChanged) {
          this.decorations = this.compute(update.view);
        }
      }
      compute(view: EditorView): DecorationSet {
        const options = source.options(view);
        let query: Pick<SmartQuery, 'text'> & Partial<SmartQuery>;
        if (source.isActive(view)) {
          const own = smartQuery(view.state, options.wholeWord);
          source.report(view, own?.text ?? null);
          if (!own) return Decoration.none;
          query = own;
        } else {
          const text = source.mirrored(view);
          if (text === null) return Decoration.none;
          query = { text };
        }
        const builder = new RangeSetBuilder<Decoration>();
        for (const m of smartMatches(view.state, view.visibleRanges, query, options))
          builder.add(m.from, m.to, m.main ? mainMark : mark);
        return builder.finish();
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
