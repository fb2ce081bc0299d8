// The comment commands of Batch files: "REM " is inserted at the smallest indentation, and the
// markers "REM", "@REM" and "::" are recognised and removed.
import {
  EditorSelection,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type Line,
  type StateCommand,
} from '@codemirror/state';

const MARKER = /^([ \t]*)(@?rem(?=[ \t]|$)|::)/i;
const isBlank = (text: string) => /^[ \t]*$/.test(text);

interface Block {
  lines: Line[];
  single: boolean;
}

function blocksOf(state: EditorState): Block[] {
  const seen = new Set<number>();
  const blocks: Block[] = [];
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
    if (lines.length > 0) blocks.push({ lines, single: first === last });
  }
  return blocks;
}

type Action = 'toggle' | 'comment' | 'uncomment';

function run(action: Action): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const blocks = blocksOf(state);
    const inserts: ChangeSpec[] = [];
    let anyUnmarked = false;
    for (const block of blocks) {
      const qualifying = block.single ? block.lines : block.lines.filter((l) => !isBlank(l.text));
      if (qualifying.length === 0) continue;
      const filled = qualifying.filter((l) => !isBlank(l.text));
      const indent = filled.length > 0 ? Math.min(...filled.map((l) => /^[ \t]*/.exec(l.text)![0].length)) : 0;
      for (const line of qualifying) {
        if (!MARKER.test(line.text)) anyUnmarked = true;
        const at = isBlank(line.text) ? line.to : line.from + indent;
        inserts.push({ from: at, insert: 'REM ' });
      }
    }
    let changes: ChangeSpec[];
    const insert = action === 'comment' ? inserts.length > 0 : action === 'toggle' && anyUnmarked;
    if (insert) changes = inserts;
    else {
      changes = [];
      for (const block of blocks) {
        for (const line of block.lines) {
          const match = MARKER.exec(line.text);
          if (!match) continue;
          const from = line.from + match[1]!.length;
          let to = from + match[2]!.length;
          if (line.text[to - line.from] === ' ' || line.text[to - line.from] === '\t') to++;
          changes.push({ from, to });
        }
      }
    }
    if (changes.length === 0) return false;
    const changeSet = state.changes(changes);
    dispatch(
      state.update({
        changes: changeSet,
        selection: EditorSelection.create(
          state.selection.ranges.map((r) => r.map(changeSet, 1)),
          state.selection.mainIndex,
        ),
        annotations: [Transaction.userEvent.of(insert ? 'input.comment' : 'delete.comment')],
      }),
    );
    return true;
  };
}

export const batchCommentCommands = {
  toggleComment: run('toggle'),
  lineComment: run('comment'),
  lineUncomment: run('uncomment'),
};
