import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { CaseRules, convertCase, isTurkishLocale, type CaseKind } from '../../src/services/text/case';
import { formatDateTime } from '../../src/features/lineops/datetime';
import { sortTransaction } from '../../src/features/lineops/line-edits';
import { nameAt, resolveName, type PathBases } from '../../src/features/lineops/open-file';
import { inOrder, sortedIndices, type SortOrder } from '../../src/features/lineops/sort';
import * as ops from '../../src/features/lineops/transforms';
import { isSearchTemplate, isWebUrl, searchUrl } from '../../src/services/text/web-search';

const plain = new CaseRules(false);
const turkish = new CaseRules(true);

describe('case conversion', () => {
  it.each<[CaseKind, string, string, CaseRules?]>([
    ['upper', 'straße', 'STRAßE'],
    ['upper', 'istanbul', 'ISTANBUL'],
    ['upper', 'istanbul ı', 'İSTANBUL I', turkish],
    ['lower', 'DİYARBAKIR', 'diyarbakır', turkish],
    ['lower', 'İI', 'ii'],
    ['invert', 'Hello World 1', 'hELLO wORLD 1'],
    ['proper', "o'neil mcdonald", "O'neil Mcdonald"],
    ['proper', 'hELLO wORLD', 'Hello World'],
    ['properBlend', 'hELLO wORLD', 'HELLO WORLD'],
    ['proper', "rock 'n' roll", "Rock 'N' Roll"],
    ['sentence', 'hello. world', 'Hello. World'],
    ['sentence', 'HELLO WORLD! BYE', 'Hello world! Bye'],
    ['sentenceBlend', 'hello McDonald. bye', 'Hello McDonald. Bye'],
    ['sentence', '2 tests. more', '2 tests. More'],
    ['sentence', 'e.g. this', 'E.g. This'],
    ['sentence', 'one\r\n\r\ntwo\nthree', 'One\r\n\r\nTwo\nthree'],
    ['sentence', 'end." next', 'End." Next'],
    ['sentence', 'done。次 ok', 'Done。次 ok'],
  ])('%s of %j gives %j', (kind, input, output, rules = plain) => {
    expect(convertCase(input, kind, rules)).toBe(output);
  });

  it('random case changes only the letter case', () => {
    const text = 'Some Text, 123 ß';
    const result = convertCase(text, 'random', plain);
    expect(result.toLowerCase()).toBe(text.toLowerCase());
    const ones = convertCase('abcdef', 'random', plain, () => 0.9);
    expect(ones).toBe('ABCDEF');
  });

  it.each([
    ['tr', true],
    ['TR-tr', true],
    ['az_AZ', true],
    ['tra', false],
    ['en', false],
  ])('locale %s is Turkish: %s', (locale, expected) => {
    expect(isTurkishLocale(locale)).toBe(expected);
  });
});

