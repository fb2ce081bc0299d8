// The comment commands of a user-defined language: line comments at the first column or at the
// smallest indentation of the lines, as the definition's forcePureLC asks.
import type { ChangeSpec, EditorState, Line, StateCommand } from '@codemirror/state';
import { foldCase } from './compile';
import { EOL_MARKER, type UdlDefinition } from './model';

const isBlankLine = (text: string) => /^[ \t]*$/.test(text);

/** Every line touched by a selection, once; a line touched only at a selection's end is left out. */
function touchedLines(state: EditorState): Line[] {
  const numbers = new Set<number>();
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    let last = state.doc.lineAt(range.to).number;
    if (!range.empty && last > first && range.to === state.doc.line(last).from) last--;
    for (let n = first; n <= last; n++) numbers.add(n);
  }
  return [...numbers].sort((a, b) => a - b).map((n) => state.doc.line(n));
}

type Action = 'toggle' | 'comment' | 'uncomment';

export interface UdlCommentCommands {
  toggleComment: StateCommand;
  lineComment: StateCommand;
  lineUncomment: StateCommand;
}

/** The commands, or null when the definition has no line-comment opener. */
export function udlCommentCommands(def: UdlDefinition): UdlCommentCommands | null {
  const openers = def.comments.lineOpen.filter((o) => o !== '' && o.toLowerCase() !== EOL_MARKER.toLowerCase());
  if (openers.length === 0) return null;
  const insertText = `${openers[0]} `;
  const fold = def.caseIgnored ? foldCase : (s: string) => s;
  const longestFirst = [...openers].sort((a, b) => b.length - a.length).map(fold);
  const pureFirstColumn = def.forcePureLC === 1;

  /** The marker of a line as [from, to] offsets within it, the following blank included. */
  const markOf = (text: string): [number, number] | null => {
    const at = pureFirstColumn ? 0 : /^[ \t]*/.exec(text)![0].length;
    const rest = fold(text.slice(at));
    const opener = longestFirst.find((o) => rest.startsWith(o));
    if (opener === undefined) return null;
    let end = at + opener.length;
    if (text[end] === ' ' || text[end] === '\t') end++;
    return [at, end];
  };

  const run =
    (action: Action): StateCommand =>
    ({ state, dispatch }) => {
      if (state.readOnly) return false;
      const all = touchedLines(state);
      const lines = all.length === 1 ? all : all.filter((l) => !isBlankLine(l.text));
      if (lines.length === 0) return true;
      const marks = lines.map((l) => markOf(l.text));
      const remove = action === 'uncomment' || (action === 'toggle' && marks.every((m) => m !== null));
      const changes: ChangeSpec[] = [];
      if (remove) {
        lines.forEach((l, i) => {
          const m = marks[i];
          if (m) changes.push({ from: l.from + m[0], to: l.from + m[1] });
        });
      } else {
        const indent = pureFirstColumn ? 0 : Math.min(...lines.map((l) => /^[ \t]*/.exec(l.text)![0].length));
        for (const l of lines) changes.push({ from: l.from + indent, insert: insertText });
      }
      if (changes.length > 0)
        dispatch(state.update({ changes, userEvent: remove ? 'delete.uncomment' : 'input.comment' }));
      return true;
    };

  return { toggleComment: run('toggle'), lineComment: run('comment'), lineUncomment: run('uncomment') };
}
