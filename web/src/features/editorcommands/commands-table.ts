// The editor's cursor, selection, editing and history commands with their default keys.
import * as cm from '@codemirror/commands';
import type { StateCommand } from '@codemirror/state';
import type { Command as ViewCommand } from '@codemirror/view';
import * as own from '../../services/editor/editor-commands';

/** E: needs a writable editor; M: needs multiple cursors enabled; H: runs on the primary's history. */
export type EditorCommandFlag = 'E' | 'M' | 'H';

export interface EditorCommandRow {
  name: string;
  title: string;
  /** Keys on Windows and Linux. */
  keys: string[];
  /** Keys on macOS. */
  mac: string[];
  flag?: EditorCommandFlag;
  run: ViewCommand | StateCommand;
}

const row = (
  name: string,
  title: string,
  keys: string[],
  mac: string[],
  run: ViewCommand | StateCommand,
  flag?: EditorCommandFlag,
): EditorCommandRow => (flag ? { name, title, keys, mac, run, flag } : { name, title, keys, mac, run });

export const EDITOR_COMMANDS: readonly EditorCommandRow[] = [
  row('cursorCharLeft', 'Move cursor left', ['ArrowLeft'], ['ArrowLeft', 'Ctrl-b'], cm.cursorCharLeft),
  row('cursorCharRight', 'Move cursor right', ['ArrowRight'], ['ArrowRight', 'Ctrl-f'], cm.cursorCharRight),
  row('cursorGroupLeft', 'Move to previous word', ['Mod-ArrowLeft'], ['Alt-ArrowLeft'], cm.cursorGroupLeft),
  row('cursorGroupRight', 'Move to next word', ['Mod-ArrowRight'], ['Alt-ArrowRight'], cm.cursorGroupRight),
  row(
    'cursorSubwordBackward',
    'Move to previous word part',
    ['Ctrl-Alt-ArrowLeft'],
    ['Ctrl-ArrowLeft'],
    cm.cursorSubwordBackward,
  ),
  row(
    'cursorSubwordForward',
    'Move to next word part',
    ['Ctrl-Alt-ArrowRight'],
    ['Ctrl-ArrowRight'],
    cm.cursorSubwordForward,
  ),
  row('cursorLineUp', 'Move cursor up', ['ArrowUp'], ['ArrowUp', 'Ctrl-p'], own.cursorLineUp),
  row('cursorLineDown', 'Move cursor down', ['ArrowDown'], ['ArrowDown', 'Ctrl-n'], own.cursorLineDown),
  row('cursorPageUp', 'Page up', ['PageUp'], ['PageUp'], own.cursorPageUp),
  row('cursorPageDown', 'Page down', ['PageDown'], ['PageDown'], own.cursorPageDown),
  row(
    'cursorLineBoundaryBackward',
    'Go to line start',
    ['Home'],
    ['Home', 'Cmd-ArrowLeft', 'Ctrl-a'],
    cm.cursorLineBoundaryBackward,
  ),
  row(
    'cursorLineBoundaryForward',
    'Go to line end',
    ['End'],
    ['End', 'Cmd-ArrowRight', 'Ctrl-e'],
    cm.cursorLineBoundaryForward,
  ),
  row('cursorDocStart', 'Go to document start', ['Mod-Home'], ['Mod-Home', 'Cmd-ArrowUp'], cm.cursorDocStart),
  row('cursorDocEnd', 'Go to document end', ['Mod-End'], ['Mod-End', 'Cmd-ArrowDown'], cm.cursorDocEnd),
  row('cursorMatchingBracket', 'Go to matching brace', ['Mod-b'], ['Mod-b'], cm.cursorMatchingBracket),
  row('cursorSyntaxLeft', 'Move over syntax node left', [], [], cm.cursorSyntaxLeft),
  row('cursorSyntaxRight', 'Move over syntax node right', [], [], cm.cursorSyntaxRight),
  row('selectCharLeft', 'Extend selection left', ['Shift-ArrowLeft'], ['Shift-ArrowLeft'], cm.selectCharLeft),
  row('selectCharRight', 'Extend selection right', ['Shift-ArrowRight'], ['Shift-ArrowRight'], cm.selectCharRight),
  row(
    'selectGroupLeft',
    'Extend selection to previous word',
    ['Mod-Shift-ArrowLeft'],
    ['Alt-Shift-ArrowLeft'],
    cm.selectGroupLeft,
  ),
  row(
    'selectGroupRight',
    'Extend selection to next word',
    ['Mod-Shift-ArrowRight'],
    ['Alt-Shift-ArrowRight'],
    cm.selectGroupRight,
  ),
  row(
    'selectSubwordBackward',
    'Extend selection to previous word part',
    ['Ctrl-Alt-Shift-ArrowLeft'],
    ['Ctrl-Shift-ArrowLeft'],
    cm.selectSubwordBackward,
  ),
  row(
    'selectSubwordForward',
    'Extend selection to next word part',
    ['Ctrl-Alt-Shift-ArrowRight'],
    ['Ctrl-Shift-ArrowRight'],
    cm.selectSubwordForward,
  ),
  row('selectLineUp', 'Extend selection up', ['Shift-ArrowUp'], ['Shift-ArrowUp'], cm.selectLineUp),
  row('selectLineDown', 'Extend selection down', ['Shift-ArrowDown'], ['Shift-ArrowDown'], cm.selectLineDown),
  row('selectPageUp', 'Extend selection one page up', ['Shift-PageUp'], ['Shift-PageUp'], cm.selectPageUp),
  row('selectPageDown', 'Extend selection one page down', ['Shift-PageDown'], ['Shift-PageDown'], cm.selectPageDown),
  row(
    'selectLineBoundaryBackward',
    'Extend selection to line start',
    ['Shift-Home'],
    ['Shift-Home', 'Cmd-Shift-ArrowLeft'],
    cm.selectLineBoundaryBackward,
  ),
  row(
    'selectLineBoundaryForward',
    'Extend selection to line end',
    ['Shift-End'],
    ['Shift-End', 'Cmd-Shift-ArrowRight'],
    cm.selectLineBoundaryForward,
  ),
  row(
    'selectDocStart',
    'Extend selection to document start',
    ['Mod-Shift-Home'],
    ['Mod-Shift-Home', 'Cmd-Shift-ArrowUp'],
    cm.selectDocStart,
  ),
  row(
    'selectDocEnd',
    'Extend selection to document end',
    ['Mod-Shift-End'],
    ['Mod-Shift-End', 'Cmd-Shift-ArrowDown'],
    cm.selectDocEnd,
  ),
  row('selectAll', 'Select All', ['Mod-a'], ['Mod-a'], cm.selectAll),
  row('selectLine', 'Select line', [], [], cm.selectLine),
  row('selectParentSyntax', 'Expand selection to enclosing block', [], [], cm.selectParentSyntax),
  row(
    'selectMatchingBracket',
    'Select all between matching braces',
    ['Mod-Alt-b'],
    ['Mod-Alt-b'],
    cm.selectMatchingBracket,
  ),
  row('addCursorAbove', 'Add cursor above', ['Mod-Alt-ArrowUp'], ['Cmd-Alt-ArrowUp'], cm.addCursorAbove, 'M'),
  row('addCursorBelow', 'Add cursor below', ['Mod-Alt-ArrowDown'], ['Cmd-Alt-ArrowDown'], cm.addCursorBelow, 'M'),
  row('simplifySelection', 'Collapse selection / single cursor', ['Escape'], ['Escape'], cm.simplifySelection),
  row(
    'insertNewlineAndIndent',
    'New line',
    ['Enter', 'Shift-Enter'],
    ['Enter', 'Shift-Enter'],
    own.insertNewlineAndIndent,
    'E',
  ),
  row('insertTab', 'Insert tab / indent', ['Tab'], ['Tab'], own.insertTab, 'E'),
  row('indentMore', 'Increase line indent', ['Mod-]'], ['Mod-]'], cm.indentMore, 'E'),
  row('indentLess', 'Decrease line indent', ['Shift-Tab', 'Mod-['], ['Shift-Tab', 'Mod-['], cm.indentLess, 'E'),
  row('indentSelection', 'Re-indent selection', ['Mod-Alt-\\'], ['Mod-Alt-\\'], cm.indentSelection, 'E'),
  row(
    'deleteCharBackward',
    'Delete previous character',
    ['Backspace', 'Shift-Backspace'],
    ['Backspace', 'Shift-Backspace', 'Ctrl-h'],
    cm.deleteCharBackward,
    'E',
  ),
  row('deleteCharForward', 'Delete next character', ['Delete'], ['Delete', 'Ctrl-d'], cm.deleteCharForward, 'E'),
  row(
    'deleteGroupBackward',
    'Delete to start of word',
    ['Mod-Backspace'],
    ['Alt-Backspace'],
    cm.deleteGroupBackward,
    'E',
  ),
  row('deleteGroupForward', 'Delete to end of word', ['Mod-Delete'], ['Alt-Delete'], cm.deleteGroupForward, 'E'),
  row(
    'deleteLineBoundaryBackward',
    'Delete to start of line',
    ['Mod-Shift-Backspace'],
    ['Cmd-Backspace'],
    cm.deleteLineBoundaryBackward,
    'E',
  ),
  row(
    'deleteLineBoundaryForward',
    'Delete to end of line',
    ['Mod-Shift-Delete'],
    ['Cmd-Delete', 'Ctrl-k'],
    cm.deleteLineBoundaryForward,
    'E',
  ),
  row('deleteLine', 'Delete current line', ['Mod-Shift-l'], ['Mod-Shift-l'], cm.deleteLine, 'E'),
  row('moveLineUp', 'Move line up', ['Mod-Shift-ArrowUp'], ['Alt-ArrowUp'], cm.moveLineUp, 'E'),
  row('moveLineDown', 'Move line down', ['Mod-Shift-ArrowDown'], ['Alt-ArrowDown'], cm.moveLineDown, 'E'),
  row('copyLineDown', 'Duplicate current line', ['Mod-d'], ['Mod-d', 'Shift-Alt-ArrowDown'], cm.copyLineDown, 'E'),
  row('copyLineUp', 'Duplicate line above', [], ['Shift-Alt-ArrowUp'], cm.copyLineUp, 'E'),
  row('insertBlankLine', 'Insert blank line below', [], [], cm.insertBlankLine, 'E'),
  row('splitLine', 'Split line at cursor', [], ['Ctrl-o'], cm.splitLine, 'E'),
  row('transposeChars', 'Transpose characters', [], ['Ctrl-t'], cm.transposeChars, 'E'),
  row('toggleComment', 'Single line comment (toggle)', ['Mod-q', 'Mod-/'], ['Cmd-/'], own.toggleComment, 'E'),
  row('lineComment', 'Single line comment', ['Mod-k'], ['Mod-k'], own.lineComment, 'E'),
  row('lineUncomment', 'Single line uncomment', ['Mod-Shift-k'], ['Mod-Shift-k'], own.lineUncomment, 'E'),
  row('toggleBlockComment', 'Block comment (toggle)', ['Mod-Shift-q'], ['Cmd-Alt-/'], cm.toggleBlockComment, 'E'),
  row('deleteTrailingWhitespace', 'Trim trailing space', [], [], cm.deleteTrailingWhitespace, 'E'),
  row('undo', 'Undo', ['Mod-z', 'Alt-Backspace'], ['Mod-z'], cm.undo, 'H'),
  row('redo', 'Redo', ['Mod-y', 'Mod-Shift-z'], ['Mod-y', 'Mod-Shift-z'], cm.redo, 'H'),
  row('undoSelection', 'Undo selection change', [], [], cm.undoSelection),
  row('redoSelection', 'Redo selection change', [], [], cm.redoSelection),
];

/**
 * The default key entries of a row: keys on both sides as they are, keys of one side only
 * with an empty value for the other (the keybinding service skips empty keys).
 */
export function keyEntries(r: EditorCommandRow): { key: string; mac?: string; when: string }[] {
  const entries: { key: string; mac?: string; when: string }[] = [];
  for (const key of r.keys)
    entries.push(r.mac.includes(key) ? { key, when: 'editorFocus' } : { key, mac: '', when: 'editorFocus' });
  for (const key of r.mac) if (!r.keys.includes(key)) entries.push({ key: '', mac: key, when: 'editorFocus' });
  return entries;
}

export function whenOf(r: EditorCommandRow): string {
  if (r.flag === 'E' || r.flag === 'H') return 'editorWritable';
  if (r.flag === 'M') return 'hasDocument && multiCursorEnabled';
  return 'hasDocument';
}
