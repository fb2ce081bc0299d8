import { EditorSelection, EditorState, Transaction } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  lineCommentCommands,
  type LineCommentCommands,
  type LineCommentOptions,
} from '../../src/services/languages/line-comment-commands';

/** Runs a command on a document whose selection runs from the first "|" to the second (or is a cursor). */
function apply(
  name: keyof LineCommentCommands,
  options: LineCommentOptions,
  marked: string,
  marker = '*',
): { text: string; ran: boolean; userEvent?: string } {
  const from = marked.indexOf('|');
  const to = marked.indexOf('|', from + 1);
  const doc = marked.replace(/\|/g, '');
  let state = EditorState.create({
    doc,
    selection: to < 0 ? EditorSelection.cursor(from) : EditorSelection.range(from, to - 1),
    extensions: EditorState.languageData.of(() => [{ commentTokens: { line: marker } }]),
  });
  let last: Transaction | undefined;
  const ran = lineCommentCommands(options)[name]({
    state,
    dispatch: (tr) => {
      last = tr;
      state = tr.state;
    },
  });
  return { text: state.doc.toString(), ran, userEvent: last?.annotation(Transaction.userEvent) };
}

describe('line comment commands', () => {
  it.each<[keyof LineCommentCommands, LineCommentOptions, string, string]>([
    // In the first column without a blank, as SPICE wants.
    ['toggleComment', { column1: true, space: false }, '|  R1 1 2\nC1 1 0|', '*  R1 1 2\n*C1 1 0'],
    ['toggleComment', { column1: true, space: false }, '|*  R1 1 2\n*C1 1 0|', '  R1 1 2\nC1 1 0'],
    // Partly commented lines are commented again on toggle.
    ['toggleComment', { column1: true, space: false }, '|*R1\nC1|', '**R1\n*C1'],
    // At the smallest indentation with a blank, blank lines in a block left alone.
    ['toggleComment', {}, '|  a\n\n    b|', '  * a\n\n  *   b'],
    ['toggleComment', {}, '|  * a\n    * b|', '  a\n    b'],
    // A selection ending at a line start leaves that line out.
    ['lineComment', {}, '|a\n|b', '* a\nb'],
    ['lineUncomment', {}, '|* a\nb|', 'a\nb'],
    ['lineUncomment', { space: false }, '|*a\n* b|', 'a\n b'],
  ])('%s with %j: %j', (name, options, marked, expected) => {
    const result = apply(name, options, marked);
    expect(result.text).toBe(expected);
    expect(result.ran).toBe(true);
    const longer = expected.length > marked.replace(/\|/g, '').length;
    expect(result.userEvent).toBe(longer ? 'comment.line' : 'uncomment.line');
  });

  it('reports nothing done when there is nothing to uncomment', () => {
    expect(apply('lineUncomment', {}, '|a\nb|')).toEqual({ text: 'a\nb', ran: false, userEvent: undefined });
  });

  it('takes each line marker from the begin option', () => {
    const begin: LineCommentOptions['begin'] = (state, first) => {
      const marker = state.doc.line(1).text === '[Code]' && first.number > 1 ? '//' : ';';
      return (_line, text) => ({ marker, existing: text.startsWith(marker) ? marker.length : 0 });
    };
    expect(apply('toggleComment', { begin }, '[Code]\n|x := 1;|').text).toBe('[Code]\n// x := 1;');
    expect(apply('toggleComment', { begin }, '[Code]\n|// x := 1;|').text).toBe('[Code]\nx := 1;');
    expect(apply('toggleComment', { begin }, '|[Setup]|').text).toBe('; [Setup]');
  });
});
