// The in-document search engine: the dialect cases shared with the back end, templates,
// backward search and result excerpts.
import { Text } from '@codemirror/state';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { translateRegex } from '../../src/base/search/dialect';
import { excerpt, groupHits } from '../../src/base/search/hits';
import {
  allMatches,
  countMatches,
  findFrom,
  lastMatchBefore,
  matchesIn,
  replaceChanges,
} from '../../src/base/search/matching';
import {
  compileQuery,
  normalizeQuery,
  unescapeExtended,
  wholeWordSource,
  type CompiledQuery,
  type SearchMode,
} from '../../src/base/search/query';
import { escapeLiteral } from '../../src/base/search/regex-text';
import { makeReplacer } from '../../src/services/search/replacer';

interface FindCase {
  text: string;
  mode: SearchMode;
  matchCase?: boolean;
  wholeWord?: boolean;
  dotMatchesNewline?: boolean;
  haystack: string;
  matches: [number, string][];
}
const cases = JSON.parse(readFileSync(resolve(__dirname, '../../../core/tests/data/search_dialect.json'), 'utf8')) as {
  find: FindCase[];
  errors: { text: string; mode: SearchMode }[];
  unescape: [string, string][];
};

const docOf = (s: string) => Text.of(s.split('\n'));
function compiled(
  search: string,
  mode: SearchMode = 'normal',
  opts: { matchCase?: boolean; wholeWord?: boolean; dotAll?: boolean } = {},
): CompiledQuery {
  const r = compileQuery({
    search,
    mode,
    matchCase: !!opts.matchCase,
    wholeWord: !!opts.wholeWord,
    dotAll: !!opts.dotAll,
  });
  if (!r.ok) throw new Error(`does not compile: ${JSON.stringify(r)}`);
  return r.query;
}
const codePointOffset = (s: string, unit: number) => [...s.slice(0, unit)].length;

describe('the dialect shared with the back end', () => {
  it.each(cases.find.map((c) => [`${c.mode} ${JSON.stringify(c.text)} in ${JSON.stringify(c.haystack)}`, c] as const))(
    '%s',
    (_, c) => {
      const q = compiled(c.text, c.mode, {
        matchCase: c.matchCase,
        wholeWord: c.wholeWord,
        dotAll: c.dotMatchesNewline,
      });
      const doc = docOf(c.haystack);
      const found = allMatches(doc, q).map((m) => [codePointOffset(c.haystack, m.from), doc.sliceString(m.from, m.to)]);
      expect(found).toEqual(c.matches);
    },
  );

  it.each(cases.errors.map((c) => [JSON.stringify(c.text), c] as const))('refuses %s', (_, c) => {
    const r = compileQuery({ search: c.text, mode: c.mode, matchCase: false, wholeWord: false, dotAll: false });
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.reason).toBe(c.text === '' ? 'empty' : 'regex');
  });

  // The page works in code units, so a lone surrogate escape is kept where the back end refuses it.
  const loneSurrogate = ['\\uD800', '\uD800'];
  it.each(cases.unescape.map(([from, to]) => (from === loneSurrogate[0] ? loneSurrogate : [from, to])))(
    'unescapes %j to %j',
    (from, to) => {
      expect(unescapeExtended(from!)).toBe(to);
    },
  );
});