describe('sort orders', () => {
  const collator = new Intl.Collator('en');
  const sort = (lines: string[], order: SortOrder, descending = false) =>
    inOrder(lines, sortedIndices(lines, order, descending, collator));

  it.each<[SortOrder, boolean, string[], string[]]>([
    ['Integer', false, ['10', 'x', '9', '-3'], ['-3', '9', '10', 'x']],
    ['Integer', true, ['10', 'x', '9', '-3'], ['10', '9', '-3', 'x']],
    [
      'Integer',
      false,
      ['99999999999999999999', '  +5 a', '100000000000000000000'],
      ['  +5 a', '99999999999999999999', '100000000000000000000'],
    ],
    ['DecimalComma', false, ['2', '1.234,5', '1234,4', 'z', ',5'], [',5', '2', '1234,4', '1.234,5', 'z']],
    ['DecimalDot', false, ['1,234.5', '1.234,5', '2e1', 'x1'], ['1.234,5', '2e1', '1,234.5', 'x1']],
    ['DecimalDot', true, ['1', 'a', '3', 'b', '2'], ['3', '2', '1', 'a', 'b']],
    ['Length', false, ['abc', '😀😀', 'a'], ['a', '😀😀', 'abc']],
    ['Lex', false, ['a', 'B'], ['B', 'a']],
    ['LexIgnoreCase', false, ['B', 'a'], ['a', 'B']],
    ['Lex', true, ['b', 'a1', 'b', 'c'], ['c', 'b', 'b', 'a1']],
    // UTF-16 code-unit order: a surrogate pair sorts below U+E000-U+FFFF.
    ['Lex', false, ['\uffff', '😀', '\ue000', 'a', '', '\ud83d'], ['', 'a', '\ud83d', '😀', '\ue000', '\uffff']],
    ['Lex', true, ['\uffff', '😀', '\ue000', 'a', ''], ['\uffff', '\ue000', '😀', 'a', '']],
  ])('%s descending=%s', (order, descending, lines, expected) => {
    expect(sort(lines, order, descending)).toEqual(expected);
  });

  it('code-unit orders match a plain stable comparison sort on random keys', () => {
    let seed = 5;
    const next = (n: number) => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) % n;
    const alphabet = ['a', 'A', 'b', ' ', 'é', 'É', '😀', '\uffff', 'z'];
    for (const size of [40, 3000, 70_000]) {
      const lines = Array.from({ length: size }, () =>
        Array.from({ length: next(7) }, () => alphabet[next(alphabet.length)]).join(''),
      );
      for (const order of ['Lex', 'LexIgnoreCase'] as const) {
        for (const descending of [false, true]) {
          const keys = lines.map((line) => (order === 'Lex' ? line : line.toLowerCase()));
          const reference = lines
            .map((_, index) => index)
            .sort((x, y) => {
              const a = keys[x]!;
              const b = keys[y]!;
              return (descending ? -1 : 1) * (a < b ? -1 : a > b ? 1 : 0);
            });
          expect(
            Array.from(sortedIndices(lines, order, descending, collator)),
            `${size} ${order} ${descending}`,
          ).toEqual(reference);
        }
      }
    }
  });

  it.each([254, 255, 256, 257])('orders lines over an alphabet of %i code units', (distinct) => {
    // The alphabet's size decides between a byte and two bytes per unit and how many units one
    // counting pass takes; the largest digit must still fit.
    let seed = distinct;
    const next = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    const units = Array.from({ length: distinct }, (_, i) => String.fromCharCode(i < 128 ? i : 0xff00 + i));
    const lines = Array.from({ length: 6000 }, (_, i) =>
      i % 500 === 0
        ? units.slice(i % distinct).join('')
        : Array.from(
            { length: 1 + next(4) },
            () => units[next(next(4) === 0 ? distinct : 3) + (next(2) ? distinct - 3 : 0)],
          ).join(''),
    );
    const reference = lines
      .map((_, index) => index)
      .sort((x, y) => (lines[x]! < lines[y]! ? -1 : lines[x]! > lines[y]! ? 1 : x - y));
    expect(Array.from(sortedIndices(lines, 'Lex', false, collator))).toEqual(reference);
  });

  it('orders lines that hold every one of the 65,536 code units', () => {
    const all = Array.from({ length: 256 }, (_, block) =>
      String.fromCharCode(...Array.from({ length: 256 }, (_, i) => block * 256 + i)),
    ).join('');
    const lines = [
      all,
      all.slice(40_000),
      '\uffff',
      all.slice(0, 10),
      '',
      '\ud800',
      all.slice(0, 10),
      'a',
      all.slice(65_535),
    ];
    const reference = lines
      .map((_, index) => index)
      .sort((x, y) => (lines[x]! < lines[y]! ? -1 : lines[x]! > lines[y]! ? 1 : x - y));
    expect(Array.from(sortedIndices(lines, 'Lex', false, collator))).toEqual(reference);
    expect(Array.from(sortedIndices(lines, 'Lex', true, collator))).toEqual([2, 8, 5, 1, 7, 0, 3, 6, 4]);
  });

  describe('code-unit orders on random lines of a wide alphabet', () => {
    let seed = 11;
    const next = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    // Surrogate pairs and lone halves next to U+E000-U+FFFF, shared prefixes, and more than 255
    // distinct code units so the ranks no longer fit a byte.
    const pieces = [
      'a',
      'A',
      'b',
      ' ',
      '\t',
      'é',
      '\u00ff',
      '\u0100',
      '😀',
      '\ud83d',
      '\ude00',
      '\ue000',
      '\uffff',
      '\ufffd',
      'const ',
      '    ',
    ];
    const piece = () => (next(4) === 0 ? String.fromCharCode(0x4e00 + next(400)) : pieces[next(pieces.length)]!);
    const randomLines = (size: number) =>
      Array.from({ length: size }, () => (next(8) === 0 ? '' : Array.from({ length: next(9) }, piece).join('')));
    const reference = (lines: readonly string[], order: 'Lex' | 'LexIgnoreCase', descending: boolean) => {
      const keys = lines.map((line) => (order === 'Lex' ? line : line.toLowerCase()));
      return lines
        .map((_, index) => index)
        .sort((x, y) => {
          const a = keys[x]!;
          const b = keys[y]!;
          return (descending ? -1 : 1) * (a < b ? -1 : a > b ? 1 : 0);
        });
    };

    it.each([40, 5000, 70_000])('%i lines', (size) => {
      const lines = randomLines(size);
      for (const order of ['Lex', 'LexIgnoreCase'] as const) {
        for (const descending of [false, true]) {
          expect(Array.from(sortedIndices(lines, order, descending, collator)), `${order} ${descending}`).toEqual(
            reference(lines, order, descending),
          );
        }
      }
    });

    it('sorts a CRLF document keeping its line ends', () => {
      const lines = randomLines(3000).map((line) => line.replace(/\r/g, ''));
      const state = EditorState.create({
        doc: lines.join('\r\n') + '\r\n',
        extensions: EditorState.lineSeparator.of('\n'),
      });
      for (const descending of [false, true]) {
        const name = descending ? 'sortLinesLexDescending' : 'sortLinesLexAscending';
        const sorted = state.update(sortTransaction(state, 'Lex', descending, collator, name)!).state.doc.toString();
        expect(sorted).toBe(
          reference(lines, 'Lex', descending)
            .map((i) => `${lines[i]}\r\n`)
            .join(''),
        );
      }
    });
  });

  it('is stable in both directions', () => {
    const lines = ['b 2', 'a 1', 'b 1', 'a 2'];
    const byFirst = (text: string) => text.slice(0, 1);
    const keys = lines.map(byFirst);
    expect(inOrder(lines, sortedIndices(keys, 'Lex', false, collator))).toEqual(['a 1', 'a 2', 'b 2', 'b 1']);
    expect(inOrder(lines, sortedIndices(keys, 'Lex', true, collator))).toEqual(['b 2', 'b 1', 'a 1', 'a 2']);
  });
});

