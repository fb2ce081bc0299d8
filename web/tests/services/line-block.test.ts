import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { readLines } from '../../src/services/text/line-block';

describe('readLines', () => {
  // Long enough for a tree of many leaves, so blocks start and end inside and at leaf borders;
  // CR marks (kept in the lines with an LF-only separator) on every third line, some lines empty.
  const lines = Array.from({ length: 700 }, (_, i) => (i % 7 === 0 ? '' : `line ${i} ${'x'.repeat(i % 13)}`));
  const docText = lines.map((line, i) => (i % 3 === 0 ? `${line}\r` : line)).join('\n');
  const state = EditorState.create({ doc: docText, extensions: EditorState.lineSeparator.of('\n') });

  it.each([
    [1, 700],
    [1, 1],
    [700, 700],
    [31, 33],
    [32, 65],
    [33, 64],
    [250, 699],
    [2, 2],
  ])('lines %i to %i', (first, last) => {
    const { texts, crs } = readLines(state, { first, last });
    expect(texts).toEqual(lines.slice(first - 1, last));
    const marks = lines.slice(first - 1, last).map((_, i) => (first - 1 + i) % 3 === 0);
    expect(crs).toEqual(marks.includes(true) ? marks : []);
  });

  it('reads a last line that is only a CR, an empty last line, and no CR at all', () => {
    const doc = EditorState.create({ doc: 'b\r\na\r\n\r', extensions: EditorState.lineSeparator.of('\n') });
    expect(readLines(doc, { first: 1, last: 3 })).toEqual({ texts: ['b', 'a', ''], crs: [true, true, true] });
    const trailing = EditorState.create({ doc: 'b\na\n' });
    expect(readLines(trailing, { first: 1, last: 3 })).toEqual({ texts: ['b', 'a', ''], crs: [] });
  });
});
