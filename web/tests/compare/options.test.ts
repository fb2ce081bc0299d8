// How the compare view reads its settings and the selected lines of an editor.
import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { readOptions, selectedLines } from '../../src/features/compare/view/sessions';

describe('compare settings', () => {
  it.each([
    { values: {}, options: { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true } },
    {
      values: {
        'compare.ignoreSpaces': 'all',
        'compare.ignoreCase': true,
        'compare.ignoreEmptyLines': true,
        'compare.detectMoves': false,
      },
      options: { ignoreSpaces: 'all', ignoreCase: true, ignoreEmptyLines: true, detectMoves: false },
    },
    {
      values: {
        'compare.ignoreSpaces': 'some',
        'compare.ignoreCase': 'yes',
        'compare.ignoreEmptyLines': 1,
        'compare.detectMoves': 0,
      },
      options: { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true },
    },
  ])('reads $values', ({ values, options }) => {
    expect(readOptions((key) => (values as Record<string, unknown>)[key])).toEqual(options);
  });
});

describe('selected lines', () => {
  const doc = 'one\ntwo\nthree\nfour';
  const at = (line: number, column = 0) =>
    doc
      .split('\n')
      .slice(0, line - 1)
      .join('\n').length +
    (line > 1 ? 1 : 0) +
    column;
  it.each([
    { name: 'no selection', anchor: at(2, 1), head: at(2, 1), lines: null },
    { name: 'within one line', anchor: at(2, 1), head: at(2, 2), lines: [2, 2] },
    { name: 'across lines', anchor: at(2, 1), head: at(3, 2), lines: [2, 3] },
    { name: 'ending at the start of a line leaves it out', anchor: at(1, 0), head: at(3, 0), lines: [1, 2] },
    { name: 'backwards', anchor: at(4, 2), head: at(3, 1), lines: [3, 4] },
  ])('$name', ({ anchor, head, lines }) => {
    const state = EditorState.create({ doc, selection: EditorSelection.single(anchor, head) });
    const range = selectedLines(state);
    if (lines === null) return expect(range).toBeNull();
    expect(range).toEqual({ from: state.doc.line(lines[0]!).from, to: state.doc.line(lines[1]!).to });
  });
});
