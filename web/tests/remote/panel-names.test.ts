import { describe, expect, it } from 'vitest';
import { downloadFileName, localFileName, nameProblem } from '../../src/features/remote/panel/names';

describe('nameProblem', () => {
  const taken = new Set(['index.html', 'img']);
  it.each([
    ['', 'remote:name.empty'],
    ['a/b', 'remote:name.separator'],
    ['/', 'remote:name.separator'],
    ['a\0b', 'remote:name.separator'],
    ['.', 'remote:name.dots'],
    ['..', 'remote:name.dots'],
    ['img', 'remote:name.exists'],
    ['index.html', 'remote:name.exists'],
    ['Index.html', null],
    ['...', null],
    ['new file.txt', null],
  ])('%j gives %s', (name, key) => {
    expect(nameProblem(name, taken)?.key ?? null).toBe(key);
  });

  it('names the taken name', () => {
    expect(nameProblem('img', taken)).toEqual({ key: 'remote:name.exists', values: { name: 'img' } });
  });
});

describe('the proposed download name', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['../../.profile', '.profile'],
    ['/etc/passwd', 'passwd'],
    ['a\0b.txt', 'ab.txt'],
    ['..', null],
    ['.', null],
    ['', null],
    ['dir/', null],
    ['x/..', null],
    ['x/.\0.', null],
    ['\0', null],
    ['..\\..\\win.ini', '..\\..\\win.ini'],
  ])('%j proposes %j', (name, proposed) => {
    expect(downloadFileName(name)).toBe(proposed);
  });

  it.each([
    ['/home/u/a.txt', 'a.txt'],
    ['C:\\Users\\u\\b.txt', 'b.txt'],
    ['c.txt', 'c.txt'],
  ])('the local file %j is uploaded as %j', (path, name) => {
    expect(localFileName(path)).toBe(name);
  });
});