describe('line transforms', () => {
  it.each<[string, (lines: string[]) => string[], string[], string[]]>([
    ['remove duplicates', ops.removeDuplicates, ['a', 'b', 'a', 'c', 'b'], ['a', 'b', 'c']],
    ['remove consecutive duplicates', ops.removeConsecutiveDuplicates, ['a', 'a', 'b', 'a'], ['a', 'b', 'a']],
    ['remove empty', ops.removeEmpty, ['a', '', ' ', 'b'], ['a', ' ', 'b']],
    ['remove blank', ops.removeBlank, ['a', '', ' \t', 'b'], ['a', 'b']],
    ['join', ops.joinLines, ['a  ', '  b ', '   ', '\tc'], ['a b c']],
    ['EOL to space', ops.eolToSpace, ['a ', ' b'], ['a   b']],
    ['trim both and EOL to space', ops.trimBothAndEolToSpace, [' a ', '', ' b'], ['a b']],
  ])('%s', (_name, operation, input, output) => {
    expect(operation(input)).toEqual(output);
  });

  it.each<[string, number, number, string[]]>([
    ['aaaa bbbb cccc', 10, 4, ['aaaa bbbb', 'cccc']],
    ['abcdefghijklmno', 10, 4, ['abcdefghijklmno']],
    ['  aa bb cc dd', 8, 4, ['  aa bb', '  cc dd']],
    ['toolongword a b', 5, 4, ['toolongword', 'a b']],
    ['\tab cd', 7, 4, ['\tab', '\tcd']],
    ['short  ', 10, 4, ['short  ']],
    ['aa bb   ', 4, 4, ['aa', 'bb']],
  ])('split %j at %i', (line, width, tab, segments) => {
    expect(ops.splitLine(line, width, tab)).toEqual(segments);
  });

  it.each<[string, number, boolean, string]>([
    ['a   b', 4, false, 'a\tb'],
    ['    x  y', 4, true, '\tx  y'],
    ['    x    y', 4, false, '\tx\t y'],
    ['ab \tc', 4, false, 'ab\tc'],
    ['abc d', 4, false, 'abc d'],
    ['ab  d', 4, false, 'ab\td'],
    ['a  ', 8, false, 'a  '],
    ['        ', 4, false, '\t\t'],
  ])('space to tab %j (tab %i, leading %s)', (line, tab, leading, expected) => {
    expect(ops.spaceToTab(line, tab, leading)).toBe(expected);
  });

  it('tab to space expands to the next stop, columns in code points', () => {
    expect(ops.tabToSpace('a\tb\t\tc', 4)).toBe('a   b       c');
    expect(ops.tabToSpace('😀\tx', 4)).toBe('😀   x');
  });

  it('shuffles with Fisher-Yates from the last position down', () => {
    const picks: number[] = [];
    const result = ops.shuffle(['a', 'b', 'c', 'd'], () => {
      picks.push(0);
      return 0;
    });
    expect(picks).toHaveLength(3);
    expect(result).toEqual(['b', 'c', 'd', 'a']);
    expect([...ops.shuffle(['a', 'b', 'c', 'd'])].sort()).toEqual(['a', 'b', 'c', 'd']);
  });
});

