// The feature registration `lineops`: the Edit menu's text operations, each one undo step.
import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command, KeyEntry } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { directoryOf, fileNameOf } from '../../services/documents/paths';
import {
  editAnnotations,
  lineBlock,
  lineOperation,
  removeLines,
  selectionBlock,
  type LineBlock,
} from '../../services/text/line-block';
import {
  CaseRules,
  caseTransaction,
  SETTING_CASE_LOCALE,
  turkishRulesChosen,
  type CaseKind,
} from '../../services/text/case';
import { DEFAULT_DATE_TIME_FORMAT, formatDateTime, shortDateTime } from './datetime';
import { blankLineTransaction, sortTransaction, touchedLines } from './line-edits';
import english from './locales/en.json';
import { registerLineOpsMenus } from './menus';
import { nameAt, resolveName } from './open-file';
import { SORT_ORDERS } from './sort';
import { copyText } from '../../services/editor/tool-text';
import * as ops from './transforms';
import { blockUncommentTransaction } from './uncomment';
import {
  DEFAULT_SEARCH_ENGINE,
  isWebUrl,
  MAX_SEARCH_TEXT,
  searchUrl,
  selectionOrWord,
} from '../../services/text/web-search';
import { WINDOW } from '../../services/backend-domains';

const CATEGORY = 'lineops:category';
const CASE_LOCALES = ['invariant', 'tr', 'auto'] as const;

export const SETTING_SPLIT_COLUMN = 'editor.splitColumn';
export const SETTING_DATE_TIME_FORMAT = 'insert.dateTimeFormat';
export const SETTING_SEARCH_ENGINE = 'edit.searchEngineUrl';

interface Spec {
  name: string;
  run: Command['run'];
  /** Undefined: editorWritable; null: none. */
  when?: string | null;
  keys?: KeyEntry[];
  recordable?: boolean;
  palette?: boolean;
  checked?: Command['checked'];
}

function toCommand(spec: Spec): Command {
  const command: Command = {
    id: `edit.${spec.name}`,
    title: `lineops:cmd.${spec.name}`,
    category: CATEGORY,
    run: spec.run,
  };
  const when = spec.when === undefined ? 'editorWritable' : spec.when;
  if (when) command.when = when;
  if (spec.keys) command.keys = spec.keys.map((entry) => ({ ...entry, when: 'editorFocus' }));
  if (spec.recordable === false) command.recordable = false;
  if (spec.palette === false) command.palette = false;
  if (spec.checked) command.checked = spec.checked;
  return command;
}

const key = (key: string, platforms: Omit<KeyEntry, 'key'> = {}): KeyEntry => ({ key, ...platforms });

/** The text that ends each copied line: LF in documents that keep mixed endings, else theirs. */
function documentLineBreak(doc: Document): string {
  if (doc.meta.eolPreserved) return '\n';
  return doc.meta.eol === 'crlf' ? '\r\n' : doc.meta.eol === 'cr' ? '\r' : '\n';
}

function argsOf(args: unknown): Record<string, unknown> {
  return args && typeof args === 'object' ? (args as Record<string, unknown>) : {};
}

