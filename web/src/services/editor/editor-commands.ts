// The editor commands whose behaviour differs from CodeMirror's own.
import {
  cursorLineDown as cmCursorLineDown,
  cursorLineUp as cmCursorLineUp,
  cursorPageDown as cmCursorPageDown,
  cursorPageUp as cmCursorPageUp,
  indentMore,
  insertNewlineAndIndent as cmInsertNewlineAndIndent,
  insertTab as cmInsertTab,
  isolateHistory,
  lineUncomment as cmLineUncomment,
  toggleComment as cmToggleComment,
} from '@codemirror/commands';
import { indentUnit } from '@codemirror/language';
import {
  countColumn,
  EditorSelection,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type StateCommand,
} from '@codemirror/state';
import type { Command } from '@codemirror/view';
import { autoIndentFacet } from './editor-service';

const allEmpty = (state: EditorState) => state.selection.ranges.every((r) => r.empty);

function collapseToHeads(state: EditorState): EditorSelection {
  return EditorSelection.create(
    state.selection.ranges.map((r) => EditorSelection.cursor(r.head, r.assoc, r.bidiLevel ?? undefined, r.goalColumn)),
    state.selection.mainIndex,
  );
}

function lineMove(forward: boolean, fallback: Command): Command {
  return (view) => {
    if (allEmpty(view.state)) return fallback(view);
    const { doc } = view.state;
    const collapsed = collapseToHeads(view.state);
    const moved = collapsed.ranges.map((range) => {
      const line = doc.lineAt(range.head);
      if (!forward && line.number === 1) return EditorSelection.cursor(line.from);
      if (forward && line.number === doc.lines) return EditorSelection.cursor(line.to);
      return view.moveVertically(range, forward);
    });
    view.dispatch({
      selection: EditorSelection.create(moved, collapsed.mainIndex),
      userEvent: 'select',
      scrollIntoView: true,
    });
    return true;
  };
}

export const cursorLineUp: Command = lineMove(false, cmCursorLineUp);
export const cursorLineDown: Command = lineMove(true, cmCursorLineDown);

function pageMove(fallback: Command): Command {
  return (view) => {
    if (!allEmpty(view.state)) view.dispatch({ selection: collapseToHeads(view.state), userEvent: 'select' });
    return fallback(view);
  };
}

export const cursorPageUp: Command = pageMove(cmCursorPageUp);
export const cursorPageDown: Command = pageMove(cmCursorPageDown);

/** Tab: indents multi-line selections; with blank indentation, pads each cursor to the next tab stop. */
export const insertTab: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const { doc } = state;
  const spansLines = state.selection.ranges.some(
    (r) => !r.empty && doc.lineAt(r.from).number !== doc.lineAt(r.to).number,
  );
  if (spansLines) return indentMore({ state, dispatch });
  if (state.facet(indentUnit).includes('\t') || !allEmpty(state)) {
    return cmInsertTab({ state, dispatch });
  }
  const size = state.tabSize;
  const tr = state.changeByRange((range) => {
    const line = doc.lineAt(range.head);
    const column = countColumn(line.text.slice(0, range.head - line.from), size);
    const pad = ' '.repeat(size - (column % size));
    return { changes: { from: range.head, insert: pad }, range: EditorSelection.cursor(range.head + pad.length) };
  });
  dispatch(state.update(tr, { userEvent: 'input', scrollIntoView: true }));
  return true;
};

/** Enter by the document's auto-indent mode. */
export const insertNewlineAndIndent: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const mode = state.facet(autoIndentFacet);
  if (mode === 'advanced') return cmInsertNewlineAndIndent({ state, dispatch });
  const br = state.lineBreak;
  const tr = state.changeByRange((range) => {
    if (mode === 'none') {
      return {
        changes: { from: range.from, to: range.to, insert: br },
        range: EditorSelection.cursor(range.from + br.length),
      };
    }
    const line = state.doc.lineAt(range.from);
    const indent = /^[ \t]*/.exec(line.text)![0];
    const before = state.doc.sliceString(line.from, range.from);
    const from = /^[ \t]*$/.test(before) ? line.from : range.from;
    const toLine = state.doc.lineAt(range.to);
    const after = /^[ \t]*/.exec(state.doc.sliceString(range.to, toLine.to))![0];
    const to = range.to + after.length;
    const insert = br + indent;
    return { changes: { from, to, insert }, range: EditorSelection.cursor(from + insert.length) };
  });
  dispatch(state.update(tr, { userEvent: 'input', scrollIntoView: true }));
  return true;
};

type LanguageCommandName = 'toggleComment' | 'lineComment' | 'lineUncomment';

/** Runs the active language's replacement of a comment command, if it has one. */
function languageOverride(name: LanguageCommandName, own: StateCommand): StateCommand {
  return (target) => {
    const { state } = target;
    const at = state.doc.lineAt(state.selection.main.from).from;
    for (const entry of state.languageDataAt<Record<string, unknown>>('vlCommands', at)) {
      const fn = entry?.[name];
      if (typeof fn === 'function') return (fn as StateCommand)(target);
    }
    return own(target);
  };
}

const isBlank = (text: string) => /^[ \t]*$/.test(text);

/** Adds the line-comment token at the smallest indentation of the selected lines. */
export const ownLineComment: StateCommand = ({ state, dispatch }) => {
  if (state.readOnly) return false;
  const { doc } = state;
  const seen = new Set<number>();
  const changes: ChangeSpec[] = [];
  for (const range of state.selection.ranges) {
    const first = doc.lineAt(range.from);
    const token = state.languageDataAt<{ line?: string }>('commentTokens', first.from).find((t) => t?.line)?.line;
    if (!token) continue;
    let lastNumber = doc.lineAt(range.to).number;
    if (!range.empty && range.to === doc.line(lastNumber).from && lastNumber > first.number) lastNumber--;
    const lines = [];
    for (let n = first.number; n <= lastNumber; n++) {
      if (seen.has(n)) continue;
      seen.add(n);
      lines.push(doc.line(n));
    }
    if (lines.length === 0) continue;
    if (lines.length === 1 && isBlank(lines[0]!.text)) {
      const line = lines[0]!;
      changes.push({ from: line.to, insert: `${token} ` });
      continue;
    }
    const filled = lines.length > 1 ? lines.filter((l) => !isBlank(l.text)) : lines;
    if (filled.length === 0) continue;
    const indent = Math.min(...filled.map((l) => /^[ \t]*/.exec(l.text)![0].length));
    for (const line of filled) changes.push({ from: line.from + indent, insert: `${token} ` });
  }
  if (changes.length === 0) return false;
  const changeSet = state.changes(changes);
  dispatch(
    state.update({
      changes: changeSet,
      selection: state.selection.map(changeSet, 1),
      annotations: [Transaction.userEvent.of('input.lineComment'), isolateHistory.of('full')],
    }),
  );
  return true;
};

export const toggleComment = languageOverride('toggleComment', cmToggleComment);
export const lineComment = languageOverride('lineComment', ownLineComment);
export const lineUncomment = languageOverride('lineUncomment', cmLineUncomment);