describe('date and time format', () => {
  const date = new Date(2026, 0, 5, 14, 7, 9);
  it.each([
    ['yyyy-MM-dd HH:mm:ss', '2026-01-05 14:07:09'],
    ['y/M/d h:m:s tt', '26/1/5 2:7:9 PM'],
    ['yy dd hh t', '26 05 02 P'],
    ["'yyyy' yyyy", 'yyyy 2026'],
    ["'it''s' ''", "it's '"],
    ['dddd, MMMM d', 'Monday, January 5'],
    ['ddd MMM', 'Mon Jan'],
    ['Q#', 'Q#'],
  ])('%s', (format, expected) => {
    expect(formatDateTime(format, date, 'en-US')).toBe(expected);
  });

  it('falls back to English for a locale Intl refuses', () => {
    expect(formatDateTime('MMMM', date, 'not a locale!')).toBe('January');
  });
});

describe('file name at the cursor', () => {
  it.each<[string, number, string | null]>([
    ['see src/main.c:12:5 for it', 8, 'src/main.c'],
    ['at src/main.c: here', 5, 'src/main.c'],
    ['include "my file.h" here', 12, 'my file.h'],
    ['call(foo/bar.txt);', 8, 'foo/bar.txt'],
    ['end of sentence notes.txt.', 20, 'notes.txt'],
    ['   ', 1, null],
  ])('%j at %i', (line, column, name) => {
    expect(nameAt(line, column)).toBe(name);
  });

  const bases: PathBases = { documentFolder: '/work/doc', lastFolder: '/last', home: '/home/u' };
  it.each<[string, Partial<PathBases>, string | null]>([
    ['src/main.c', {}, '/work/doc/src/main.c'],
    ['./a/../b.txt', {}, '/work/doc/b.txt'],
    ['../../../x', {}, '/x'],
    ['~/notes.md', {}, '/home/u/notes.md'],
    ['/etc/hosts', {}, '/etc/hosts'],
    ['file:///tmp/a%20b.txt', {}, '/tmp/a b.txt'],
    ['file://localhost/C:/x.txt', {}, 'C:/x.txt'],
    ['"quoted.txt"', {}, '/work/doc/quoted.txt'],
    ['rel.txt', { documentFolder: null }, '/last/rel.txt'],
    ['rel.txt', { documentFolder: null, lastFolder: null }, '/home/u/rel.txt'],
    ['sub\\x.txt', { documentFolder: 'C:\\docs' }, 'C:\\docs\\sub\\x.txt'],
    ['  ', {}, null],
  ])('%j resolves', (name, override, expected) => {
    expect(resolveName(name, { ...bases, ...override })).toBe(expected);
  });
});

describe('web search URLs', () => {
  it.each<[string, boolean]>([
    ['https://duckduckgo.com/?q=$(CURRENT_WORD)', true],
    ['HTTP://example.org/s?q=$(CURRENT_WORD)', true],
    ['https://$(CURRENT_WORD).example.org/', true],
    ['javascript:alert(1)//$(CURRENT_WORD)', false],
    ['file:///etc/passwd?$(CURRENT_WORD)', false],
    ['https://', false],
    ['ftp://example.org/$(CURRENT_WORD)', false],
  ])('template %s usable: %s', (template, usable) => {
    expect(isSearchTemplate(template)).toBe(usable);
  });

  it('puts the trimmed, encoded text in place of every placeholder, or appends it', () => {
    expect(searchUrl('https://x.org/?q=$(CURRENT_WORD)&r=$(CURRENT_WORD)', ' a&b ')).toBe(
      'https://x.org/?q=a%26b&r=a%26b',
    );
    expect(searchUrl('https://x.org/?q=', 'c d')).toBe('https://x.org/?q=c%20d');
    expect(isWebUrl('smb://host/share')).toBe(false);
  });
});
