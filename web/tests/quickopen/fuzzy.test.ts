// The one fuzzy matcher: every weight, the folding, the alignment and the highlight runs.
import { describe, expect, it } from 'vitest';
import {
  foldForMatch,
  foldForSearch,
  fuzzyScore,
  matchSegments,
  prepareFuzzyTarget,
} from '../../src/services/quickopen/fuzzy';

const score = (query: string, target: string) => fuzzyScore(query, prepareFuzzyTarget(target));

describe('fuzzyScore weights', () => {
  // Hand-computed: char 1 + position bonus + exact case 0.25 - leading 0.3 per position (at most
  // 12), consecutive 5, gap 0.5 per skipped character, prefix 6, exact 10, length 0.05 per extra.
  it.each([
    ['a', 'a', 1 + 8 + 0.25 + 6 + 10, [0]],
    ['b', 'xab', 1 + 0.25 - 0.6 - 0.1, [2]],
    ['b', 'x-b', 1 + 6 + 0.25 - 0.6 - 0.1, [2]],
    ['b', 'x/b', 1 + 7 + 0.5 + 0.25 - 0.6 - 0.1, [2]],
    ['b', 'a/xb', 1 + 0.5 + 0.25 - 0.9 - 0.15, [3]],
    ['b', 'xaB', 1 + 6 - 0.6 - 0.1, [2]],
    ['1', 'ab1', 1 + 3 + 0.25 - 0.6 - 0.1, [2]],
    ['b', 'a1b', 1 + 3 + 0.25 - 0.6 - 0.1, [2]],
    ['ab', 'xab', 1.25 - 0.3 + 5 + 1.25 - 0.05, [1, 2]],
    ['ab', 'axxb', 9.25 - 1 + 1.25 - 0.1, [0, 3]],
    ['b', `${'x'.repeat(20)}b`, 1.25 - 0.3 * 12 - 1, [20]],
    ['ab', 'abc', 9.25 + 5 + 1.25 + 6 - 0.05, [0, 1]],
    // White space is left out of the prefix and exact tests, not of the length.
    ['ab', 'a b', 9.25 - 0.5 + 7.25 + 6 + 10 - 0.05, [0, 2]],
  ])('%j in %j scores %d', (query, target, expected, positions) => {
    const m = score(query, target)!;
    expect(m.score).toBeCloseTo(expected, 9);
    expect(m.positions).toEqual(positions);
  });

  it('takes the best alignment, not the first one found', () => {
    // The nearer "b" loses to the one at a word start.
    expect(score('fb', 'fxb_foo_bar')!.positions).toEqual([0, 8]);
    // The start bonus of the first "b" and the run "ar" beat both the first letters in order
    // and the whole later "bar".
    expect(score('bar', 'bxaxrxbar')!.positions).toEqual([0, 7, 8]);
  });

  it('ends at the first of equal best positions', () => {
    // Past the leading cap both positions score the same.
    expect(score('a', `${'x'.repeat(12)}axa`)!.positions).toEqual([12]);
  });

  it('does not match out of order, longer queries, or nothing typed', () => {
    expect(score('ba', 'ab')).toBeNull();
    expect(score('abc', 'ab')).toBeNull();
    expect(score('', 'anything')).toEqual({ score: 0, positions: [] });
    expect(score('   ', 'anything')).toEqual({ score: 0, positions: [] });
  });
});

describe('folding', () => {
  it.each([
    ['İstanbul', 'istanbul'],
    ['ıi', 'ii'],
    ['ÉCOLE', 'ecole'],
    ['Ärger', 'arger'],
    ['ﬁ', 'ﬁ'],
  ])('%j folds to %j', (text, folded) => expect(foldForSearch(text)).toBe(folded));

  it('matches across case and accents and keeps the exact-case bonus for typed capitals', () => {
    expect(score('ecole', 'École')!.positions).toEqual([0, 1, 2, 3, 4]);
    expect(score('ISTANBUL', 'İstanbul')).not.toBeNull();
    expect(score('E', 'E')!.score - score('e', 'E')!.score).toBeCloseTo(0.25, 9);
  });

  it('substitutes typographic characters and reports positions in the original text', () => {
    expect(score('a->b', 'a→b')!.positions).toEqual([0, 1, 2]);
    expect(score('open...', 'Open…')!.positions).toEqual([0, 1, 2, 3, 4]);
    expect(score("don't", 'Don’t')!.positions).toEqual([0, 1, 2, 3, 4]);
    expect(score('a-b', 'a—b')!.positions).toEqual([0, 1, 2]);
    // The query is substituted too.
    expect(score('Open…', 'open...')).not.toBeNull();
  });

  it('gives the exact form without white space', () => {
    expect(foldForMatch('Go To  Line…')).toBe('gotoline...');
  });
});

describe('matchSegments', () => {
  it.each([
    [
      'abcdef',
      [0, 1, 4],
      [
        ['ab', true],
        ['cd', false],
        ['e', true],
        ['f', false],
      ],
    ],
    ['abc', [], [['abc', false]]],
    ['', [], []],
    ['abc', [0, 1, 2], [['abc', true]]],
    [
      'abc',
      [2],
      [
        ['ab', false],
        ['c', true],
      ],
    ],
  ])('%j with %j', (text, positions, runs) => {
    expect(matchSegments(text, positions).map((s) => [s.text, s.match])).toEqual(runs);
  });
});
