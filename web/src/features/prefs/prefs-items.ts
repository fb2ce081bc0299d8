// The rows the `prefs` feature adds to the dialog.
import { createElement } from 'react';
import { choice, item } from './builtin-items';
import { IndentationRow } from './IndentationRow';
import type { PreferenceContext, PreferenceItem } from '../../services/preferences/model';

const SWITCHED_OFF = [
  ['general', 'general.minimizeToTray'],
  ['tabBar', 'tabs.multiLine'],
  ['tabBar', 'tabs.vertical'],
  ['editing', 'editor.virtualSpace'],
  ['editing', 'editor.smoothFont'],
  ['editing', 'editor.foldMarkerStyle'],
  ['defaultDirectory', 'defaultDirectory.dropFolderOpensFiles'],
  ['language', 'language.sqlBackslash'],
  ['cloudLink', 'cloud.settingsPath'],
] as const;
const ALWAYS_ON = [
  ['editing', 'editor.bookmarkMargin'],
  ['recentFiles', 'recentFiles.dontCheckAtLaunch'],
  ['editing', 'editor.backspaceUnindents'],
  ['files', 'files.autodetectEncoding'],
] as const;

const is = (key: string, value: unknown) => (ctx: PreferenceContext) => ctx.app.settings.get(key) === value;
const not = (key: string) => (ctx: PreferenceContext) => ctx.app.settings.get(key) !== true;

function informational(category: string, key: string, on: boolean): PreferenceItem {
  return item(category, key, 'boolean', { value: () => on, unavailable: () => `prefs:unavailable.${key}` });
}

export function prefsItems(os: string, desktop: boolean): PreferenceItem[] {
  const linksOn = is('link.enabled', true);
  return [
    ...['tabs.lockDrag', 'tabs.closeOnInactive', 'tabs.doubleClickClose', 'tabs.exitOnLastClose'].map((key) =>
      item('tabBar', key),
    ),

    item('editing', 'editor.rightClickKeepsSelection'),
    item('editing', 'editor.scrollBeyondLastLine'),
    choice('editing', 'editor.lineNumberWidth', ['dynamic', 'constant'], {
      hintKey: 'prefs:hint.editor.lineNumberWidth',
    }),
    choice('editing', 'editor.caretWidth', ['default', '1', '2', '3', 'block']),
    item('editing', 'editor.smoothScrolling'),

    item('newDocument', 'newDocument.applyToAnsi', 'boolean', {
      enabled: ({ app }) =>
        app.settings.get('newDocument.encoding') === 'utf-8' && app.settings.get('newDocument.bom') !== true,
    }),

    choice('defaultDirectory', 'defaultDirectory.mode', ['follow', 'remember', 'fixed']),
    item('defaultDirectory', 'defaultDirectory.path', 'folder', { enabled: is('defaultDirectory.mode', 'fixed') }),

    item('recentFiles', 'recentFiles.inSubmenu'),
    choice('recentFiles', 'recentFiles.display', ['fullPath', 'fileName', 'custom']),
    item('recentFiles', 'recentFiles.maxLength', 'number', {
      min: 10,
      max: 512,
      enabled: is('recentFiles.display', 'custom'),
    }),

    item('fileAssociation', 'fileAssociation.register', 'custom', {
      hintKey: `prefs:hint.fileAssociation.${os === 'macos' ? 'macos' : os === 'windows' ? 'windows' : 'linux'}`,
      render: ({ app }) =>
        createElement(
          'button',
          {
            type: 'button',
            className: 'vl-btn',
            disabled: !app.commands.has('settings.defaultApps'),
            onClick: () => void app.commands.execute('settings.defaultApps', undefined, 'menu'),
          },
          app.t('prefs:fileAssociation.choose'),
        ),
    }),

    item('language', 'language.compactMenu'),
    item('language', 'language.indentation', 'custom', {
      render: (ctx) => createElement(IndentationRow, { app: ctx.app }),
    }),

    item('highlighting', 'highlight.smart.matchCase', 'boolean', { enabled: not('highlight.smart.useFindSettings') }),
    item('highlighting', 'highlight.smart.wholeWord', 'boolean', { enabled: not('highlight.smart.useFindSettings') }),
    item('highlighting', 'highlight.smart.useFindSettings'),
    item('highlighting', 'highlight.smart.otherView'),
    item('highlighting', 'highlight.markAll.matchCase'),
    item('highlighting', 'highlight.markAll.wholeWord'),

    item('searching', 'search.dontFillFindField'),
    item('searching', 'search.useWordAtCaret', 'boolean', { enabled: not('search.dontFillFindField') }),
    item('searching', 'search.fillMaxChars', 'number', {
      min: 1,
      max: 16383,
      enabled: not('search.dontFillFindField'),
    }),
    ...[
      'search.monospaceFont',
      'search.keepOpenAfterFindAll',
      'search.confirmReplaceAllInAll',
      'search.replaceDontMove',
    ].map((key) => item('searching', key)),

    choice('multiInstance', 'app.multiInstance', ['mono', 'multi'], {
      unavailable: () => (desktop ? null : 'prefs:unavailable.multiInstance'),
      note: ({ app }) => (os === 'macos' ? { text: app.t('prefs:note.multiInstance.macos') } : null),
    }),
    item('multiInstance', 'insert.dateTimeFormat', 'string'),

    choice('delimiter', 'delimiter.wordCharsMode', ['default', 'custom']),
    item('delimiter', 'delimiter.extraWordChars', 'string', { enabled: is('delimiter.wordCharsMode', 'custom') }),

    item('cloudLink', 'link.enabled'),
    item('cloudLink', 'link.noUnderline', 'boolean', { enabled: linksOn }),
    item('cloudLink', 'link.fullBox', 'boolean', { enabled: linksOn }),
    item('cloudLink', 'link.customSchemes', 'string', { enabled: linksOn }),

    item('files', 'tabs.mruSwitching'),
    item('files', 'window.titleFileNameOnly'),

    item('searchEngine', 'edit.searchEngineUrl', 'string'),

    ...SWITCHED_OFF.map(([category, key]) => informational(category, key, false)),
    ...ALWAYS_ON.map(([category, key]) => informational(category, key, true)),
  ];
}
