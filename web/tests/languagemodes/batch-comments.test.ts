import { EditorSelection, EditorState, type StateCommand } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { StreamLanguage } from '@codemirror/language';
import { toggleComment } from '../../src/services/editor/editor-commands';
import { batchParser } from '../../src/features/languagemodes/modes/batch';
import { batchCommentCommands } from '../../src/features/languagemodes/modes/batch-comments';

function run(command: StateCommand, text: string, from = 0, to = text.length): string {
  let state = EditorState.create({ doc: text, selection: EditorSelection.range(from, to) });
  command({ state, dispatch: (tr) => (state = tr.state) });
  return state.doc.toString();
}

describe('Batch comment commands', () => {
  const { toggleComment, lineComment, lineUncomment } = batchCommentCommands;
  it.each([
    [
      'toggle over a marked and an unmarked line comments both',
      toggleComment,
      'REM a\necho b',
      'REM REM a\nREM echo b',
    ],
    ['toggle over "rem" and "::" removes both markers', toggleComment, 'rem a\n:: b', 'a\nb'],
    ['toggle recognises "@REM"', toggleComment, '  @REM a\n  REM b', '  a\n  b'],
    [
      'comment goes at the smallest indentation and skips blank lines',
      lineComment,
      '  a\n\n    b',
      '  REM a\n\n  REM   b',
    ],
    ['uncomment removes one blank after the marker', lineUncomment, 'REM  a\n::b', ' a\nb'],
    ['"REMARK" is no marker', toggleComment, 'REMARK', 'REM REMARK'],
  ])('%s', (_name, command, text, expected) => {
    expect(run(command, text)).toBe(expected);
  });
  it('comments a single blank line after its white space', () => {
    expect(run(lineComment, '  ', 0, 0)).toBe('  REM ');
  });
  it('does not count a line where a selection merely ends', () => {
    expect(run(lineComment, 'a\nb', 0, 2)).toBe('REM a\nb');
  });
});

describe('the editor comment command in a Batch file', () => {
  it("uses the Batch language's own toggle", () => {
    let state = EditorState.create({
      doc: ':: old\necho hi',
      extensions: StreamLanguage.define(batchParser),
      selection: EditorSelection.range(0, 14),
    });
    toggleComment({ state, dispatch: (tr) => (state = tr.state) });
    expect(state.doc.toString()).toBe('REM :: old\nREM echo hi');
  });
});
