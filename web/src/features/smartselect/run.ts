// Smart selection at work: growing and shrinking step by step, selecting inside pairs and
// surrounding. Loaded when one of the commands first runs.
import { EditorSelection, type EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { bracketPairs, enclosing, expandRange, quotePairs, type Pair, type Span } from './candidates';
import { SurroundDialog } from './dialog';
import { lastSelection, popSelection, pushSelection, selectionHistory } from './history';
import { surroundTransaction, type SurroundPair } from './surround';

/** Each range moved to what `next` gives; null when none moved. */
function stepSelection(state: EditorState, next: (text: string, range: Span) => Span | null): EditorSelection | null {
  const text = state.doc.toString();
  let moved = false;
  const ranges = state.selection.ranges.map((range) => {
    const span = next(text, { from: range.from, to: range.to });
    if (!span || (span.from === range.from && span.to === range.to)) return range;
    moved = true;
    return EditorSelection.range(span.from, span.to);
  });
  return moved ? EditorSelection.create(ranges, state.selection.mainIndex) : null;
}

/** The commands' work, bound to the App. */
export function smartSelectActions(app: App) {
  // The steps to shrink back through are kept from the first smart selection on.
  app.editor.registerExtension(selectionHistory);
  const t = (key: string) => app.t(`smartselect:${key}`);

  const viewOf = (writable: boolean): EditorView | null => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || doc.largeFile?.mode === 'paged' || (writable && doc.isReadOnly())) return null;
    return view;
  };

  const step = (userEvent: string, next: (text: string, range: Span) => Span | null, missing?: string): boolean => {
    const view = viewOf(false);
    if (!view) return false;
    const selection = stepSelection(view.state, next);
    if (!selection) {
      if (missing) app.notifications.info(t(missing));
      return false;
    }
    view.dispatch({ selection, effects: pushSelection.of(view.state.selection), userEvent, scrollIntoView: true });
    return true;
  };

  const inside = (pairs: (text: string, range: Span) => Pair[]) => (text: string, range: Span) =>
    enclosing(pairs(text, range), range);

  const shrink = (): boolean => {
    const view = viewOf(false);
    const previous = view && lastSelection(view.state);
    if (!view || !previous) return false;
    view.dispatch({
      selection: previous,
      effects: popSelection.of(null),
      userEvent: 'select.smartShrink',
      scrollIntoView: true,
    });
    return true;
  };

  const surround = (pair: SurroundPair): boolean => {
    const view = viewOf(true);
    if (!view) return false;
    view.dispatch(surroundTransaction(view.state, pair));
    return true;
  };

  const surroundCustom = async (): Promise<boolean> => {
    const view = viewOf(true);
    if (!view) return false;
    const main = view.state.selection.main;
    const selected = view.state.sliceDoc(main.from, main.to);
    const pair = await app.dialogs.show<SurroundPair | null>(
      (close) => createElement(SurroundDialog, { selected, close }),
      null,
    );
    view.focus();
    return pair ? surround(pair) : false;
  };

  return {
    expand: () => step('select.smartExpand', expandRange),
    shrink,
    insideBrackets: () => step('select.brackets', inside(bracketPairs), 'noBrackets'),
    insideQuotes: () => step('select.quotes', inside(quotePairs), 'noQuotes'),
    surround,
    surroundCustom,
  };
}
