import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  countDuplicateLines,
  decorateLines,
  extractEmails,
  extractIps,
  extractUrls,
  filterLines,
  naturalSort,
  splitJoinLines,
  wordFrequency,
  type DecorateOptions,
  type FilterOptions,
} from '../../src/features/textextract/extract';
import { formatSize, readingMinutes, selectionCounts, textCounts } from '../../src/features/summary/counts';

const filter = (lines: string[], options: Partial<FilterOptions>) =>
  filterLines(lines, { pattern: '', regex: false, caseSensitive: false, mode: 'keep', unique: true, ...options });

describe('filter', () => {
  const lines = ['user_id=12 ok', 'ERROR user_id=7', 'error user_id=12', 'fine'];
  it.each<[string, Partial<FilterOptions>, string[], number]>([
    ['empty pattern keeps all', {}, lines, 0],
    ['substring without case', { pattern: 'error' }, ['ERROR user_id=7', 'error user_id=12'], 2],
    ['substring with case', { pattern: 'error', caseSensitive: true }, ['error user_id=12'], 1],
    ['remove', { pattern: 'error', mode: 'remove' as const }, ['user_id=12 ok', 'fine'], 2],
    [
      'regex group, unique',
      { pattern: 'user_id=(\\d+)', regex: true, mode: 'extractMatches' as const },
      ['12', '7'],
      3,
    ],
    [
      'regex group, all',
      { pattern: 'user_id=(\\d+)', regex: true, mode: 'extractMatches' as const, unique: false },
      ['12', '7', '12'],
      3,
    ],
    [
      'plain extract keeps the line casing',
      { pattern: 'ERROR', mode: 'extractMatches' as const },
      ['ERROR', 'error'],
      2,
    ],
    [
      'empty regex matches advance',
      { pattern: 'x*', regex: true, mode: 'extractMatches' as const, unique: false },
      ['', '', '', ''],
      4,
    ],
  ])('%s', (_, options, output, matched) => {
    const result = filter(options.pattern === 'x*' ? ['abc'] : lines, options);
    expect(result).toMatchObject({ ok: true, outputLines: output, matchedCount: matched });
  });

  it('reports a pattern that does not compile', () => {
    const result = filter(lines, { pattern: '(', regex: true });
    expect(result.ok).toBe(false);
    expect(result.ok ? '' : result.error).toMatch(/\(/);
  });
});

describe('decorate', () => {
  const base: DecorateOptions = {
    prefix: '',
    suffix: '',
    addNumbers: true,
    startAt: 1,
    step: 1,
    padWidth: 0,
    numberSep: '. ',
    skipEmpty: true,
  };
  it.each([
    ['blank lines skip the numbering', base, ['a', '  ', 'b'], ['1. a', '  ', '2. b']],
    ['zero pad and start', { ...base, startAt: 7, padWidth: 3 }, ['a'], ['007. a']],
    ['pad beyond 12 acts as 12', { ...base, padWidth: 20 }, ['a'], ['000000000001. a']],
    ['step 0 acts as 1', { ...base, step: 0 }, ['a', 'b'], ['1. a', '2. b']],
    [
      'prefix and suffix without numbers',
      { ...base, addNumbers: false, prefix: '<', suffix: '>' },
      ['a', ''],
      ['<a>', ''],
    ],
    ['blank lines numbered when not skipped', { ...base, skipEmpty: false, step: 5 }, ['a', ''], ['1. a', '6. ']],
  ])('%s', (_, options, lines, expected) => {
    expect(decorateLines(lines, options)).toEqual(expected);
  });
});

describe('split and join', () => {
  const base = { delimiter: ', ', quote: '' as const, trimItems: true, skipEmpty: true };
  it.each([
    ['join with quotes', { ...base, mode: 'join' as const, quote: "'" as const }, [' a ', '', 'b'], ["'a', 'b'"]],
    ['join with a tab escape', { ...base, mode: 'join' as const, delimiter: '\\t' }, ['a', 'b'], ['a\tb']],
    [
      'split drops one quote pair',
      { ...base, mode: 'split' as const, quote: "'" as const },
      ["a, 'b', c"],
      ['a', 'b', 'c'],
    ],
    ['split with an empty delimiter', { ...base, mode: 'split' as const, delimiter: '' }, ['a, b'], ['a, b']],
    [
      'split keeps empty items when asked',
      { ...base, mode: 'split' as const, skipEmpty: false },
      ['a, , b'],
      ['a', '', 'b'],
    ],
  ])('%s', (_, options, lines, expected) => {
    expect(splitJoinLines(lines, options)).toEqual(expected);
  });
});

describe('natural sort', () => {
  it.each([
    [
      ['file10', 'file2', 'File1'],
      ['File1', 'file2', 'file10'],
    ],
    [
      ['v1.10', 'v1.9', 'v1.2.3'],
      ['v1.2.3', 'v1.9', 'v1.10'],
    ],
    [
      ['b', 'A', 'a'],
      ['A', 'a', 'b'],
    ],
  ])('%j', (lines, expected) => {
    expect(naturalSort(lines, 'en')).toEqual(expected);
  });
});

describe('entities', () => {
  it.each([
    ['see (https://example.com/a).', ['https://example.com/a']],
    ['https://en.wikipedia.org/wiki/Foo_(bar), next', ['https://en.wikipedia.org/wiki/Foo_(bar)']],
    ['"ftp://files.example.org/x"; and http://a http://x.io', ['ftp://files.example.org/x', 'http://x.io']],
    ['dup https://ex.com/q?a=1! https://ex.com/q?a=1', ['https://ex.com/q?a=1']],
  ])('URLs in %j', (text, expected) => {
    expect(extractUrls(text)).toEqual(expected);
  });

  it('e-mail addresses without duplicates', () => {
    expect(extractEmails('a.b@ex.com, x@y.org a.b@ex.com bad@host')).toEqual(['a.b@ex.com', 'x@y.org']);
  });

  it.each([
    ['10.0.0.1 and 256.1.1.1 and 10.0.0.1', ['10.0.0.1']],
    ['loopback ::1 and 192.168.1.255', ['192.168.1.255', '::1']],
    ['fe80::1 and 2001:db8:0:0:0:0:2:1', ['fe80::1', '2001:db8:0:0:0:0:2:1']],
    ['times 12:30 and deadbeef are no addresses', []],
  ])('IP addresses in %j', (text, expected) => {
    expect(extractIps(text)).toEqual(expected);
  });
});

describe('counts', () => {
  it('duplicate lines, most frequent first, then by line', () => {
    expect(countDuplicateLines(['b', 'a', 'b', 'A', 'c', 'a'], 'en')).toEqual([
      { value: 'a', count: 2 },
      { value: 'b', count: 2 },
      { value: 'A', count: 1 },
      { value: 'c', count: 1 },
    ]);
  });

  it('word frequency with percentages', () => {
    const result = wordFrequency("The cat and the dog's THE 42 x-ray", 'en');
    expect(result.totalWords).toBe(7);
    expect(result.rows[0]).toEqual({ value: 'the', count: 3, percent: '42.86' });
    expect(result.rows.map((row) => row.value)).toEqual(['the', 'and', 'cat', "dog's", 'x-ray']);
    expect(result.rows[1]!.percent).toBe('14.29');
  });
});

describe('summary counts', () => {
  it.each([
    ['', { lines: 1, nonEmptyLines: 0, paragraphs: 0, words: 0, charsWithSpaces: 0, utf8Bytes: 0 }],
    [
      'one two\nthree\n\n  \nfour',
      { lines: 5, nonEmptyLines: 3, paragraphs: 2, words: 4, charsWithSpaces: 22, charsWithoutSpaces: 15 },
    ],
    ["it's well-known ’tis", { words: 3 }],
    ['é😀', { charsWithSpaces: 2, utf8Bytes: 6 }],
  ])('%j', (text, expected) => {
    expect(textCounts(text)).toMatchObject(expected);
  });

  it.each([
    [0, 0],
    [1, 1],
    [200, 1],
    [201, 2],
  ])('%i words read in %i minutes', (words, minutes) => {
    expect(readingMinutes(words)).toBe(minutes);
  });

  it('sums two selected ranges and ignores empty ones', () => {
    const state = EditorState.create({
      doc: 'alpha beta\ngamma',
      selection: EditorSelection.create([
        EditorSelection.range(0, 5),
        EditorSelection.cursor(7),
        EditorSelection.range(11, 16),
      ]),
      extensions: EditorState.allowMultipleSelections.of(true),
    });
    const texts = state.selection.ranges.map((r) => state.sliceDoc(r.from, r.to));
    expect(selectionCounts(texts)).toEqual({
      chars: 10,
      charsWithoutSpaces: 10,
      words: 2,
      lines: 2,
      utf8Bytes: 10,
      ranges: 2,
    });
    expect(selectionCounts(['', ''])).toBeNull();
  });

  it.each([
    [512, '512 B'],
    [1536, '1.5 KB (1,536 B)'],
    [5 * 1024 * 1024, '5 MB (5,242,880 B)'],
  ])('size %i', (bytes, text) => {
    expect(formatSize(bytes, 'en')).toBe(text);
  });
});
