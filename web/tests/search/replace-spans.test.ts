// Replace All's large spans: the new text of each span, built by splitting on the literal when
// every occurrence changes alike, or piece by piece otherwise.
import { ChangeSet, Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { replaceSteps, type ChangeList } from '../../src/base/search/matching';
import { compileQuery } from '../../src/base/search/query';
import { runAtOnce } from '../../src/base/yield';
import { coarseChangesSteps } from '../../src/features/search/replace-all';
import { makeReplacer } from '../../src/services/search/replacer';

const docOf = (s: string) => Text.of(s.split('\n'));

function plan(doc: Text, search: string, replace: string, ranges: { from: number; to: number }[] | null = null) {
  const compiled = compileQuery({ search, mode: 'normal', matchCase: true, wholeWord: false, dotAll: false });
  if (!compiled.ok) throw new Error('does not compile');
  return runAtOnce(replaceSteps(doc, compiled.query, makeReplacer({ replace, mode: 'normal' }), ranges));
}

/** The text after the spans, each covering at most `spanChars` of old text. */
function applied(doc: Text, changes: ChangeList, spanChars: number): string {
  const spans = runAtOnce(coarseChangesSteps(doc, changes, spanChars));
  return ChangeSet.of(spans, doc.length).apply(doc).toString();
}

describe('Replace All spans', () => {
  const long = Array.from({ length: 400 }, (_, i) => `${'the'.repeat(i % 4)} x${i} then${i % 9 ? '' : 'the'}`).join(
    '\n',
  );
  it.each([
    { name: 'adjacent matches, shorter text', text: 'thethe the\nxthe\n\nthe', search: 'the', replace: 'X' },
    { name: 'overlapping candidates go left to right', text: 'aaaaa\naaa a\naa', search: 'aa', replace: 'b' },
    { name: 'empty replacement', text: long, search: 'the', replace: '' },
    { name: 'longer replacement holding the literal', text: long, search: 'the', replace: '<the>' },
    { name: 'replacement with a line break', text: long, search: 'then', replace: 'a\nb' },
    { name: 'replacement of the same length', text: long, search: 'the', replace: 'THE' },
    { name: 'dollar signs taken as they are', text: long, search: 'then', replace: '$&$1$$' },
  ])('$name: every span size gives the text of one change per match', ({ text, search, replace }) => {
    const doc = docOf(text);
    const changes = plan(doc, search, replace);
    expect(changes.everyOccurrenceOf).toBe(search);
    const { everyOccurrenceOf: _, ...pieceByPiece } = changes;
    const expected = text
      .split('\n')
      .map((line) => line.split(search).join(replace))
      .join('\n');
    // Spans cut between any two matches, a few matches apart and around all of them.
    for (const spanChars of [1, 7, 64, 1 << 20]) {
      expect(applied(doc, changes, spanChars)).toBe(expected);
      expect(applied(doc, pieceByPiece, spanChars)).toBe(expected);
    }
  });

  it('claims every occurrence only for the whole text changed alike, and a wrong claim is not trusted', () => {
    const text = 'the cat the\nthe end';
    const doc = docOf(text);
    expect(plan(doc, 'the', 'X', [{ from: 4, to: doc.length }]).everyOccurrenceOf).toBeUndefined();
    expect(plan(doc, 'the', 'the').everyOccurrenceOf).toBeUndefined();
    // Only the first and last occurrences change, under a claim of every one.
    const changes: ChangeList = {
      from: Uint32Array.of(0, 12),
      to: Uint32Array.of(3, 15),
      text: Uint32Array.of(0, 0),
      texts: ['X'],
      everyOccurrenceOf: 'the',
    };
    expect(applied(doc, changes, 1 << 20)).toBe('X cat the\nX end');
  });
});
