import { describe, expect, it } from 'vitest';
import { globRegExp, type GlobDialect } from '../../src/base/glob';
import { compileExcludes, isEntryShown } from '../../src/features/folderworkspace/filter';

const EDITORCONFIG: GlobDialect = { numericRanges: true, singleItemBracesLiteral: true, slashInClass: 'drop' };
const WORKSPACE: GlobDialect = { slashInClass: 'keep' };

describe('glob dialects', () => {
  it.each([
    // glob, path, editorconfig, workspace
    ['f{1..3}', 'f2', true, false],
    ['f{1..3}', 'f1..3', false, true],
    ['{a}.md', 'a.md', false, true],
    ['{a}.md', '{a}.md', true, false],
    ['x{}y', 'xy', false, true],
    ['a[!b]c', 'a/c', true, false],
    ['a[/b]c', 'a/c', false, true],
    ['a[/b]c', 'abc', true, true],
    ['src/**/gen', 'src/gen', true, true],
    ['src/**/gen', 'src/a/b/gen', true, true],
    ['*.txt', 'a/b.txt', false, false],
    ['**.txt', 'a/b.txt', true, true],
    ['?.dat', '\u{1F600}.dat', true, true],
    ['??.dat', '\u{1F600}.dat', false, false],
    ['a\\*', 'a*', true, true],
    ['a\\*', 'ab', false, false],
    ['(x)+$.', '(x)+$.', true, true],
  ])('%s against %s', (glob, path, editorconfig, workspace) => {
    expect(globRegExp(glob, EDITORCONFIG).test(path)).toBe(editorconfig);
    expect(globRegExp(glob, WORKSPACE, 's').test(path)).toBe(workspace);
  });

  it('a workspace exclude takes one code point for "?"', () => {
    const excludes = compileExcludes(['file?.txt'], false);
    expect(
      isEntryShown(
        { showHidden: false, excludes },
        { name: 'file\u{1F600}.txt', hidden: false },
        'file\u{1F600}.txt',
        false,
      ),
    ).toBe(false);
  });
});
