import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { replacementOf } from '../../../src/features/plugins/api/text-replacement';

const docOf = (text: string) => Text.of(text.split('\n'));

/** The change as one string comparison finds it: the longest common start, then end, pairs kept whole. */
function expected(before: string, after: string) {
  if (before === after) return null;
  const limit = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < limit && before[prefix] === after[prefix]) prefix++;
  if (prefix > 0 && /[\uD800-\uDBFF]/.test(before[prefix - 1]!)) prefix--;
  let suffix = 0;
  while (suffix < limit - prefix && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++;
  if (suffix > 0 && /[\uDC00-\uDFFF]/.test(before[before.length - suffix]!)) suffix--;
  return { from: prefix, to: before.length - suffix, insert: after.slice(prefix, after.length - suffix) };
}

describe('the change a plugin text makes', () => {
  it.each([
    { name: 'the same text', before: 'a\nb', after: 'a\nb', change: null },
    {
      name: 'a middle word',
      before: 'alpha beta gamma',
      after: 'alpha BETA gamma',
      change: { from: 6, to: 10, insert: 'BETA' },
    },
    {
      name: 'a line break added at the end',
      before: 'a\nb',
      after: 'a\nb\n',
      change: { from: 3, to: 3, insert: '\n' },
    },
    { name: 'repeated letters grown', before: 'aa', after: 'aaa', change: { from: 2, to: 2, insert: 'a' } },
    { name: 'all removed', before: 'x\ny', after: '', change: { from: 0, to: 3, insert: '' } },
    { name: 'an empty document filled', before: '', after: 'x', change: { from: 0, to: 0, insert: 'x' } },
    // The same high surrogate starts both emoji: the pair is replaced whole.
    { name: 'one emoji for another', before: 'a😀b', after: 'a😁b', change: { from: 1, to: 3, insert: '😁' } },
    {
      name: 'a line break inside the change',
      before: 'one\ntwo',
      after: 'one two',
      change: { from: 3, to: 4, insert: ' ' },
    },
  ])('$name', ({ before, after, change }) => {
    expect(replacementOf(docOf(before), after)).toEqual(change);
  });

  it('agrees with a plain string comparison on documents stored in many parts', () => {
    let seed = 7;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const pieces = ['a', 'b', '\n', '😀', '\r', 'xyz'];
    const textOf = (length: number) => Array.from({ length }, () => pieces[random(pieces.length)]).join('');
    for (let round = 0; round < 200; round++) {
      // Long enough for the document to be a tree of leaves, not one array of lines.
      const before = textOf(random(3) === 0 ? random(20) : 2000 + random(2000));
      const at = random(before.length + 1);
      const end = at + random(Math.min(50, before.length - at) + 1);
      const after = before.slice(0, at) + textOf(random(10)) + before.slice(end);
      expect(replacementOf(docOf(before), after)).toEqual(expected(before, after));
    }
  });
});
