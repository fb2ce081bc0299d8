// The Edit menu's submenus of group "4_convert" and the editor context menu entries.
import type { App } from '../../services/app';
import { SORT_ORDERS } from './sort';

export function registerLineOpsMenus(app: App): void {
  const { menus } = app;
  const group = { group: '4_convert' };
  const sub = (id: string, label: string, order: number) =>
    menus.addSubmenu(id, `lineops:menu.${label}`, { ...group, order });
  const items = (menu: string, groupName: string, entries: Array<string | [string, string]>) =>
    menus.add(
      menu,
      ...entries.map((entry, i) =>
        typeof entry === 'string'
          ? { command: `edit.${entry}`, group: groupName, order: i + 1 }
          : { command: entry[0], label: `lineops:menu.${entry[1]}`, group: groupName, order: i + 1 },
      ),
    );

  sub('edit/insert', 'insert', 10);
  items('edit/insert', '1_dateTime', ['insertDateTimeShort', 'insertDateTimeLong', 'insertDateTimeCustom']);
  items('edit/insert', '2_format', ['dateTimeFormat']);

  sub('edit/copyToClipboard', 'copyToClipboard', 20);
  items('edit/copyToClipboard', '1_current', ['copyFullPath', 'copyFileName', 'copyDirPath']);
  items('edit/copyToClipboard', '2_all', ['copyAllFileNames', 'copyAllFilePaths']);

  sub('edit/indent', 'indent', 30);
  items('edit/indent', '1_indent', [
    ['editor.indentMore', 'indentMore'],
    ['editor.indentLess', 'indentLess'],
  ]);

  sub('edit/convertCase', 'convertCase', 40);
  items('edit/convertCase', '1_case', [
    'upperCase',
    'lowerCase',
    'properCase',
    'properCaseBlend',
    'sentenceCase',
    'sentenceCaseBlend',
    'invertCase',
    'randomCase',
  ]);
  menus.addSubmenu('edit/convertCase/rules', 'lineops:menu.caseRules', { group: '2_rules', order: 1 });
  menus.add(
    'edit/convertCase/rules',
    ...(
      [
        ['invariant', 'caseInvariant'],
        ['tr', 'caseTurkish'],
        ['auto', 'caseAuto'],
      ] as const
    ).map(([locale, label], i) => ({
      command: 'edit.setCaseLocale',
      args: { locale },
      label: `lineops:menu.${label}`,
      group: '1_rules',
      order: i + 1,
    })),
  );

  sub('edit/lineOps', 'lineOps', 50);
  items('edit/lineOps', '1_lines', [
    ['editor.copyLineDown', 'copyLineDown'],
    'removeDuplicateLines',
    'removeConsecutiveDuplicateLines',
    'splitLines',
    'joinLines',
    ['editor.moveLineUp', 'moveLineUp'],
    ['editor.moveLineDown', 'moveLineDown'],
    'removeEmptyLines',
    'removeBlankLines',
    'insertBlankLineAbove',
    'insertBlankLineBelow',
  ]);
  items('edit/lineOps', '2_order', ['reverseLines', 'randomizeLines']);
  items(
    'edit/lineOps',
    '3_sortAsc',
    SORT_ORDERS.map((order) => `sortLines${order}Ascending`),
  );
  items(
    'edit/lineOps',
    '4_sortDesc',
    SORT_ORDERS.map((order) => `sortLines${order}Descending`),
  );
  items('edit/lineOps', '5_line', ['transposeLine', 'lineCut', 'lineCopy', ['editor.deleteLine', 'deleteLine']]);

  sub('edit/comment', 'comment', 60);
  items('edit/comment', '1_comment', [
    ['editor.toggleComment', 'toggleComment'],
    ['editor.lineComment', 'lineComment'],
    ['editor.lineUncomment', 'lineUncomment'],
    ['editor.toggleBlockComment', 'toggleBlockComment'],
    'blockUncomment',
  ]);

  sub('edit/blankOps', 'blankOps', 80);
  items('edit/blankOps', '1_trim', [
    'trimTrailingSpace',
    'trimLeadingSpace',
    'trimLeadingAndTrailingSpace',
    'eolToSpace',
    'trimBothAndEolToSpace',
  ]);
  items('edit/blankOps', '2_tabs', ['tabToSpace', 'spaceToTabAll', 'spaceToTabLeading']);

  sub('edit/onSelection', 'onSelection', 90);
  items('edit/onSelection', '1_open', ['openSelectedFile']);
  items('edit/onSelection', '2_search', ['searchOnInternet', 'changeSearchEngine']);

  items('editor/context', '4_case', ['upperCase', 'lowerCase']);
  items('editor/context', '5_onSelection', ['openSelectedFile', 'searchOnInternet']);
  items('editor/context', '6_comment', [
    ['editor.toggleComment', 'toggleComment'],
    ['editor.toggleBlockComment', 'toggleBlockComment'],
    'blockUncomment',
  ]);
}
