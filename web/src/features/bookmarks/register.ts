// The feature registration `bookmarks`: bookmarks, the five mark styles and the change history,
// with their commands and menus.
import { Compartment, type Extension, type StateEffectType } from '@codemirror/state';
import type { App } from '../../services/app';
import type { EditorDocument } from '../../services/editor/editor-service';
import { findMarkField } from '../../services/editor/find-marks';
import {
  BOOKMARK_EFFECTS,
  bookmarkField,
  bookmarksOf,
  bookmarkUndo,
  findMarkBookmarks,
} from '../../services/editor/bookmark-state';
import {
  changeHistoryField,
  changeHistoryUndo,
  MIRRORED_HISTORY_EFFECTS,
  prepareChangeHistory,
  savedEffect,
} from './change-history';
import { bookmarkCommands, CHANGE_HISTORY_SETTING, changeHistoryCommands, styleCommands } from './commands';
import { bookmarkGutter, bookmarkTheme, changeGutter } from './gutters';
import { markStyleField, STYLE_EFFECTS, STYLE_NUMBERS } from './mark-styles';
import english from './locales/en.json';

/** Whether a document's editor currently holds the change history. */
export const CHANGE_HISTORY_SHOWN = 'bookmarks.changeHistoryShown';

const changeHistoryCompartment = new Compartment();
const changeHistory: Extension = [changeHistoryField, changeHistoryUndo, prepareChangeHistory, changeGutter];

export function registerBookmarks(app: App): void {
  const { docs, settings, menus } = app;
  app.i18n.addBundle('bookmarks', { en: english });
  settings.registerDefaults({
    [CHANGE_HISTORY_SETTING]: true,
  });

  for (const type of [...BOOKMARK_EFFECTS, ...STYLE_EFFECTS, ...MIRRORED_HISTORY_EFFECTS]) {
    docs.registerMirroredEffect(type as StateEffectType<unknown>);
  }

  const shouldShow = (doc: EditorDocument) =>
    settings.get(CHANGE_HISTORY_SETTING) !== false && doc.largeFile?.mode !== 'restricted';
  app.editor.registerExtension([
    findMarkField,
    bookmarkField,
    bookmarkUndo,
    findMarkBookmarks,
    bookmarkGutter,
    bookmarkTheme,
    markStyleField,
  ]);
  app.editor.registerExtension((doc) => {
    if (!doc.data.has(CHANGE_HISTORY_SHOWN)) doc.data.set(CHANGE_HISTORY_SHOWN, shouldShow(doc));
    return changeHistoryCompartment.of(doc.data.get(CHANGE_HISTORY_SHOWN) === true ? changeHistory : []);
  });
  const sync = (doc: EditorDocument) => {
    const show = shouldShow(doc);
    if (doc.data.get(CHANGE_HISTORY_SHOWN) === show) return;
    doc.data.set(CHANGE_HISTORY_SHOWN, show);
    doc.dispatch({ effects: changeHistoryCompartment.reconfigure(show ? changeHistory : []) });
  };
  const syncAll = () => {
    for (const doc of docs.all()) sync(doc);
  };
  settings.onDidChange(({ keys }) => {
    if (keys.includes(CHANGE_HISTORY_SETTING)) syncAll();
  });
  docs.onDidChangeMeta(syncAll);
  docs.onDidSave((doc) => doc.dispatch({ effects: savedEffect.of(null) }));

  app.context.set('hasBookmarks', () => {
    const doc = docs.active();
    return doc !== null && bookmarksOf(doc.state).length > 0;
  });

  app.commands.registerAll([...bookmarkCommands(app), ...styleCommands(app), ...changeHistoryCommands(app)]);
  registerMenus(menus);
}

const ORDINALS = STYLE_NUMBERS.map((n) => ({ n, args: { style: n } }));

function registerMenus(menus: App['menus']): void {
  const submenu = (name: string, group: string, order: number) =>
    menus.addSubmenu(`search/${name}`, `bookmarks:menu.${name}`, { group, order });
  submenu('styleAll', '7_styles', 1);
  submenu('styleOne', '7_styles', 2);
  submenu('clearStyle', '7_styles', 3);
  submenu('jumpUp', '7_styles', 4);
  submenu('jumpDown', '7_styles', 5);
  submenu('copyStyled', '7_styles', 6);
  submenu('changeHistory', '7_changeHistory', 1);
  submenu('bookmark', '8_bookmark', 1);

  const perStyle = (command: string, label: string) =>
    ORDINALS.map(({ n, args }) => ({ command, args, label: `bookmarks:menu.${label}${n}`, order: n }));
  const findMark = (command: string, order: number) => ({
    command,
    args: { style: 'find' },
    label: 'bookmarks:menu.findMarkStyle',
    order,
  });
  menus.add('search/styleAll', ...perStyle('search.styleAll', 'using'));
  menus.add('search/styleOne', ...perStyle('search.styleOne', 'using'));
  menus.add('search/clearStyle', ...perStyle('search.clearStyle', 'clear'), {
    command: 'search.clearAllStyles',
    order: 10,
  });
  menus.add('search/jumpUp', ...perStyle('search.jumpUp', 'style'), findMark('search.jumpUp', 10));
  menus.add('search/jumpDown', ...perStyle('search.jumpDown', 'style'), findMark('search.jumpDown', 10));
  menus.add(
    'search/copyStyled',
    ...perStyle('search.copyStyled', 'style'),
    { command: 'search.copyStyled', args: { style: 'all' }, label: 'bookmarks:menu.allStyles', order: 10 },
    findMark('search.copyStyled', 11),
  );
  menus.add(
    'search/changeHistory',
    { command: 'changeHistory.next', group: '1_go', order: 1 },
    { command: 'changeHistory.previous', group: '1_go', order: 2 },
    { command: 'changeHistory.clear', group: '2_clear' },
  );
  const navigate = ['toggle', 'next', 'previous', 'clearAll'];
  const lines = ['cutLines', 'copyLines', 'pasteToLines', 'removeLines', 'removeUnmarkedLines', 'inverse'];
  menus.add(
    'search/bookmark',
    ...navigate.map((name, i) => ({ command: `bookmark.${name}`, group: '1_navigate', order: i + 1 })),
    ...lines.map((name, i) => ({ command: `bookmark.${name}`, group: '2_lines', order: i + 1 })),
  );
  menus.add(
    'editor/context',
    { submenu: 'search/styleAll', label: 'bookmarks:menu.styleAll', group: '4_styles', order: 1 },
    { submenu: 'search/styleOne', label: 'bookmarks:menu.styleOne', group: '4_styles', order: 2 },
    { submenu: 'search/clearStyle', label: 'bookmarks:menu.clearStyle', group: '4_styles', order: 3 },
  );
  menus.add('view', { command: 'view.toggleChangeHistory', group: '5_editor', order: 60 });
}