export function registerLineOps(app: App): void {
  app.i18n.addBundle('lineops', { en: english });
  app.settings.registerDefaults({
    [SETTING_CASE_LOCALE]: 'invariant',
    [SETTING_SPLIT_COLUMN]: 80,
    [SETTING_DATE_TIME_FORMAT]: DEFAULT_DATE_TIME_FORMAT,
    [SETTING_SEARCH_ENGINE]: DEFAULT_SEARCH_ENGINE,
  });

  const caseRules = { plain: new CaseRules(false), turkish: new CaseRules(true) };
  const rulesFor = (locale: unknown): CaseRules => {
    const chosen = typeof locale === 'string' ? locale : app.settings.get<string>(SETTING_CASE_LOCALE);
    return turkishRulesChosen(chosen, app.i18n.locale) ? caseRules.turkish : caseRules.plain;
  };

  /** Runs an edit on the active, writable document; false when there is none. */
  const edit = (build: (state: EditorState, view: EditorView, doc: Document) => TransactionSpec | null): boolean => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || doc.isReadOnly()) return false;
    const spec = build(view.state, view, doc);
    if (spec) view.dispatch(spec);
    return true;
  };
  const onBlock = (
    name: string,
    operation: (lines: string[], state: EditorState) => string[],
    block: (state: EditorState) => LineBlock | null = lineBlock,
  ) =>
    edit((state) => {
      const chosen = block(state);
      return chosen ? lineOperation(state, chosen, name, (lines) => operation(lines, state)) : null;
    });
  const tabSizeOf = (args: unknown, state: EditorState): number => {
    const size = argsOf(args).tabSize;
    return typeof size === 'number' && Number.isInteger(size) && size > 0 ? size : state.tabSize;
  };

  const writeClipboard = async (text: string): Promise<boolean> => {
    if (await copyText(text)) return true;
    app.notifications.error(app.t('lineops:clipboardWriteFailed'));
    return false;
  };

  const lineCopyOrCut = async (name: string, cut: boolean): Promise<boolean> => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || (cut && doc.isReadOnly())) return false;
    const state = view.state;
    const lines = touchedLines(state);
    const lineBreak = documentLineBreak(doc);
    const text = lines.map((n) => state.doc.line(n).text + lineBreak).join('');
    if (!(await writeClipboard(text))) return false;
    if (!cut) return true;
    if (view.state.doc !== state.doc) return false;
    view.dispatch({ changes: removeLines(state, lines), ...editAnnotations(name) });
    return true;
  };

  const copyNames = (pick: (doc: Document) => string | null) => {
    const docs = app.docs.ordered();
    const joiner = app.os === 'windows' ? '\r\n' : '\n';
    return writeClipboard(docs.map((doc) => pick(doc) ?? app.docs.title(doc)).join(joiner));
  };

  const insertText = (name: string, text: () => string) =>
    edit((state) => ({ ...state.replaceSelection(text()), ...editAnnotations(name) }));

  const openSelectedFile = async (args: unknown): Promise<boolean> => {
    const view = app.docs.activeView();
    let name: string | null = null;
    const given = argsOf(args).path;
    if (typeof given === 'string' && given.trim() !== '') name = given;
    else if (view) {
      const state = view.state;
      const main = state.selection.main;
      if (!main.empty && state.doc.lineAt(main.from).number === state.doc.lineAt(main.to).number)
        name = state.sliceDoc(main.from, main.to);
      else {
        const line = state.doc.lineAt(main.head);
        name = nameAt(line.text, main.head - line.from);
      }
    }
    const path =
      name === null
        ? null
        : resolveName(name, {
            documentFolder: app.activeDocumentFolder(),
            lastFolder: app.lastDirectory(),
            home: app.homeDir,
          });
    if (!path) {
      app.notifications.warn(app.t('lineops:noFileName'));
      return false;
    }
    return (await app.docs.open(path)) !== null;
  };

  const searchOnInternet = async (args: unknown): Promise<boolean> => {
    const given = argsOf(args);
    let text = typeof given.text === 'string' ? given.text : '';
    const view = app.docs.activeView();
    if (!text && view) text = selectionOrWord(view.state);
    text = [...text].slice(0, MAX_SEARCH_TEXT).join('');
    if (text.trim() === '') {
      app.notifications.info(app.t('lineops:noSearchText'));
      return false;
    }
    const setting = app.settings.get<unknown>(SETTING_SEARCH_ENGINE);
    const template =
      typeof given.url === 'string' && given.url !== ''
        ? given.url
        : typeof setting === 'string' && setting !== ''
          ? setting
          : DEFAULT_SEARCH_ENGINE;
    const url = searchUrl(template, text);
    // Templates come from arguments and hand-edited settings too: only web addresses are opened.
    if (!isWebUrl(url)) {
      app.notifications.error(app.t('lineops:searchUrlRefused', { url: template }));
      return false;
    }
    try {
      await app.service(WINDOW).openExternal(url);
      return true;
    } catch (error) {
      app.docs.reportError(error);
      return false;
    }
  };

  // The dialogs' code arrives when one first opens.
  const askDateTimeFormat = async () => {
    const current = app.settings.get<unknown>(SETTING_DATE_TIME_FORMAT);
    const { DateTimeFormatDialog } = await import('./dialogs');
    const chosen = await app.dialogs.show<string | null>(
      (close) =>
        createElement(DateTimeFormatDialog, {
          value: typeof current === 'string' ? current : DEFAULT_DATE_TIME_FORMAT,
          locale: app.i18n.locale,
          close,
        }),
      null,
    );
    if (chosen !== null) app.settings.set(SETTING_DATE_TIME_FORMAT, chosen);
    app.docs.activeView()?.focus();
  };

  const askSearchEngine = async () => {
    const current = app.settings.get<unknown>(SETTING_SEARCH_ENGINE);
    const { SearchEngineDialog } = await import('./dialogs');
    const chosen = await app.dialogs.show<string | null>(
      (close) =>
        createElement(SearchEngineDialog, {
          value: typeof current === 'string' ? current : DEFAULT_SEARCH_ENGINE,
          close,
        }),
      null,
    );
    if (chosen !== null) app.settings.set(SETTING_SEARCH_ENGINE, chosen);
  };

  const caseCommand = (name: string, kind: CaseKind, keys?: KeyEntry[]): Spec => ({
    name,
    keys,
    run: (args) => edit((state) => caseTransaction(state, kind, rulesFor(argsOf(args).locale), name)),
  });
  const blockCommand = (
    name: string,
    operation: (lines: string[], state: EditorState, args: unknown) => string[],
  ): Spec => ({
    name,
    run: (args) => onBlock(name, (lines, state) => operation(lines, state, args)),
  });
  const perLine = (name: string, map: (line: string, state: EditorState, args: unknown) => string): Spec =>
    blockCommand(name, (lines, state, args) => lines.map((line) => map(line, state, args)));

  const sortCommands: Spec[] = [];
  for (const descending of [false, true]) {
    for (const order of SORT_ORDERS) {
      const name = `sortLines${order}${descending ? 'Descending' : 'Ascending'}`;
      sortCommands.push({
        name,
        run: () => edit((state) => sortTransaction(state, order, descending, app.i18n.collator(), name)),
      });
    }
  }

  const cursorLineBlock = (state: EditorState): LineBlock => {
    const line = state.doc.lineAt(state.selection.main.head).number;
    return { first: line, last: line, fromSelection: false, columns: null };
  };

  const specs: Spec[] = [
    caseCommand('upperCase', 'upper', [key('Mod-Shift-u'), key('', { linux: 'Ctrl-Shift-y' })]),
    caseCommand('lowerCase', 'lower', [key('Mod-u')]),
    caseCommand('properCase', 'proper', [key('Alt-u', { mac: 'Ctrl-u' })]),
    caseCommand('properCaseBlend', 'properBlend', [key('Alt-Shift-u', { mac: 'Ctrl-Shift-u' })]),
    caseCommand('sentenceCase', 'sentence', [key('Ctrl-Alt-u', { mac: 'Cmd-Alt-u' })]),
    caseCommand('sentenceCaseBlend', 'sentenceBlend', [key('Ctrl-Alt-Shift-u', { mac: 'Cmd-Alt-Shift-u', linux: '' })]),
    caseCommand('invertCase', 'invert'),
    caseCommand('randomCase', 'random'),
    blockCommand('removeDuplicateLines', ops.removeDuplicates),
    blockCommand('removeConsecutiveDuplicateLines', ops.removeConsecutiveDuplicates),
    {
      name: 'splitLines',
      keys: [key('Mod-i')],
      run: (args) =>
        edit((state, _view, doc) => {
          const given = argsOf(args).column;
          const width = Number(
            given !== undefined ? given : app.settings.get(SETTING_SPLIT_COLUMN, doc.meta.languageId),
          );
          if (!Number.isFinite(width) || width < 1) return null;
          const block = selectionBlock(state) ?? cursorLineBlock(state);
          return lineOperation(state, block, 'splitLines', (lines) =>
            lines.flatMap((line) => ops.splitLine(line, width, state.tabSize)),
          );
        }),
    },
    { name: 'joinLines', keys: [key('Mod-j')], run: () => onBlock('joinLines', ops.joinLines, selectionBlock) },
    blockCommand('removeEmptyLines', ops.removeEmpty),
    blockCommand('removeBlankLines', ops.removeBlank),
    {
      name: 'insertBlankLineAbove',
      keys: [key('Mod-Alt-Enter')],
      run: () => edit((state) => blankLineTransaction(state, false, 'insertBlankLineAbove')),
    },
    {
      name: 'insertBlankLineBelow',
      keys: [key('Mod-Alt-Shift-Enter')],
      run: () => edit((state) => blankLineTransaction(state, true, 'insertBlankLineBelow')),
    },
    blockCommand('reverseLines', ops.reverse),
    blockCommand('randomizeLines', (lines) => ops.shuffle(lines)),
    ...sortCommands,
    {
      name: 'transposeLine',
      keys: [key('Mod-t')],
      run: () =>
        edit((state) => {
          const line = state.doc.lineAt(state.selection.main.head).number;
          if (line === 1) return null;
          return lineOperation(
            state,
            { first: line - 1, last: line, fromSelection: false, columns: null },
            'transposeLine',
            ops.reverse,
          );
        }),
    },
    { name: 'lineCut', keys: [key('Mod-l', { mac: '' })], run: () => lineCopyOrCut('lineCut', true) },
    {
      name: 'lineCopy',
      keys: [key('Mod-Shift-x', { mac: '' })],
      when: 'hasDocument',
      run: () => lineCopyOrCut('lineCopy', false),
    },
    perLine('trimTrailingSpace', ops.trimTrailing),
    perLine('trimLeadingSpace', ops.trimLeading),
    perLine('trimLeadingAndTrailingSpace', ops.trimBoth),
    blockCommand('eolToSpace', ops.eolToSpace),
    blockCommand('trimBothAndEolToSpace', ops.trimBothAndEolToSpace),
    perLine('tabToSpace', (line, state, args) => ops.tabToSpace(line, tabSizeOf(args, state))),
    perLine('spaceToTabAll', (line, state, args) => ops.spaceToTab(line, tabSizeOf(args, state), false)),
    perLine('spaceToTabLeading', (line, state, args) => ops.spaceToTab(line, tabSizeOf(args, state), true)),
    {
      name: 'insertDateTimeShort',
      run: () => insertText('insertDateTimeShort', () => shortDateTime(new Date(), app.i18n.locale, false)),
    },
    {
      name: 'insertDateTimeLong',
      run: () => insertText('insertDateTimeLong', () => shortDateTime(new Date(), app.i18n.locale, true)),
    },
    {
      name: 'insertDateTimeCustom',
      run: (args) =>
        insertText('insertDateTimeCustom', () => {
          const given = argsOf(args).format;
          const setting = app.settings.get<unknown>(SETTING_DATE_TIME_FORMAT);
          const format =
            typeof given === 'string' && given !== ''
              ? given
              : typeof setting === 'string' && setting !== ''
                ? setting
                : DEFAULT_DATE_TIME_FORMAT;
          return formatDateTime(format, new Date(), app.i18n.locale);
        }),
    },
    {
      name: 'blockUncomment',
      keys: [key('Mod-Alt-Shift-q', { mac: '' })],
      run: () => edit((state) => blockUncommentTransaction(state, 'blockUncomment')),
    },
    {
      name: 'copyFullPath',
      when: 'hasDocument',
      run: () => {
        const doc = app.docs.active();
        return doc ? writeClipboard(doc.path ?? app.docs.title(doc)) : false;
      },
    },
    {
      name: 'copyFileName',
      when: 'hasDocument',
      run: () => {
        const doc = app.docs.active();
        return doc ? writeClipboard(doc.path ? fileNameOf(doc.path) : app.docs.title(doc)) : false;
      },
    },
    {
      name: 'copyDirPath',
      when: 'hasFilePath',
      run: () => {
        const folder = directoryOf(app.docs.active()?.path ?? null);
        return folder !== null ? writeClipboard(folder) : false;
      },
    },
    {
      name: 'copyAllFileNames',
      when: 'hasDocument',
      run: () => copyNames((doc) => (doc.path ? fileNameOf(doc.path) : null)),
    },
    { name: 'copyAllFilePaths', when: 'hasDocument', run: () => copyNames((doc) => doc.path) },
    { name: 'openSelectedFile', when: 'hasDocument', run: (args) => openSelectedFile(args) },
    { name: 'searchOnInternet', when: 'hasDocument', recordable: false, run: (args) => searchOnInternet(args) },
    {
      name: 'setCaseLocale',
      recordable: false,
      palette: false,
      run: (args) => {
        const locale = argsOf(args).locale;
        if (!CASE_LOCALES.includes(locale as (typeof CASE_LOCALES)[number]))
          throw new Error(`unknown case conversion rules: ${String(locale)}`);
        app.settings.set(SETTING_CASE_LOCALE, locale as string);
        return true;
      },
      checked: (args) => argsOf(args).locale === app.settings.get(SETTING_CASE_LOCALE),
    },
    { name: 'dateTimeFormat', when: null, recordable: false, run: () => askDateTimeFormat() },
    { name: 'changeSearchEngine', when: null, recordable: false, run: () => askSearchEngine() },
  ];
  app.commands.registerAll(specs.map(toCommand));
  registerLineOpsMenus(app);
}
