// The bookmark gutter (left of every other gutter), the change gutter and the colours of
// bookmarks, mark styles and change marks, with light and dark defaults a theme may override.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, gutter, GutterMarker, type BlockInfo, type ViewUpdate } from '@codemirror/view';
import { bookmarkField, lowerBound, toggleBookmarkEffect } from '../../services/editor/bookmark-state';
import { changeHistoryField, lineMark } from './change-history';

class BookmarkMarker extends GutterMarker {
  override toDOM(): Node {
    const dot = document.createElement('div');
    dot.className = 'vl-bookmark-marker';
    return dot;
  }
}
const bookmarkMarker = new BookmarkMarker();

function isBookmarked(view: EditorView, line: BlockInfo): boolean {
  const marks = view.state.field(bookmarkField);
  const at = lowerBound(marks, line.from);
  return at < marks.length && marks[at]! <= line.to;
}

/** The gutter; a primary-button click toggles the clicked line. */
export const bookmarkGutter: Extension = Prec.high(
  gutter({
    class: 'vl-bookmark-gutter',
    lineMarker: (view, line) => (isBookmarked(view, line) ? bookmarkMarker : null),
    lineMarkerChange: (update: ViewUpdate) =>
      update.startState.field(bookmarkField) !== update.state.field(bookmarkField),
    domEventHandlers: {
      mousedown(view, line, event) {
        if ((event as MouseEvent).button !== 0) return false;
        view.dispatch({ effects: toggleBookmarkEffect(view.state, view.state.doc.lineAt(line.from).number) });
        event.preventDefault();
        return true;
      },
    },
  }),
);

class ChangeMarker extends GutterMarker {
  constructor(override readonly elementClass: string) {
    super();
  }
}
const unsavedMarker = new ChangeMarker('vl-change-unsaved');
const savedMarker = new ChangeMarker('vl-change-saved');

export const changeGutter: Extension = gutter({
  class: 'vl-change-gutter',
  lineMarker(view, line) {
    const mark = lineMark(view.state.field(changeHistoryField), line.from, line.to);
    return mark === 'unsaved' ? unsavedMarker : mark === 'saved' ? savedMarker : null;
  },
  lineMarkerChange: (update) =>
    update.startState.field(changeHistoryField, false) !== update.state.field(changeHistoryField, false),
});

const LIGHT = {
  '--vl-bookmark': '#2f6fdd',
  '--vl-bookmark-shine': '#a9c8ff',
  '--vl-bookmark-edge': '#1d4ea8',
  '--vl-mark-style-1': '#00ffff80',
  '--vl-mark-style-2': '#ff800073',
  '--vl-mark-style-3': '#ff09',
  '--vl-mark-style-4': '#8000ff4d',
  '--vl-mark-style-5': '#00800059',
  '--vl-change-unsaved': '#ff8000',
  '--vl-change-saved': '#00a000',
};

const DARK: typeof LIGHT = {
  '--vl-bookmark': '#4c8dff',
  '--vl-bookmark-shine': '#b7d0ff',
  '--vl-bookmark-edge': '#2d62c4',
  '--vl-mark-style-1': '#00bec866',
  '--vl-mark-style-2': '#ff8c0066',
  '--vl-mark-style-3': '#dcd20059',
  '--vl-mark-style-4': '#a564ff73',
  '--vl-mark-style-5': '#28aa4673',
  '--vl-change-unsaved': '#e38a2c',
  '--vl-change-saved': '#3fb950',
};

/**
 * The defaults live under names of their own: a theme that sets `--vl-bookmark` and the others
 * anywhere above the editor wins over them.
 */
const defaults = (colours: typeof LIGHT) =>
  Object.fromEntries(Object.entries(colours).map(([name, value]) => [name.replace('--vl-', '--vl-default-'), value]));

const v = (name: keyof typeof LIGHT) => `var(${name}, var(${name.replace('--vl-', '--vl-default-')}))`;

export const bookmarkTheme = EditorView.baseTheme({
  '&light': defaults(LIGHT),
  '&dark': defaults(DARK),
  '.vl-bookmark-gutter': { cursor: 'pointer', minWidth: '16px' },
  '.vl-bookmark-gutter .cm-gutterElement': {
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    padding: '0 2px',
  },
  '.vl-bookmark-marker': {
    width: '10px',
    height: '10px',
    boxSizing: 'border-box',
    borderRadius: '50%',
    background: `radial-gradient(circle at 35% 35%, ${v('--vl-bookmark-shine')} 0%, ${v('--vl-bookmark')} 55%, ${v('--vl-bookmark-edge')} 100%)`,
    boxShadow: `0 0 0 1px ${v('--vl-bookmark-edge')}`,
  },
  ...Object.fromEntries(
    ([1, 2, 3, 4, 5] as const).map((n) => [`.vl-mark-style-${n}`, { backgroundColor: v(`--vl-mark-style-${n}`) }]),
  ),
  '.vl-change-gutter': { minWidth: '4px' },
  '.vl-change-gutter .cm-gutterElement': { padding: '0' },
  '.vl-change-gutter .cm-gutterElement.vl-change-unsaved': { backgroundColor: v('--vl-change-unsaved') },
  '.vl-change-gutter .cm-gutterElement.vl-change-saved': { backgroundColor: v('--vl-change-saved') },
});
