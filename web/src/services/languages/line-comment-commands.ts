// Line comment commands for languages whose markers need more than CodeMirror's defaults: a marker
// in the first column, no blank after it, or a marker that depends on where the lines are.
import {
  EditorSelection,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type Line,
  type StateCommand,
} from '@codemirror/state';

export interface MarkerAt {
  marker: string;
  /** Length of a marker already at the marker column, 0 when there is none. */
  existing: number;
}

export interface LineCommentOptions {
  /** Markers go into the first column instead of the smallest indentation. */
  column1?: boolean;
  /** A blank follows an inserted marker (and is removed with it); default true. */
  space?: boolean;
  /**
   * Given the state and the first line of a selected block, tells each line's marker; the text it
   * gets starts at the line's first non-blank (at the line start with `column1`).
   */
  begin?: (state: EditorState, first: Line) => (line: Line, text: string) => MarkerAt;
}

export interface LineCommentCommands {
  toggleComment: StateCommand;
  lineComment: StateCommand;
  lineUncomment: StateCommand;
}

const isBlank = (text: string) => /^[ \t]*$/.test(text);
const indentOf = (text: string) => /^[ \t]*/.exec(text)![0].length;

/** The line comment marker of the language at a position, with what is already there. */
function defaultBegin(state: EditorState, first: Line): (line: Line, text: string) => MarkerAt {
  const marker = state.languageDataAt<{ line?: string }>('commentTokens', first.from).find((t) => t?.line)?.line ?? '';
  return (_line, text) => ({ marker, existing: marker !== '' && text.startsWith(marker) ? marker.length : 0 });
}

/** The selected lines, each range's lines once; a range ending at a line start leaves that line out. */
function selectedLines(state: EditorState): Line[][] {
  const seen = new Set<number>();
  const blocks: Line[][] = [];
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    let last = state.doc.lineAt(range.to).number;
    if (!range.empty && last > first && range.to === state.doc.line(last).from) last--;
    const lines: Line[] = [];
    for (let n = first; n <= last; n++) {
      if (seen.has(n)) continue;
      seen.add(n);
      lines.push(state.doc.line(n));
    }
    if (lines.length > 0) blocks.push(lines);
  }
  return blocks;
}

type Action = 'toggle' | 'comment' | 'uncomment';

export function lineCommentCommands(options: LineCommentOptions = {}): LineCommentCommands {
  const space = options.space ?? true;
  const begin = options.begin ?? defaultBegin;

  const run =
    (action: Action): StateCommand =>
    ({ state, dispatch }) => {
      if (state.readOnly) return false;
      const inserts: ChangeSpec[] = [];
      const removals: ChangeSpec[] = [];
      let anyUncommented = false;
      for (const block of selectedLines(state)) {
        const markerOf = begin(state, block[0]!);
        // A single blank line is commented; in a longer block blank lines are left alone.
        const lines = block.length === 1 ? block : block.filter((l) => !isBlank(l.text));
        if (lines.length === 0) continue;
        const filled = lines.filter((l) => !isBlank(l.text));
        const column = options.column1 ? 0 : filled.length > 0 ? Math.min(...filled.map((l) => indentOf(l.text))) : 0;
        for (const line of lines) {
          const own = options.column1 ? 0 : indentOf(line.text);
          const { marker, existing } = markerOf(line, line.text.slice(own));
          if (marker === '' && existing === 0) continue;
          if (existing > 0) {
            const from = line.from + own;
            let to = from + existing;
            if (space && line.text[own + existing] === ' ') to++;
            removals.push({ from, to });
          } else anyUncommented = true;
          const at = isBlank(line.text) ? line.to : line.from + Math.min(column, line.length);
          inserts.push({ from: at, insert: space ? `${marker} ` : marker });
        }
      }
      const comment = action === 'comment' || (action === 'toggle' && anyUncommented);
      const changes = comment ? inserts : removals;
      if (changes.length === 0) return false;
      const changeSet = state.changes(changes);
      dispatch(
        state.update({
          changes: changeSet,
          selection: EditorSelection.create(
            state.selection.ranges.map((r) => r.map(changeSet, 1)),
            state.selection.mainIndex,
          ),
          annotations: Transaction.userEvent.of(comment ? 'comment.line' : 'uncomment.line'),
          scrollIntoView: true,
        }),
      );
      return true;
    };

  return { toggleComment: run('toggle'), lineComment: run('comment'), lineUncomment: run('uncomment') };
}