describe('translation for the page engine', () => {
  it.each([
    ['a class with the control set matches an LF mid-document', '[[:cntrl:]]', 'ab\ncd', [[2, 3]]],
    ['\\p{Cc} outside a class as well', 'b\\p{Cc}c', 'ab\ncd', [[1, 4]]],
    ['\\A only at the start', '\\Aab', 'ab\nab', [[0, 2]]],
    ['\\z only at the end', 'b\\z', 'ab\nab', [[4, 5]]],
    ['\\Z before a final LF', 'b\\Z', 'ab\nab\n', [[4, 5]]],
    ['a comment too long to be one stays a group', `a(?#${'x'.repeat(70)})`, 'a', 'error'],
    ['a counted quantifier beyond its reach is literal', `a{${'1'.repeat(30)}}`, `a{${'1'.repeat(30)}}`, [[0, 33]]],
    ['dotted capital I stays apart from i when caseless', '\\u0130', 'i\u0130', [[1, 2]]],
  ] as const)('%s', (_, pattern, haystack, expected) => {
    const r = compileQuery({ search: pattern, mode: 'regex', matchCase: false, wholeWord: false, dotAll: false });
    if (expected === 'error') return expect(r.ok).toBe(false);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(allMatches(docOf(haystack), r.query).map((m) => [m.from, m.to])).toEqual(expected);
  });

  it('keeps flags of leading groups and writes the dot per option', () => {
    expect(translateRegex('(?i)a.b', { matchCase: true, dotAll: false })).toEqual({ source: 'a.b', ignoreCase: true });
    expect(translateRegex('(?s-i)a.b', { matchCase: false, dotAll: false })).toEqual({
      source: 'a[^]b',
      ignoreCase: false,
    });
  });

  it('escapes literals and bounds whole words by the kind of their edges', () => {
    expect(escapeLiteral('a.b/c-#\n')).toBe('a\\.b\\/c-#\\n');
    expect(wholeWordSource('foo ')).toBe('[]');
    const doc = docOf('c++ c+++ xc++ foo.bar');
    for (const lookbehind of [true, false]) {
      const q = { ...compiled('c++', 'normal', { wholeWord: true }), source: wholeWordSource('c++', lookbehind) };
      expect(allMatches(doc, q).map((m) => m.from)).toEqual(lookbehind ? [0] : [0, 10]);
    }
  });

  it('normalises the form from untrusted values', () => {
    const f = normalizeQuery({ search: 'x', mode: 'bogus', matchCase: 'yes', wholeWord: true });
    expect(f).toMatchObject({ search: 'x', mode: 'normal', matchCase: false, wholeWord: true, wrapAround: true });
  });
});

describe('stepping through matches', () => {
  it('goes backward over overlapping literals one by one, then wraps', () => {
    const doc = docOf('aaaa');
    const q = compiled('aa');
    const seen: number[] = [];
    let sel = { from: 4, to: 4 };
    for (let i = 0; i < 4; i++) {
      const r = findFrom(doc, q, sel, { backward: true, wrap: true });
      seen.push(r.match!.from);
      sel = r.match!;
    }
    expect(seen).toEqual([2, 1, 0, 2]);
  });

  it('searches backward across windows far before the caret', () => {
    const doc = docOf('needle' + ' '.repeat(50_000) + 'x');
    const m = lastMatchBefore(doc, compiled('needle'), 0, doc.length, true);
    expect(m).toMatchObject({ from: 0, to: 6 });
    const re = lastMatchBefore(doc, compiled('ne+dle', 'regex'), 0, doc.length, true);
    expect(re).toMatchObject({ from: 0, to: 6 });
  });

  it('forward wraps and reports it', () => {
    const doc = docOf('foo bar foo');
    expect(findFrom(doc, compiled('foo'), { from: 9, to: 9 }, { backward: false, wrap: true })).toMatchObject({
      match: { from: 0 },
      wrapped: true,
    });
    expect(findFrom(doc, compiled('foo'), { from: 9, to: 9 }, { backward: false, wrap: false })).toEqual({
      match: null,
      wrapped: false,
    });
  });

  it('enumerates only matches inside a range', () => {
    const doc = docOf('ab ab ab');
    expect(matchesIn(doc, compiled('ab'), 1, 5).map((m) => m.from)).toEqual([3]);
  });
});

describe('replacement', () => {
  const groupsOf = (pattern: string, text: string) => {
    const q = compiled(pattern, 'regex', { matchCase: true });
    return allMatches(docOf(text), q)[0]!;
  };
  it.each([
    ['\\U\\1\\E-\\2', '(ab)(cd)', 'abcd', 'AB-cd'],
    ['$12', '(a)b', 'ab', 'a2'],
    ['${1}x', '(a)b', 'ab', 'ax'],
    ['$$&$&', 'ab', 'ab', '$&ab'],
    ['\\u$1 \\L\\uABC d', '(x)', 'x', 'X Abc d'],
    ['${name}!', '(?<name>a)b', 'ab', 'a!'],
    ['\\x41\\x{1F600}\\q\\x', 'a', 'a', 'A\u{1F600}qx'],
    ['\\r\\n|\\r|\\t', 'a', 'a', '\n|\n|\t'],
    ['[$2]', '(a)|(b)', 'a', '[]'],
  ])('template %j with %j over %j gives %j', (template, pattern, text, expected) => {
    const m = groupsOf(pattern, text);
    expect(makeReplacer({ replace: template, mode: 'regex' })(m, text.slice(m.from, m.to))).toBe(expected);
  });

  it('takes literal templates as they are per mode', () => {
    expect(makeReplacer({ replace: 'a\r\nb$1', mode: 'normal' })({ from: 0, to: 0 }, '')).toBe('a\nb$1');
    expect(makeReplacer({ replace: 'a\\tb', mode: 'extended' })({ from: 0, to: 0 }, '')).toBe('a\tb');
  });

  it('skips identical replacements and counts every match', () => {
    const doc = docOf('Foo foo FOO');
    const r = replaceChanges(doc, compiled('foo'), makeReplacer({ replace: 'foo', mode: 'normal' }));
    expect(r.count).toBe(3);
    expect(r.changes).toEqual([
      { from: 0, to: 3, insert: 'foo' },
      { from: 8, to: 11, insert: 'foo' },
    ]);
  });
});

