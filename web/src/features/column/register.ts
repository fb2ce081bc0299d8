// The feature registration `column`: block selection, block editing, the Column Editor,
// Begin/End Select, multi-select and overtype, installed as one editor extension.
import { StateEffect, StateField, type EditorState, type TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { stateLineBreak } from '../../services/editor/editor-service';
import { clipboardHandler } from '../../services/clipboard/clipboard';
import { DEFAULT_COLUMN_EDITOR, type ColumnEditorFields } from './editor-fields';
import { columnLeftOf, columnRightOf, lineEndColumn, MAX_COLUMN } from './columns';
import {
  blockDomHandlers,
  columnClipboardHandler,
  deleteFilter,
  multiRangeTyping,
  overtypeHandler,
  typingFilter,
} from './editing';
import { columnInsertSpec, insertTarget, parseInsertSpec, targetCount, type InsertSpec } from './insert';
import english from './locales/en.json';
import { mouseBlockSelection, mouseRectangleRecorder } from './mouse';
import {
  matchOptions,
  multiSelectAll,
  multiSelectField,
  multiSelectNext,
  multiSelectSkip,
  multiSelectUndo,
} from './multiselect';
import { currentRectangle, rectangleField, selectRectangle, type Rectangle } from './rectangle';

export const SETTING_COLUMN_EDITOR = 'column.editor';
const CATEGORY = 'common:menu.edit';

/** The remembered point of Begin/End Select, mapped through edits. */
interface Mark {
  pos: number;
  column: boolean;
}
const setMark = StateEffect.define<Mark | null>();
export const markField = StateField.define<Mark | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setMark)) return effect.value;
    return value && tr.docChanged ? { ...value, pos: tr.changes.mapPos(value.pos) } : value;
  },
});

type Move = 'up' | 'down' | 'left' | 'right' | 'pageUp' | 'pageDown' | 'home' | 'end';

/** The rectangle with its head moved one step. */
export function movedRectangle(state: EditorState, rect: Rectangle, move: Move, pageLines: number): Rectangle {
  const lines = state.doc.lines;
  const text = state.doc.line(rect.headLine).text;
  const tabSize = state.tabSize;
  const clampLine = (n: number) => Math.min(lines, Math.max(1, n));
  switch (move) {
    case 'up':
      return { ...rect, headLine: clampLine(rect.headLine - 1) };
    case 'down':
      return { ...rect, headLine: clampLine(rect.headLine + 1) };
    case 'pageUp':
      return { ...rect, headLine: clampLine(rect.headLine - pageLines) };
    case 'pageDown':
      return { ...rect, headLine: clampLine(rect.headLine + pageLines) };
    case 'left':
      return rect.headCol === 0 ? rect : { ...rect, headCol: columnLeftOf(text, rect.headCol, tabSize) };
    case 'right':
      return { ...rect, headCol: columnRightOf(text, rect.headCol, tabSize) };
    case 'home': {
      const indent = lineEndColumn(/^[ \t]*/.exec(text)![0], tabSize);
      return { ...rect, headCol: rect.headCol === indent ? 0 : indent };
    }
    case 'end':
      return { ...rect, headCol: Math.min(MAX_COLUMN, lineEndColumn(text, tabSize)) };
  }
}

const MOVES: Array<[Move, string, string]> = [
  ['up', 'Up', 'ArrowUp'],
  ['down', 'Down', 'ArrowDown'],
  ['left', 'Left', 'ArrowLeft'],
  ['right', 'Right', 'ArrowRight'],
  ['pageUp', 'PageUp', 'PageUp'],
  ['pageDown', 'PageDown', 'PageDown'],
  ['home', 'Home', 'Home'],
  ['end', 'End', 'End'],
];

const MATCH_VARIANTS: Array<[boolean, boolean, string]> = [
  [false, false, 'ignoreCaseWholeWord'],
  [true, false, 'matchCaseOnly'],
  [false, true, 'matchWholeWordOnly'],
  [true, true, 'matchCaseWholeWord'],
];

