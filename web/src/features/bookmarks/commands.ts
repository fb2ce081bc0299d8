// The bookmark, mark-style and change-history commands.
import type { EditorState } from '@codemirror/state';
import type { Command } from '../../services/commands/commands';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { lineBreakOf } from '../../services/documents/format';
import { findMarkField, rangesOf } from '../../services/editor/find-marks';
import { readClipboard } from '../../services/clipboard/clipboard';
import { copyText } from '../../services/editor/tool-text';
import {
  bookmarkedLines,
  bookmarksOf,
  clearBookmarksEffect,
  setBookmarksEffect,
  toggleBookmarkEffect,
} from '../../services/editor/bookmark-state';
import { changedLineRanges, changeHistoryField, clearHistoryEffect } from './change-history';
import { bookmarkedText, moveSpec, nextOf, pasteToLinesSpec, previousOf, removeLinesSpec } from './line-commands';
import {
  addStyleEffect,
  clearStyleEffect,
  markStyleField,
  STYLE_NUMBERS,
  styleNumber,
  type StyleNumber,
} from './mark-styles';
import { findOccurrences, styleToken } from './style-search';

export const CHANGE_HISTORY_SETTING = 'editor.changeHistory';

const BOOKMARK = 'bookmarks:category.bookmark';
const STYLES = 'bookmarks:category.styles';
const CHANGES = 'bookmarks:category.changeHistory';

type StyleArgs = { style?: unknown } | undefined;

export function bookmarkCommands(app: App): Command[] {
  const active = (): Document | null => app.docs.active();
  const writable = (doc: Document | null): doc is Document => doc !== null && !doc.isReadOnly();

  /** Writes the clipboard; a failure is reported and answers false. */
  const copy = async (text: string): Promise<boolean> => {
    if (await copyText(text)) return true;
    app.notifications.error(app.t('bookmarks:clipboardFailed'));
    return false;
  };

  const removeLines = (doc: Document, lines: readonly number[], userEvent: string): number => {
    const removal = removeLinesSpec(doc.state, lines, userEvent);
    if (!removal) return 0;
    doc.dispatch(removal.spec);
    return removal.count;
  };

  const toggle = (args: { line?: unknown } | undefined) => {
    const doc = active();
    if (!doc) return;
    const state = doc.state;
    const line =
      typeof args?.line === 'number' && Number.isFinite(args.line)
        ? args.line
        : state.doc.lineAt(state.selection.main.head).number;
    doc.dispatch({ effects: toggleBookmarkEffect(state, line) });
  };

  const step = (forward: boolean) => {
    const doc = active();
    if (!doc) return false;
    const state = doc.state;
    const line = state.doc.lineAt(state.selection.main.head);
    const marks = bookmarksOf(state);
    const target = forward ? nextOf(marks, line.to) : previousOf(marks, line.from);
    if (target === null) return false;
    doc.dispatch(moveSpec(doc.view, target, target, 'select.bookmark'));
    return true;
  };

  return [
    {
      id: 'bookmark.toggle',
      title: 'bookmarks:commands.toggle',
      category: BOOKMARK,
      keys: [{ key: 'Mod-F2' }],
      when: 'hasDocument',
      run: toggle,
    },
    {
      id: 'bookmark.next',
      title: 'bookmarks:commands.next',
      category: BOOKMARK,
      keys: [{ key: 'F2' }],
      when: 'hasDocument && hasBookmarks',
      run: () => step(true),
    },
    {
      id: 'bookmark.previous',
      title: 'bookmarks:commands.previous',
      category: BOOKMARK,
      keys: [{ key: 'Shift-F2' }],
      when: 'hasDocument && hasBookmarks',
      run: () => step(false),
    },
    {
      id: 'bookmark.clearAll',
      title: 'bookmarks:commands.clearAll',
      category: BOOKMARK,
      when: 'hasDocument && hasBookmarks',
      run: () => active()?.dispatch({ effects: clearBookmarksEffect.of(null) }),
    },
    {
      id: 'bookmark.cutLines',
      title: 'bookmarks:commands.cutLines',
      category: BOOKMARK,
      when: 'editorWritable && hasBookmarks',
      run: async () => {
        const doc = active();
        if (!writable(doc) || bookmarksOf(doc.state).length === 0) return 0;
        if (!(await copy(bookmarkedText(doc.state, lineBreakOf(doc.meta))))) return 0;
        // The bookmarks as they are once the clipboard has answered.
        return removeLines(doc, bookmarkedLines(doc.state), 'delete.cut');
      },
    },
    {
      id: 'bookmark.copyLines',
      title: 'bookmarks:commands.copyLines',
      category: BOOKMARK,
      when: 'hasDocument && hasBookmarks',
      run: async () => {
        const doc = active();
        if (!doc) return 0;
        const count = bookmarksOf(doc.state).length;
        if (count === 0) return 0;
        return (await copy(bookmarkedText(doc.state, lineBreakOf(doc.meta)))) ? count : 0;
      },
    },
    {
      id: 'bookmark.pasteToLines',
      title: 'bookmarks:commands.pasteToLines',
      category: BOOKMARK,
      when: 'editorWritable && hasBookmarks',
      run: async (args: { text?: unknown } | undefined) => {
        if (!writable(active())) return 0;
        let text: string | null | undefined;
        if (typeof args?.text === 'string') text = args.text;
        else {
          text = await readClipboard(app);
          if (text === undefined) {
            app.notifications.error(app.t('bookmarks:clipboardFailed'));
            return 0;
          }
          if (!text) return 0;
        }
        const doc = active();
        if (!writable(doc)) return 0;
        const count = bookmarksOf(doc.state).length;
        if (count === 0) return 0;
        doc.dispatch(pasteToLinesSpec(doc.state, text));
        return count;
      },
    },
    {
      id: 'bookmark.removeLines',
      title: 'bookmarks:commands.removeLines',
      category: BOOKMARK,
      when: 'editorWritable && hasBookmarks',
      run: () => {
        const doc = active();
        return writable(doc) ? removeLines(doc, bookmarkedLines(doc.state), 'delete.bookmarked') : 0;
      },
    },
    {
      id: 'bookmark.removeUnmarkedLines',
      title: 'bookmarks:commands.removeUnmarkedLines',
      category: BOOKMARK,
      when: 'editorWritable',
      run: () => {
        const doc = active();
        if (!writable(doc)) return 0;
        const marked = new Set(bookmarkedLines(doc.state));
        const lines = Array.from({ length: doc.state.doc.lines }, (_, i) => i + 1).filter((n) => !marked.has(n));
        return removeLines(doc, lines, 'delete.unmarked');
      },
    },
    {
      id: 'bookmark.inverse',
      title: 'bookmarks:commands.inverse',
      category: BOOKMARK,
      when: 'hasDocument',
      run: () => {
        const doc = active();
        if (!doc) return;
        const text = doc.state.doc;
        const marked = new Set(bookmarksOf(doc.state));
        const starts: number[] = [];
        for (let n = 1; n <= text.lines; n++) {
          const from = text.line(n).from;
          if (!marked.has(from)) starts.push(from);
        }
        doc.dispatch({ effects: setBookmarksEffect.of(starts) });
      },
    },
  ];
}

