// The bookmarks of every editor from the first frame: their state, the gutter that shows them (a
// click toggles a line), the find dialog's "bookmark line", and the record of edits the change
// history reads once its code arrives. A restored session's bookmarks show with the text; the
// bookmark commands, mark styles and change history load later.
import { Prec, type StateEffectType } from '@codemirror/state';
import { EditorView, gutter, GutterMarker, type BlockInfo, type ViewUpdate } from '@codemirror/view';
import type { ContextKeyService } from '../context/context-keys';
import type { DocumentManager } from '../documents/manager';
import type { EditorService } from './editor-service';
import {
  BOOKMARK_EFFECTS,
  bookmarkField,
  bookmarksOf,
  bookmarkUndo,
  findMarkBookmarks,
  lowerBound,
  toggleBookmarkEffect,
} from './bookmark-state';
import { ChangeRecorder, recordedSaveEffect } from './change-record';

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

/** The gutter, left of every other; a primary-button click toggles the clicked line. */
export const bookmarkGutter = Prec.high(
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

const LIGHT = { '--vl-bookmark': '#2f6fdd', '--vl-bookmark-shine': '#a9c8ff', '--vl-bookmark-edge': '#1d4ea8' };
const DARK: typeof LIGHT = {
  '--vl-bookmark': '#4c8dff',
  '--vl-bookmark-shine': '#b7d0ff',
  '--vl-bookmark-edge': '#2d62c4',
};

/**
 * The defaults live under names of their own: a theme that sets `--vl-bookmark` and the others
 * anywhere above the editor wins over them.
 */
export const themeDefaults = (colours: Record<string, string>) =>
  Object.fromEntries(Object.entries(colours).map(([name, value]) => [name.replace('--vl-', '--vl-default-'), value]));

/** A colour of the bookmarks' or marks' palette, a theme's own value first. */
export const themeColour = (name: string) => `var(${name}, var(${name.replace('--vl-', '--vl-default-')}))`;

const bookmarkTheme = EditorView.baseTheme({
  '&light': themeDefaults(LIGHT),
  '&dark': themeDefaults(DARK),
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
    background: `radial-gradient(circle at 35% 35%, ${themeColour('--vl-bookmark-shine')} 0%, ${themeColour('--vl-bookmark')} 55%, ${themeColour('--vl-bookmark-edge')} 100%)`,
    boxShadow: `0 0 0 1px ${themeColour('--vl-bookmark-edge')}`,
  },
});

/** What the bookmarks need of the App (they are put in as it is built). */
export interface BookmarksHost {
  readonly docs: DocumentManager;
  readonly editor: EditorService;
  readonly context: ContextKeyService;
}

// By the App's editor service, whose editors they are kept in.
const recorders = new WeakMap<object, ChangeRecorder>();

/** Puts the bookmarks in every editor; called as the App is built. */
export function installBookmarks(app: BookmarksHost): void {
  const { docs, editor } = app;
  for (const type of [...BOOKMARK_EFFECTS, recordedSaveEffect]) {
    docs.registerMirroredEffect(type as StateEffectType<unknown>);
  }
  const recorder = new ChangeRecorder(() => editor.docs());
  recorders.set(editor, recorder);
  editor.registerExtension([bookmarkField, bookmarkUndo, findMarkBookmarks, bookmarkGutter, bookmarkTheme]);
  editor.registerExtension(recorder.extension);
  docs.onDidSave((doc) => {
    if (recorder.active) doc.dispatch({ effects: recordedSaveEffect.of(null) });
  });
  app.context.set('hasBookmarks', () => {
    const doc = docs.active();
    return doc !== null && bookmarksOf(doc.state).length > 0;
  });
}

/** The record of the editors' edits and saves, which the change history takes as its code arrives. */
export function changeRecorder(app: { readonly editor: EditorService }): ChangeRecorder {
  const recorder = recorders.get(app.editor);
  if (!recorder) throw new Error('the bookmarks are not installed');
  return recorder;
}