describe('literal matches over the lines', () => {
  // Lines of varied length around the 1 MiB blocks the literal search reads, with matches at
  // line starts and ends, and ranges that cut matches at their edges.
  const lines: string[] = [];
  for (let i = 0, size = 0; size < 2.3 * 1024 * 1024; i++) {
    const line = i % 7 === 0 ? 'abab' + 'x'.repeat(i % 61) + 'ab' : 'y'.repeat(i % 113) + (i % 3 ? 'aB ab' : '');
    lines.push(line);
    size += line.length + 1;
  }
  const doc = docOf(lines.join('\n'));
  it.each([
    { name: 'whole text', search: 'ab', matchCase: true, ranges: null },
    { name: 'ignoring case', search: 'ab', matchCase: false, ranges: null },
    { name: 'longer literal', search: 'abab', matchCase: true, ranges: null },
    {
      name: 'ranges cutting matches',
      search: 'ab',
      matchCase: true,
      ranges: [
        { from: 1, to: 1_048_577 },
        { from: 1_048_600, to: 2_000_001 },
      ],
    },
  ])('finds what the cursor finds: $name', ({ search, matchCase, ranges }) => {
    const query = compiled(search, 'normal', { matchCase });
    const expected = (ranges ?? [{ from: 0, to: doc.length }]).flatMap((r) =>
      matchesIn(doc, query, r.from, r.to).map((m) => m.from),
    );
    expect(expected.length).toBeGreaterThan(1000);
    expect(countMatches(doc, query, ranges)).toBe(expected.length);
    const replaced = replaceChanges(doc, query, makeReplacer({ replace: 'Q', mode: 'normal' }), ranges);
    expect(replaced.count).toBe(expected.length);
    expect(replaced.changes.map((c) => c.from)).toEqual(expected);
  });
});

describe('result excerpts', () => {
  it.each([
    ['leading blanks are skipped', '\t'.repeat(8) + 'abfoo rest', [[10, 13]], 'abfoo rest', [[2, 5]]],
    [
      'a far match starts 60 before',
      'a'.repeat(500) + 'foo' + 'b'.repeat(400),
      [[500, 503]],
      '\u2026' + 'a'.repeat(60) + 'foo' + 'b'.repeat(237) + '\u2026',
      [[61, 64]],
    ],
    [
      'pairs are kept whole',
      'x'.repeat(70) + '\u{1F600}' + 'y'.repeat(59) + 'Z',
      [[131, 132]],
      '\u2026\u{1F600}' + 'y'.repeat(59) + 'Z',
      [[62, 63]],
    ],
    [
      'empty matches stay',
      'ab',
      [
        [0, 0],
        [1, 1],
        [2, 2],
      ],
      'ab',
      [
        [0, 0],
        [1, 1],
        [2, 2],
      ],
    ],
  ] as const)('%s', (_, line, matches, text, ranges) => {
    expect(excerpt(line, matches as unknown as [number, number][])).toEqual({ text, ranges });
  });

  it('groups matches by line within a budget', () => {
    const doc = docOf('x\nab ab\ncd\nab');
    const q = compiled('ab');
    const r = groupHits(doc, allMatches(doc, q), 1);
    expect(r).toMatchObject({
      matches: 3,
      truncated: true,
      hits: [
        {
          line: 2,
          col: 0,
          len: 2,
          text: 'ab ab',
          ranges: [
            [0, 2],
            [3, 5],
          ],
        },
      ],
    });
  });
});