export function registerColumn(app: App): void {
  app.i18n.addBundle('column', { en: english });
  app.settings.registerDefaults({ [SETTING_COLUMN_EDITOR]: DEFAULT_COLUMN_EDITOR });

  let overtype = false;
  const setOvertype = (on: boolean) => {
    overtype = on;
    app.context.set('overtype', on);
    document.documentElement.classList.toggle('vl-overtype', on);
  };
  setOvertype(false);

  app.editor.registerExtension([
    rectangleField,
    multiSelectField,
    markField,
    typingFilter,
    deleteFilter,
    clipboardHandler.of(columnClipboardHandler(stateLineBreak)),
    blockDomHandlers(stateLineBreak),
    overtypeHandler(() => overtype),
    multiRangeTyping,
    mouseBlockSelection,
    mouseRectangleRecorder,
  ]);

  /** Dispatches on the active view; from the menu or palette the editor gets the focus back. */
  const onView = (
    build: (state: EditorState, view: EditorView) => TransactionSpec | null,
    source?: string,
  ): boolean => {
    const view = app.docs.activeView();
    if (!view) return false;
    const spec = build(view.state, view);
    if (!spec) return false;
    view.dispatch(spec);
    if (source === 'menu' || source === 'palette') view.focus();
    return true;
  };

  const selectCommand = ([move, label, keyName]: [Move, string, string]): Command => ({
    id: `edit.columnSelect${label}`,
    title: `column:commands.columnSelect${label}`,
    category: CATEGORY,
    when: 'hasDocument',
    keys: [{ key: `Alt-Shift-${keyName}`, mac: `Ctrl-Alt-Shift-${keyName}`, when: 'editorFocus' }],
    run: (_args, source) =>
      onView((state, view) => {
        const pageLines = Math.max(1, Math.floor(view.scrollDOM.clientHeight / view.defaultLineHeight) - 1);
        const rect = movedRectangle(state, currentRectangle(state), move, pageLines);
        return { ...selectRectangle(state, rect), userEvent: 'select', scrollIntoView: true };
      }, source),
  });

  const beginEnd = (column: boolean) => (_args: unknown, source: string) => {
    const done = onView((state) => {
      const mark = state.field(markField, false);
      const head = state.selection.main.head;
      if (!mark) return { effects: setMark.of({ pos: head, column }) };
      const clear = setMark.of(null);
      if (!column)
        return { selection: { anchor: mark.pos, head }, effects: clear, userEvent: 'select', scrollIntoView: true };
      const anchor = state.doc.lineAt(mark.pos);
      const headLine = state.doc.lineAt(head);
      const rect: Rectangle = {
        anchorLine: anchor.number,
        anchorCol: lineEndColumn(anchor.text.slice(0, mark.pos - anchor.from), state.tabSize),
        headLine: headLine.number,
        headCol: lineEndColumn(headLine.text.slice(0, head - headLine.from), state.tabSize),
      };
      const selected = selectRectangle(state, rect);
      return {
        selection: selected.selection,
        effects: [clear, selected.effects],
        userEvent: 'select',
        scrollIntoView: true,
      };
    }, source);
    app.menus.invalidate();
    return done;
  };
  const markIs = (column: boolean) => () => {
    const mark = app.docs.activeView()?.state.field(markField, false);
    return !!mark && mark.column === column;
  };

  let editorOpen = false;
  const openColumnEditor = async (): Promise<boolean> => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || editorOpen) return false;
    editorOpen = true;
    try {
      // The dialog's code arrives when it first opens.
      const { ColumnEditorDialog, columnEditorFields } = await import('./ColumnEditorDialog');
      const count = targetCount(insertTarget(view.state));
      const chosen = await app.dialogs.show<{ fields: ColumnEditorFields; spec: InsertSpec } | null>(
        (close) =>
          createElement(ColumnEditorDialog, {
            initial: columnEditorFields(app.settings.get(SETTING_COLUMN_EDITOR)),
            count,
            close,
          }),
        null,
      );
      if (!chosen) return false;
      app.settings.set(SETTING_COLUMN_EDITOR, chosen.fields);
      if (app.docs.active() !== doc) return false;
      const ran = await app.commands.execute('edit.columnInsert', chosen.spec);
      return ran !== false;
    } finally {
      editorOpen = false;
      app.docs.activeView()?.focus();
    }
  };

  const showColumnMode = async (): Promise<boolean> => {
    const mac = app.os === 'macos';
    const label = (id: string) => app.keybindings.labelFor(id) ?? '';
    await app.dialogs.message({
      kind: 'info',
      title: app.t('column:columnMode.title'),
      message: app.t('column:columnMode.message'),
      detail: app.t('column:columnMode.detail', {
        drag: (mac ? '⌥' : 'Alt+') + app.t('column:columnMode.drag'),
        extend: (mac ? '⌥⇧' : 'Alt+Shift+') + app.t('column:columnMode.click'),
        keys: label('edit.columnSelectDown'),
        editor: label('edit.columnEditor'),
      }),
      buttons: [{ id: 'ok', label: app.t('common:actions.ok'), primary: true }],
      cancelId: 'ok',
    });
    return true;
  };

  const multi =
    (build: (state: EditorState, args: unknown) => TransactionSpec | null) => (args: unknown, source: string) =>
      onView((state) => build(state, args), source);

  app.commands.registerAll([
    ...MOVES.map(selectCommand),
    {
      id: 'edit.beginEndSelect',
      title: 'column:commands.beginEndSelect',
      category: CATEGORY,
      when: 'hasDocument',
      run: beginEnd(false),
      checked: markIs(false),
    },
    {
      id: 'edit.beginEndSelectColumn',
      title: 'column:commands.beginEndSelectColumn',
      category: CATEGORY,
      when: 'hasDocument',
      run: beginEnd(true),
      checked: markIs(true),
    },
    {
      id: 'edit.columnMode',
      title: 'column:commands.columnMode',
      category: CATEGORY,
      recordable: false,
      run: showColumnMode,
    },
    {
      id: 'edit.columnEditor',
      title: 'column:commands.columnEditor',
      keywords: 'column:keywords.columnEditor',
      category: CATEGORY,
      when: 'editorWritable',
      keys: [{ key: 'Alt-c', mac: 'Ctrl-Alt-c', when: 'editorFocus' }],
      recordable: false,
      run: openColumnEditor,
    },
    {
      id: 'edit.columnInsert',
      title: 'column:commands.columnInsert',
      category: CATEGORY,
      when: 'editorWritable',
      palette: false,
      run: (args, source) => {
        const spec = parseInsertSpec(args);
        if (!spec) return false;
        return onView((state) => (state.readOnly ? null : columnInsertSpec(state, spec)), source);
      },
    },
    {
      id: 'edit.multiSelectAll',
      title: 'column:commands.multiSelectAll',
      category: CATEGORY,
      when: 'hasDocument',
      run: multi((state, args) => multiSelectAll(state, matchOptions(args) ?? { matchCase: false, wholeWord: false })),
    },
    {
      id: 'edit.multiSelectNext',
      title: 'column:commands.multiSelectNext',
      category: CATEGORY,
      when: 'hasDocument',
      run: multi((state, args) => multiSelectNext(state, matchOptions(args))),
    },
    {
      id: 'edit.multiSelectUndo',
      title: 'column:commands.multiSelectUndo',
      category: CATEGORY,
      when: 'hasDocument && multiSelection',
      run: multi((state) => multiSelectUndo(state)),
    },
    {
      id: 'edit.multiSelectSkip',
      title: 'column:commands.multiSelectSkip',
      category: CATEGORY,
      when: 'hasDocument',
      run: multi((state, args) => multiSelectSkip(state, matchOptions(args))),
    },
    {
      id: 'edit.toggleOvertype',
      title: 'column:commands.toggleOvertype',
      category: CATEGORY,
      keys: [{ key: 'Insert' }],
      recordable: false,
      checked: () => overtype,
      run: () => {
        setOvertype(!overtype);
        app.menus.invalidate();
        return true;
      },
    },
  ]);

  app.menus.add(
    'edit',
    { command: 'edit.beginEndSelect', group: '2_clipboard', order: 10 },
    { command: 'edit.beginEndSelectColumn', group: '2_clipboard', order: 11 },
  );
  for (const [name, order] of [
    ['All', 1],
    ['Next', 2],
  ] as const) {
    const submenu = `edit/multiSelect${name}`;
    app.menus.addSubmenu(submenu, `column:menu.multiSelect${name}`, { group: '6_multiSelect', order }, 'edit');
    app.menus.add(
      submenu,
      ...MATCH_VARIANTS.map(([matchCase, wholeWord, label], i) => ({
        command: `edit.multiSelect${name}`,
        args: { matchCase, wholeWord },
        label: `column:menu.${label}`,
        group: '1_options',
        order: i + 1,
      })),
    );
  }
  app.menus.add(
    'edit',
    { command: 'edit.multiSelectUndo', group: '6_multiSelect', order: 3 },
    { command: 'edit.multiSelectSkip', group: '6_multiSelect', order: 4 },
    { command: 'edit.columnMode', group: '7_column', order: 1 },
    { command: 'edit.columnEditor', group: '7_column', order: 2 },
    { command: 'edit.toggleOvertype', group: '7_column', order: 3 },
  );
}