/** The ranges a jump or copy works on: one style, the find marks, or all five styles. */
function styledRanges(state: EditorState, selector: StyleNumber | 'find' | 'all'): { from: number; to: number }[] {
  if (selector === 'find') {
    const marks = state.field(findMarkField, false);
    return marks ? rangesOf(marks) : [];
  }
  const sets = state.field(markStyleField, false);
  if (!sets) return [];
  if (selector !== 'all') return rangesOf(sets[selector - 1]!);
  const all = sets.flatMap((set) => rangesOf(set)).sort((a, b) => a.from - b.from || a.to - b.to);
  return all.filter((r, i) => i === 0 || r.from !== all[i - 1]!.from || r.to !== all[i - 1]!.to);
}

export function styleCommands(app: App): Command[] {
  const active = (): Document | null => app.docs.active();
  const jumpSelector = (args: StyleArgs) => (args?.style === 'find' ? 'find' : (styleNumber(args?.style) ?? 1));

  const jump = (args: StyleArgs, down: boolean) => {
    const doc = active();
    if (!doc) return false;
    const ranges = styledRanges(doc.state, jumpSelector(args));
    if (ranges.length === 0) return false;
    const main = doc.state.selection.main;
    let target = down ? ranges.find((r) => r.from >= main.to) : [...ranges].reverse().find((r) => r.to <= main.from);
    target ??= down ? ranges[0]! : ranges[ranges.length - 1]!;
    doc.dispatch(moveSpec(doc.view, target.from, target.to, 'select.style'));
    return true;
  };

  const style = (args: StyleArgs, all: boolean) => {
    const doc = active();
    if (!doc) return 0;
    const token = styleToken(doc.state);
    if (!token) return 0;
    const number = styleNumber(args?.style) ?? 1;
    let ranges = [{ from: token.from, to: token.to }];
    if (all) {
      const wholeWordSetting = app.settings.get('highlight.markAll.wholeWord');
      const wholeWord = typeof wholeWordSetting === 'boolean' ? wholeWordSetting : token.wholeWord;
      const matchCase = app.settings.get('highlight.markAll.matchCase') !== false;
      ranges = findOccurrences(doc.state, token.text, matchCase, wholeWord);
    }
    doc.dispatch({ effects: addStyleEffect.of({ style: number, ranges }) });
    return ranges.length;
  };

  return [
    {
      id: 'search.styleAll',
      title: 'bookmarks:commands.styleAll',
      category: STYLES,
      when: 'hasDocument',
      run: (args: StyleArgs) => style(args, true),
    },
    {
      id: 'search.styleOne',
      title: 'bookmarks:commands.styleOne',
      category: STYLES,
      when: 'hasDocument',
      run: (args: StyleArgs) => (style(args, false) > 0 ? 1 : 0),
    },
    {
      id: 'search.clearStyle',
      title: 'bookmarks:commands.clearStyle',
      category: STYLES,
      when: 'hasDocument',
      run: (args: StyleArgs) =>
        active()?.dispatch({ effects: clearStyleEffect.of({ style: styleNumber(args?.style) ?? 'all' }) }),
    },
    {
      id: 'search.clearAllStyles',
      title: 'bookmarks:commands.clearAllStyles',
      category: STYLES,
      when: 'hasDocument',
      run: () => active()?.dispatch({ effects: clearStyleEffect.of({ style: 'all' }) }),
    },
    {
      id: 'search.jumpUp',
      title: 'bookmarks:commands.jumpUp',
      category: STYLES,
      when: 'hasDocument',
      keys: STYLE_NUMBERS.map((n) => ({ key: `Ctrl-Shift-${n}`, mac: '', args: { style: n } })),
      run: (args: StyleArgs) => jump(args, false),
    },
    {
      id: 'search.jumpDown',
      title: 'bookmarks:commands.jumpDown',
      category: STYLES,
      when: 'hasDocument',
      run: (args: StyleArgs) => jump(args, true),
    },
    {
      id: 'search.copyStyled',
      title: 'bookmarks:commands.copyStyled',
      category: STYLES,
      when: 'hasDocument',
      run: async (args: StyleArgs) => {
        const doc = active();
        if (!doc) return 0;
        const selector = args?.style === 'find' ? 'find' : (styleNumber(args?.style) ?? 'all');
        const ranges = styledRanges(doc.state, selector);
        if (ranges.length === 0) return 0;
        const lineBreak = lineBreakOf(doc.meta);
        const text = ranges.map((r) => doc.state.sliceDoc(r.from, r.to).replace(/\n/g, lineBreak)).join(lineBreak);
        if (!(await copyText(text))) {
          app.notifications.error(app.t('bookmarks:clipboardFailed'));
          return 0;
        }
        return ranges.length;
      },
    },
  ];
}

