import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { textEdit } from '../../src/features/mdpreview/render';
import { textChange } from '../../src/features/mdpreview/text-change';

const textOf = (s: string) => Text.of(s.split('\n'));
const replaced = (doc: Text, from: number, to: number, insert: string) => doc.replace(from, to, textOf(insert));

describe('the change between two versions of an editor document', () => {
  // Long enough for a tree of several levels, with repeated lines so that a change could be placed in more than one way.
  const base = textOf(Array.from({ length: 6000 }, (_, i) => (i % 7 === 0 ? 'same line' : `line ${i}`)).join('\n'));
  const cases: Array<[string, number, number, string]> = [
    ['a character typed in the middle', 30_000, 30_000, 'x'],
    ['a line break typed', 30_000, 30_000, '\n'],
    ['a stretch removed across many lines', 10_000, 50_000, ''],
    ['text typed at the start', 0, 0, 'start\n'],
    ['text typed at the end', base.length, base.length, '\nend'],
    ['a repeated line added after its twin', 0, 0, 'same line\n'],
    ['everything replaced', 0, base.length, 'new'],
    ['nothing changed', 100, 100, ''],
    ['a letter like the one before it', 5, 5, 'e'],
  ];
  it.each(cases)('is what the texts give: %s', (_name, from, to, insert) => {
    const next = replaced(base, from, to, insert);
    expect(textChange(base, next)).toEqual(textEdit(base.toString(), next.toString()));
  });

  it('follows several changes made one after another', () => {
    let state = 7;
    const random = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 2 ** 32;
    let doc = base;
    for (let step = 0; step < 60; step++) {
      let next = doc;
      for (let k = 1 + Math.floor(random() * 3); k > 0; k--) {
        const from = Math.floor(random() * next.length);
        const to = Math.min(next.length, from + Math.floor(random() * 300));
        next = replaced(next, from, to, ['', 'a', '\n', 'same line\n', 'two\nlines'][Math.floor(random() * 5)]!);
      }
      expect(textChange(doc, next), `step ${step}`).toEqual(textEdit(doc.toString(), next.toString()));
      doc = next;
    }
  });
});
