import { describe, expect, it } from 'vitest';
import { AnsiParser, presentationOf } from '../../src/features/run/ansi';
import { findLinks, resolveLinkPath } from '../../src/features/run/links';

const ESC = '\x1b';
const feedAll = (texts: string[], stream: 'stdout' | 'stderr' = 'stdout') => {
  const parser = new AnsiParser();
  return texts.flatMap((t) => parser.feed(t)).map((s) => ({ text: s.text, ...presentationOf(s.style, stream) }));
};

describe('ANSI parser', () => {
  it.each([
    ['256-colour red', [`${ESC}[38;5;196mx`], [{ text: 'x', cls: '', css: 'color:#ff0000' }]],
    ['256-colour grey', [`${ESC}[48;5;232mx`], [{ text: 'x', cls: '', css: 'background-color:#080808' }]],
    ['256-colour palette index', [`${ESC}[38;5;9mx`], [{ text: 'x', cls: 'vl-ansi-fg9', css: '' }]],
    ['RGB', [`${ESC}[38;2;1;2;3mx`], [{ text: 'x', cls: '', css: 'color:#010203' }]],
    [
      'RGB clamped, non-number as 0',
      [`${ESC}[48;2;300;;7mx`],
      [{ text: 'x', cls: '', css: 'background-color:#ff0007' }],
    ],
    ['colon RGB with colour space', [`${ESC}[38:2:0:10:20:30mx`], [{ text: 'x', cls: '', css: 'color:#0a141e' }]],
    ['colon RGB without colour space', [`${ESC}[38:2:10:20:30mx`], [{ text: 'x', cls: '', css: 'color:#0a141e' }]],
    ['colon 256', [`${ESC}[48:5:21mx`], [{ text: 'x', cls: '', css: 'background-color:#0000ff' }]],
    [
      'colon underline style',
      [`${ESC}[4:3mx${ESC}[4:0my`],
      [
        { text: 'x', cls: 'vl-ansi-underline', css: '' },
        { text: 'y', cls: '', css: '' },
      ],
    ],
    ['bright colours', [`${ESC}[93;104mx`], [{ text: 'x', cls: 'vl-ansi-fg11 vl-ansi-bg12', css: '' }]],
    [
      'reset by empty list',
      [`${ESC}[31ma${ESC}[mb`],
      [
        { text: 'a', cls: 'vl-ansi-fg1', css: '' },
        { text: 'b', cls: '', css: '' },
      ],
    ],
    [
      '22 turns bold and dim off',
      [`${ESC}[1;2ma${ESC}[22mb`],
      [
        { text: 'a', cls: 'vl-ansi-bold vl-ansi-dim', css: '' },
        { text: 'b', cls: '', css: '' },
      ],
    ],
    ['erase-line CSI leaves no trace', [`ab${ESC}[Kcd`], [{ text: 'abcd', cls: '', css: '' }]],
    ['OSC title ended by BEL', [`${ESC}]0;title\x07done`], [{ text: 'done', cls: '', css: '' }]],
    ['OSC ended by ESC backslash', [`${ESC}]8;;http://x${ESC}\\link`], [{ text: 'link', cls: '', css: '' }]],
    ['charset designation', [`${ESC}(Bok`], [{ text: 'ok', cls: '', css: '' }]],
    ['CSI cut by a control character', [`${ESC}[12\nz`], [{ text: '\nz', cls: '', css: '' }]],
    ['control characters removed, tab kept', ['a\x00\x07b\tc\x7f'], [{ text: 'ab\tc', cls: '', css: '' }]],
    [
      'sequence split between texts',
      [`a${ESC}[3`, '1mb'],
      [
        { text: 'a', cls: '', css: '' },
        { text: 'b', cls: 'vl-ansi-fg1', css: '' },
      ],
    ],
    [
      'colour lasts across texts',
      [`${ESC}[31ma`, 'b'],
      [
        { text: 'a', cls: 'vl-ansi-fg1', css: '' },
        { text: 'b', cls: 'vl-ansi-fg1', css: '' },
      ],
    ],
  ])('%s', (_name, texts, expected) => {
    expect(feedAll(texts)).toEqual(expected);
  });

  it('inverse on standard error swaps to the inverse classes', () => {
    expect(feedAll([`${ESC}[1;7mx`], 'stderr')).toEqual([
      { text: 'x', cls: 'vl-run-stderr vl-ansi-fg-inverse vl-ansi-bg-inverse vl-ansi-bold', css: '' },
    ]);
    expect(feedAll([`${ESC}[7;31;42mx`])).toEqual([{ text: 'x', cls: 'vl-ansi-fg2 vl-ansi-bg1', css: '' }]);
  });

  it('drops an unfinished sequence longer than 4,096 characters', () => {
    const parser = new AnsiParser();
    expect(parser.feed(`${ESC}]${'x'.repeat(5000)}`)).toEqual([]);
    expect(parser.pending).toBe('');
    expect(parser.feed('after').map((s) => s.text)).toEqual(['after']);
  });
});

describe('link finder', () => {
  it.each([
    ['src/main.c:12:5: error', [{ from: 0, to: 15, path: 'src/main.c', line: 12, column: 5 }]],
    ['foo.c(12,3): warning C4996', [{ from: 0, to: 11, path: 'foo.c', line: 12, column: 3 }]],
    ['  File "x.py", line 3, in <module>', [{ from: 2, to: 21, path: 'x.py', line: 3 }]],
    ['Makefile:7: *** missing separator', [{ from: 0, to: 10, path: 'Makefile', line: 7 }]],
    ['at 10:30:00 and 1.5:3', []],
    ['lib.rs:0: nothing', []],
    ['x.ts:4:0', [{ from: 0, to: 8, path: 'x.ts', line: 4 }]],
    [
      'see (.bashrc:2) and ~/notes/a:9',
      [
        { from: 5, to: 14, path: '.bashrc', line: 2 },
        { from: 20, to: 31, path: '~/notes/a', line: 9 },
      ],
    ],
    ['C:\\src\\app.cpp(40): error', [{ from: 0, to: 18, path: 'C:\\src\\app.cpp', line: 40 }]],
    ['version:3 and README:4', []],
    ['grep hit: a/b.txt:5:text', [{ from: 10, to: 19, path: 'a/b.txt', line: 5 }]],
  ])('%j', (line, expected) => {
    expect(findLinks(line)).toEqual(expected);
  });

  it('searches only the first 2,000 characters of a line', () => {
    expect(findLinks(`${' '.repeat(1995)} main.c:1`)).toEqual([]);
    expect(findLinks(`${' '.repeat(1980)} main.c:1`)).toHaveLength(1);
  });

  it.each([
    ['src/../lib/./x.c', '/work/proj', '/work/proj/lib/x.c'],
    ['~/a/b', null, '/home/me/a/b'],
    ['~', '/elsewhere', '/home/me'],
    ['/etc//hosts', '/work', '/etc/hosts'],
    ['../../../../x', '/a', '/x'],
    ['x.c', null, '/home/me/x.c'],
    ['sub\\x.c', 'C:\\proj', 'C:\\proj\\sub\\x.c'],
    ['D:/a/../b.c', '/work', 'D:/b.c'],
    ['\\\\server\\share\\..\\f.c', '/w', '\\\\server\\f.c'],
  ])('resolves %s in %s', (path, cwd, expected) => {
    expect(resolveLinkPath(path, cwd, '/home/me')).toBe(expected);
  });
});
