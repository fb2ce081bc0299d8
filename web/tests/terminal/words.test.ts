import { describe, expect, it } from 'vitest';
import { quoteShellWord, splitShellWords, terminalStartFolder } from '../../src/base/shell-words';

describe('shell words', () => {
  it.each([
    ['--model "claude sonnet"', ['--model', 'claude sonnet']],
    ['  -l   -i ', ['-l', '-i']],
    ['a"b c"d \'e f\'', ['ab cd', 'e f']],
    ['"" x', ['', 'x']],
    ['back\\slash "open', ['back\\slash', 'open']],
    ['', []],
  ])('splits %j', (text, words) => {
    expect(splitShellWords(text)).toEqual(words);
  });

  it.each<[string, boolean, string]>([
    ['plain-word_1.txt', false, 'plain-word_1.txt'],
    ['C:\\a\\b', true, 'C:\\a\\b'],
    ['two words', false, "'two words'"],
    ["it's", false, "'it'\\''s'"],
    ['say "hi"', true, '"say ""hi"""'],
    ['', false, "''"],
    ['$(rm -rf x)', false, "'$(rm -rf x)'"],
  ])('quotes %j (windows %s)', (word, windows, quoted) => {
    expect(quoteShellWord(word, windows)).toBe(quoted);
  });
});

describe('terminal start folder', () => {
  const roots = ['/w/one', '/w/two'];
  it.each<[string, string | null, string]>([
    ['workspace', '/w/two/src/a.ts', '/w/two'],
    ['workspace', '/elsewhere/a.ts', '/w/one'],
    ['fileDir', '/w/two/src/a.ts', '/w/two/src'],
    ['home', '/w/two/src/a.ts', '/home/u'],
    ['workspace', null, '/w/one'],
  ])('%s with %s', (mode, file, expected) => {
    expect(terminalStartFolder(mode, roots, file, '/home/u')).toBe(expected);
  });

  it('falls back to the file folder, then home, and compares Windows roots without case', () => {
    expect(terminalStartFolder('workspace', [], '/x/y.txt', '/h')).toBe('/x');
    expect(terminalStartFolder('fileDir', [], null, '/h')).toBe('/h');
    expect(terminalStartFolder('workspace', ['D:\\Proj', 'C:\\Work'], 'c:/work/a.txt', '/h')).toBe('C:\\Work');
    expect(terminalStartFolder('fileDir', [], '/a.txt', '/h')).toBe('/');
    expect(terminalStartFolder('fileDir', [], 'C:\\a.txt', '/h')).toBe('C:\\');
  });
});
