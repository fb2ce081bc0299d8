// The feature registration `smartselect`: selections that grow and shrink step by step, select
// inside brackets or quotes, and surround the selection with delimiters.
import { EditorSelection, type EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { bracketPairs, enclosing, expandRange, quotePairs, type Pair, type Span } from './candidates';
import { SurroundDialog } from './dialog';
import { lastSelection, popSelection, pushSelection, selectionHistory } from './history';
import english from './locales/en.json';
import { surroundTransaction, type SurroundPair } from './surround';

const READ_WHEN = 'hasDocument && !pagedDocument';
const WRITE_WHEN = 'editorWritable && !pagedDocument';

const SURROUNDS: ReadonlyArray<{ name: string; pair: SurroundPair }> = [
  { name: 'surroundParens', pair: { left: '(', right: ')' } },
  { name: 'surroundBrackets', pair: { left: '[', right: ']' } },
  { name: 'surroundBraces', pair: { left: '{', right: '}' } },
  { name: 'surroundDoubleQuotes', pair: { left: '"', right: '"' } },
  { name: 'surroundSingleQuotes', pair: { left: "'", right: "'" } },
  { name: 'surroundBackticks', pair: { left: '`', right: '`' } },
  { name: 'surroundCodeFence', pair: { left: '```\n', right: '\n```' } },
];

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

export function registerSmartSelect(app: App): void {
  app.i18n.addBundle('smartselect', { en: english });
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

  const command = (name: string, when: string, run: Command['run'], recordable = true): Command => ({
    id: `edit.${name}`,
    title: `smartselect:cmd.${name}`,
    category: 'lineops:category',
    when,
    ...(recordable ? {} : { recordable: false }),
    run,
  });
  app.commands.registerAll([
    command('expandSelection', READ_WHEN, () => step('select.smartExpand', expandRange), false),
    command('shrinkSelection', READ_WHEN, shrink, false),
    command(
      'selectInsideBrackets',
      READ_WHEN,
      () => step('select.brackets', inside(bracketPairs), 'noBrackets'),
      false,
    ),
    command('selectInsideQuotes', READ_WHEN, () => step('select.quotes', inside(quotePairs), 'noQuotes'), false),
    ...SURROUNDS.map(({ name, pair }) => command(name, WRITE_WHEN, () => surround(pair))),
    command('surroundCustom', WRITE_WHEN, () => surroundCustom(), false),
  ]);

  const { menus } = app;
  const items = (menu: string, group: string, names: string[]) =>
    menus.add(menu, ...names.map((name, i) => ({ command: `edit.${name}`, group, order: i + 1 })));
  menus.addSubmenu('edit/onSelection/smartSelect', 'smartselect:menu.smartSelect', { group: '3_smart', order: 10 });
  items('edit/onSelection/smartSelect', '1_step', ['expandSelection', 'shrinkSelection']);
  items('edit/onSelection/smartSelect', '2_pair', ['selectInsideBrackets', 'selectInsideQuotes']);
  menus.addSubmenu('edit/onSelection/surround', 'smartselect:menu.surround', { group: '3_smart', order: 20 });
  items('edit/onSelection/surround', '1_brackets', ['surroundParens', 'surroundBrackets', 'surroundBraces']);
  items('edit/onSelection/surround', '2_quotes', ['surroundDoubleQuotes', 'surroundSingleQuotes', 'surroundBackticks']);
  items('edit/onSelection/surround', '3_blocks', ['surroundCodeFence', 'surroundCustom']);
}