export function changeHistoryCommands(app: App): Command[] {
  const step = (forward: boolean) => {
    const doc = app.docs.active();
    if (!doc) return false;
    const history = doc.state.field(changeHistoryField, false);
    const ranges = history ? changedLineRanges(history, doc.state.doc) : [];
    if (ranges.length === 0) {
      app.notifications.info(app.t('bookmarks:noChanges'));
      return false;
    }
    const line = doc.state.doc.lineAt(doc.state.selection.main.head);
    let target = forward ? ranges.find((r) => r.from > line.to) : [...ranges].reverse().find((r) => r.to < line.from);
    target ??= forward ? ranges[0]! : ranges[ranges.length - 1]!;
    doc.dispatch(moveSpec(doc.view, target.from, target.from, 'select.change'));
    return true;
  };
  return [
    {
      id: 'changeHistory.next',
      title: 'bookmarks:commands.nextChange',
      category: CHANGES,
      keys: [{ key: 'Ctrl-Alt-PageDown', mac: '' }],
      when: 'hasDocument',
      run: () => step(true),
    },
    {
      id: 'changeHistory.previous',
      title: 'bookmarks:commands.previousChange',
      category: CHANGES,
      keys: [{ key: 'Ctrl-Alt-PageUp', mac: '' }],
      when: 'hasDocument',
      run: () => step(false),
    },
    {
      id: 'changeHistory.clear',
      title: 'bookmarks:commands.clearChangeHistory',
      category: CHANGES,
      when: 'hasDocument',
      run: () => app.docs.active()?.dispatch({ effects: clearHistoryEffect.of(null) }),
    },
    {
      id: 'view.toggleChangeHistory',
      title: 'bookmarks:commands.showChangeHistory',
      category: 'common:menu.view',
      run: () => app.settings.set(CHANGE_HISTORY_SETTING, app.settings.get(CHANGE_HISTORY_SETTING) !== true),
      checked: () => app.settings.get(CHANGE_HISTORY_SETTING) === true,
    },
  ];
}
