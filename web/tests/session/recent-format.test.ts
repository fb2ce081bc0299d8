import { describe, expect, it } from 'vitest';
import {
  displayPath,
  parseRecent,
  recentLabel,
  recentMax,
  shortenPath,
} from '../../src/features/session/recent-format';

describe('shortening a recent path', () => {
  const long = `/home/user/${'projects/'.repeat(20)}deep/file.txt`;
  it.each([
    ['fits', '/a/b/c.txt', 60, '/a/b/c.txt'],
    ['exactly n', `/${'x'.repeat(59)}`, 60, `/${'x'.repeat(59)}`],
    ['cut at a separator', long, 60, '/home/user/projects/projects/projects/projects/.../file.txt'],
    [
      'Windows separators',
      'C:\\Users\\me\\Documents\\very\\long\\folder\\name\\file.txt',
      30,
      'C:\\Users\\me\\...\\file.txt',
    ],
    ['minimum of 10', '/abcdefgh/ijklmnop/q.txt', 3, '/.../q.txt'],
    ['tail longer than n', `/dir/${'n'.repeat(80)}.txt`, 20, `...${'n'.repeat(13)}.txt`],
    ['only the root within the head', `/${'d'.repeat(70)}/f.txt`, 20, '/.../f.txt'],
    ['no separator within the head', `${'d'.repeat(70)}/f.txt`, 20, '.../f.txt'],
    ['mixed separators use "/"', `C:\\a\\${'b'.repeat(40)}/c/file.txt`, 30, '.../file.txt'],
  ])('%s', (_name, path, max, expected) => {
    const shown = shortenPath(path, max);
    expect(shown).toBe(expected);
    expect(shown.length).toBeLessThanOrEqual(Math.max(10, max));
  });

  it('keeps the start of a 200-character path up to a separator and ends with ".../" and the name', () => {
    const path = `/srv/${'segment/'.repeat(23)}${'x'.repeat(4)}/report.md`;
    expect(path.length).toBeGreaterThan(190);
    const shown = shortenPath(path, 60);
    expect(shown).toMatch(/^\/srv\/(segment\/)+\.\.\.\/report\.md$/);
    expect(shown.length).toBeLessThanOrEqual(60);
  });
});

describe('display modes and labels', () => {
  it.each([
    ['fullPath', '/a/b/name.txt', '/a/b/name.txt'],
    ['fileName', '/a/b/name.txt', 'name.txt'],
    ['fileName', '/a/b/dir/', 'dir'],
    ['fileName', '///', '///'],
    ['fileName', 'C:\\x\\y.c', 'y.c'],
    ['unknown', '/a/b', '/a/b'],
  ])('%s of %s', (mode, path, shown) => {
    expect(displayPath(path, mode, 60)).toBe(shown);
  });

  it('numbers labels and doubles the first "&" before a word character', () => {
    expect(recentLabel(0, '/a/R&D & co/x&y')).toBe('1: /a/R&&D & co/x&y');
    expect(recentLabel(9, '/a/b & c')).toBe('10: /a/b & c');
  });
});

describe('recent.json', () => {
  it.each([
    ['object form', '{"version":1,"files":["/a","/b"]}', ['/a', '/b']],
    ['bare array', '["/a","/b"]', ['/a', '/b']],
    ['with BOM', '\ufeff["/a"]', ['/a']],
    ['drops bad items and repeats', `["/a", 3, "", "/a/", "/A", "${'x'.repeat(4097)}", "/b"]`, ['/a', '/A', '/b']],
    ['other shapes', '{"files":"x"}', []],
  ])('%s', (_name, text, files) => {
    expect(parseRecent(text, 10, 'linux')).toEqual(files);
  });

  it('compares without case except on Linux and cuts to the maximum', () => {
    expect(parseRecent('["/a","/A","C:\\\\x\\\\","c:/X"]', 10, 'windows')).toEqual(['/a', 'C:\\x\\']);
    expect(parseRecent('["/1","/2","/3"]', 2, 'linux')).toEqual(['/1', '/2']);
  });

  it.each([
    [undefined, 10],
    ['5', 10],
    [Number.NaN, 10],
    [3.9, 3],
    [-2, 0],
    [500, 100],
  ])('maximum of %s is %s', (value, max) => {
    expect(recentMax(value)).toBe(max);
  });
});
