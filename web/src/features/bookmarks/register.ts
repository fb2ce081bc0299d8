// The feature registration `bookmarks`: the bookmark commands, the five mark styles and the change
// history, with their commands and menus. The bookmarks themselves and their gutter are the
// editor's from the first frame; this code comes once start-up is done, and the change history
// fills its gutter's place with what was edited and saved before it came.
import type { Extension, StateEffectType } from '@codemirror/state';
import type { App } from '../../services/app';
import { changeRecorder } from '../../services/editor/bookmarks';
import { recordedSteps } from '../../services/editor/change-record';
import { declaredGutter, fillGutter } from '../../services/contributions/gutter-slots';
import { featureEvents } from '../../services/contributions/registry';
import type { Document } from '../../services/documents/document';
import {
  changeHistoryField,
  changeHistoryUndo,
  MIRRORED_HISTORY_EFFECTS,
  prepareChangeHistory,
  replayedHistory,
  savedEffect,
} from './change-history';
import { bookmarkCommands, CHANGE_HISTORY_SETTING, changeHistoryCommands, styleCommands } from './commands';
import { changeGutter, marksTheme } from './gutters';
import { markStyleField, STYLE_EFFECTS, STYLE_NUMBERS } from './mark-styles';
import declaration from './contributes.json';
import english from './locales/en.json';

/** The change history's gutter place, declared with the feature. */
export const CHANGE_GUTTER = 'changeHistory';

const changeHistory: Extension = [
  // An editor that was open before this code keeps the history of what it recorded meanwhile.
  changeHistoryField.init((state) => replayedHistory(recordedSteps(state))),
  changeHistoryUndo,
  prepareChangeHistory,
  changeGutter,
];

export function registerBookmarks(app: App): void {
  const { docs, settings, menus } = app;
  app.i18n.addBundle('bookmarks', { en: english });
  settings.registerDefaults({
    [CHANGE_HISTORY_SETTING]: true,
  });

  for (const type of [...STYLE_EFFECTS, ...MIRRORED_HISTORY_EFFECTS]) {
    docs.registerMirroredEffect(type as StateEffectType<unknown>);
  }
  app.editor.registerExtension([markStyleField, marksTheme]);

  const gutters = fillGutter(app, declaredGutter(declaration, CHANGE_GUTTER), changeHistory);
  // The history has what the editors recorded, saves included: those saves, handed over again
  // below, are not made twice. The editors record no more.
  const recordedSaves = new WeakMap<Document, number>();
  for (const doc of docs.all()) {
    const saves = (recordedSteps(doc.state) ?? []).filter((step) => step === 'saved').length;
    if (saves > 0) recordedSaves.set(doc, saves);
  }
  changeRecorder(app).stop();
  // Those saves are handed over as this code finishes registering; a later one is always made.
  setTimeout(() => docs.all().forEach((doc) => recordedSaves.delete(doc)), 0);

  const events = featureEvents(app, 'bookmarks');
  const syncAll = () => {
    for (const doc of docs.all()) gutters.sync(CHANGE_GUTTER, doc);
  };
  events.on('configurationChanged', ({ keys }) => {
    if (keys.includes(CHANGE_HISTORY_SETTING)) syncAll();
  });
  events.on('documentChanged', syncAll);
  events.on('documentSaved', ({ doc }) => {
    const recorded = recordedSaves.get(doc) ?? 0;
    if (recorded > 0) recordedSaves.set(doc, recorded - 1);
    else doc.dispatch({ effects: savedEffect.of(null) });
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
