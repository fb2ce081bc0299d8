// The change gutter and the colours of mark styles and change marks, with light and dark
// defaults a theme may override (the bookmarks' own are the editor's).
import type { Extension } from '@codemirror/state';
import { EditorView, gutter, GutterMarker } from '@codemirror/view';
import { themeColour as v, themeDefaults as defaults } from '../../services/editor/bookmarks';
import { changeHistoryField, lineMark } from './change-history';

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
  '--vl-mark-style-1': '#00ffff80',
  '--vl-mark-style-2': '#ff800073',
  '--vl-mark-style-3': '#ff09',
  '--vl-mark-style-4': '#8000ff4d',
  '--vl-mark-style-5': '#00800059',
  '--vl-change-unsaved': '#ff8000',
  '--vl-change-saved': '#00a000',
};

const DARK: typeof LIGHT = {
  '--vl-mark-style-1': '#00bec866',
  '--vl-mark-style-2': '#ff8c0066',
  '--vl-mark-style-3': '#dcd20059',
  '--vl-mark-style-4': '#a564ff73',
  '--vl-mark-style-5': '#28aa4673',
  '--vl-change-unsaved': '#e38a2c',
  '--vl-change-saved': '#3fb950',
};

export const marksTheme = EditorView.baseTheme({
  '&light': defaults(LIGHT),
  '&dark': defaults(DARK),
  ...Object.fromEntries(
    ([1, 2, 3, 4, 5] as const).map((n) => [`.vl-mark-style-${n}`, { backgroundColor: v(`--vl-mark-style-${n}`) }]),
  ),
  '.vl-change-gutter': { minWidth: '4px' },
  '.vl-change-gutter .cm-gutterElement': { padding: '0' },
  '.vl-change-gutter .cm-gutterElement.vl-change-unsaved': { backgroundColor: v('--vl-change-unsaved') },
  '.vl-change-gutter .cm-gutterElement.vl-change-saved': { backgroundColor: v('--vl-change-saved') },
});
