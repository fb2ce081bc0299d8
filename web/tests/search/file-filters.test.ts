// The find-in-files filter rules.
import { describe, expect, it } from 'vitest';
import { matchesFileName, matchesPath, parseFileFilters, tokenizeFilters } from '../../src/base/search/file-filters';

describe('file filters', () => {
  it('splits entries at blanks and semicolons, with quotes grouping', () => {
    expect(tokenizeFilters('*.c; "my file.txt"  !+node_modules')).toEqual(['*.c', 'my file.txt', '!+node_modules']);
  });

  it.each([
    ['', 'any.bin', true],
    ['*.c *.h', 'MAIN.C', true],
    ['*.c *.h', 'main.cpp', false],
    ['*.c !*.test.c', 'a.test.c', false],
    ['*.* !*.log', 'readme', true],
    ['*.* !*.log', 'x.LOG', false],
    ['file?.txt', 'file1.txt', true],
    ['file?.txt', 'file12.txt', false],
    ['a+b.(x)', 'a+b.(x)', true],
    ['my-*.txt', 'MY-notes.txt', true],
  ])('%j on the name %j: %s', (filters, name, expected) => {
    expect(matchesFileName(parseFileFilters(filters), name)).toBe(expected);
  });

  const scope = (filters: string, extra: Partial<Parameters<typeof matchesPath>[1]> = {}) => ({
    directory: '/proj',
    filters: parseFileFilters(filters),
    inSubfolders: true,
    inHiddenFolders: false,
    caseInsensitive: false,
    ...extra,
  });
  it.each([
    ['/proj/a.c', scope(''), true],
    ['/project/a.c', scope(''), false],
    ['/proj/src/a.c', scope('', { inSubfolders: false }), false],
    ['/proj/.git/config', scope(''), false],
    ['/proj/.git/config', scope('', { inHiddenFolders: true }), true],
    ['/proj/web/node_modules/x/a.js', scope('!+node_modules'), false],
    ['/proj/src/gen/a.c', scope('!\\src\\gen'), false],
    ['/proj/lib/src/gen/a.c', scope('!/src/gen'), true],
    ['/PROJ/a.c', scope('', { caseInsensitive: true }), true],
  ])('%s under %j', (path, s, expected) => {
    expect(matchesPath(path, s)).toBe(expected);
  });
});
