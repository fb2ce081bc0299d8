import { describe, expect, it } from 'vitest';
import {
  childComparator,
  compileExcludes,
  fileIconKind,
  isEntryShown,
  workspaceCollator,
} from '../../src/features/folderworkspace/filter';
import { validateName } from '../../src/features/folderworkspace/names';
import {
  baseName,
  joinPath,
  parentPath,
  PathRules,
  rootLength,
  separatorOf,
  trimPath,
} from '../../src/features/folderworkspace/paths';

describe('path rules', () => {
  it.each([
    // path, separator, root length, trimmed, base name, parent
    ['/home/u/src/', '/', 1, '/home/u/src', 'src', '/home/u'],
    ['/a', '/', 1, '/a', 'a', '/'],
    ['/', '/', 1, '/', '/', null],
    ['rel/x', '/', 0, 'rel/x', 'x', 'rel'],
    ['plain', '/', 0, 'plain', 'plain', null],
    ['C:\\Users\\me\\', '\\', 3, 'C:\\Users\\me', 'me', 'C:\\Users'],
    ['C:\\Users', '\\', 3, 'C:\\Users', 'Users', 'C:\\'],
    ['C:', '/', 2, 'C:', 'C:', null],
    ['\\\\server\\share\\dir', '\\', 15, '\\\\server\\share\\dir', 'dir', '\\\\server\\share\\'],
    ['//server/share', '/', 14, '//server/share', '//server/share', null],
    ['a\\b', '\\', 0, 'a\\b', 'b', 'a'],
  ])('%s', (path, sep, root, trimmed, base, parent) => {
    expect(separatorOf(path)).toBe(sep);
    expect(rootLength(path)).toBe(root);
    expect(trimPath(path)).toBe(trimmed);
    expect(baseName(path)).toBe(base);
    expect(parentPath(path)).toBe(parent);
  });

  it('joins with the folder separator, once', () => {
    expect([joinPath('/a', 'b'), joinPath('/', 'b'), joinPath('C:\\x', 'y'), joinPath('C:\\', 'y')]).toEqual([
      '/a/b',
      '/b',
      'C:\\x\\y',
      'C:\\y',
    ]);
  });

  it('keys are case-sensitive on Linux and folded on macOS and Windows', () => {
    const linux = new PathRules(false);
    const mac = new PathRules(true);
    expect(linux.equal('/w/Readme.md', '/w/README.md')).toBe(false);
    expect(mac.equal('/w/Readme.md', '/w/README.md')).toBe(true);
    expect(linux.equal('/w/src/', '/w/src')).toBe(true);
    expect(linux.inside('/w/src/a', '/w/src')).toBe(true);
    expect(linux.inside('/w/srcx/a', '/w/src')).toBe(false);
    expect(linux.inside('/w', '/')).toBe(true);
    expect(linux.inside('/W/src', '/w')).toBe(false);
    expect(mac.inside('/W/src', '/w')).toBe(true);
    expect(new PathRules(true).key('C:\\Dir\\Sub\\')).toBe('c:/dir/sub');
  });

  it('the root of a path is the longest root that holds it', () => {
    const rules = new PathRules(false);
    expect(rules.rootOf('/w/app/src/x.ts', ['/w', '/w/app', '/other'])).toBe('/w/app');
    expect(rules.rootOf('/w/apple', ['/w/app', '/w'])).toBe('/w');
    expect(rules.rootOf('/x', ['/w'])).toBeNull();
  });
});

describe('workspace filter', () => {
  const entry = (name: string, hidden = name.startsWith('.')) => ({ name, hidden });
  const shown = (
    patterns: string[],
    name: string,
    rel: string,
    isDir: boolean,
    showHidden = false,
    caseInsensitive = false,
  ) => isEntryShown({ showHidden, excludes: compileExcludes(patterns, caseInsensitive) }, entry(name), rel, isDir);

  it.each([
    // patterns, name, rel, isDir, shown
    [['build/'], 'build', 'build', true, false],
    [['build/'], 'build', 'a/build', false, true],
    [['src/**/gen'], 'gen', 'src/z/gen', true, false],
    [['src/**/gen'], 'gen', 'src/gen', true, false],
    [['src/**/gen'], 'gen', 'lib/gen', true, true],
    [['*.log'], 'x.log', 'a/x.log', false, false],
    [['*.log'], 'x.log.txt', 'x.log.txt', false, true],
    [['file?.txt'], 'file1.txt', 'file1.txt', false, false],
    [['file?.txt'], 'file10.txt', 'file10.txt', false, true],
    [['[ab]*.c'], 'b1.c', 'b1.c', false, false],
    [['[!ab]*.c'], 'b1.c', 'b1.c', false, true],
    [['[!ab]*.c'], 'c1.c', 'c1.c', false, false],
    [['[ab'], '[ab', '[ab', false, false],
    [['*.{js,ts}'], 'x.ts', 'x.ts', false, false],
    [['*.{js,ts}'], 'x.tsx', 'x.tsx', false, true],
    [['{a'], '{a', '{a', false, false],
    [['/docs/'], 'docs', 'docs', true, false],
    [['  \\out\\  '], 'out', 'out', true, false],
    [['', '   '], 'x', 'x', false, true],
    [['**/tmp'], 'tmp', 'a/b/tmp', true, false],
    [['a/*'], 'x', 'a/x', false, false],
    [['a/*'], 'y', 'a/b/y', false, true],
    [['Node_Modules'], 'node_modules', 'node_modules', true, true],
  ])('%j on %s (%s)', (patterns, name, rel, isDir, expected) => {
    expect(shown(patterns, name, rel, isDir)).toBe(expected);
  });

  it('matches without case only where the platform does', () => {
    expect(shown(['Node_Modules'], 'node_modules', 'node_modules', true, false, true)).toBe(false);
  });

  it('drops hidden entries unless they are shown, and excludes apply to shown hidden entries', () => {
    expect(shown([], '.env', '.env', false)).toBe(false);
    expect(shown([], '.env', '.env', false, true)).toBe(true);
    expect(shown(['.git'], '.git', '.git', true, true)).toBe(false);
  });

  it('orders folders first, numbers by value, base letters, then code units', () => {
    const names = [
      { name: 'b.txt', isDir: false },
      { name: 'file10', isDir: false },
      { name: 'file2', isDir: false },
      { name: 'Zeta', isDir: true },
      { name: 'alpha', isDir: true },
      { name: 'B.txt', isDir: false },
      { name: 'a.txt', isDir: false },
      { name: 'é.txt', isDir: false },
    ];
    const sorted = [...names].sort(childComparator(workspaceCollator('en'))).map((n) => n.name);
    expect(sorted).toEqual(['alpha', 'Zeta', 'a.txt', 'B.txt', 'b.txt', 'é.txt', 'file2', 'file10']);
  });

  it.each([
    ['index.TS', 'code'],
    ['Makefile', 'shell'],
    ['package-lock.json', 'lock'],
    ['data.json', 'data'],
    ['.gitignore', 'config'],
    ['LICENSE', 'text'],
    ['photo.JPEG', 'image'],
    ['noext', 'file'],
    ['x.unknown', 'file'],
  ])('icon of %s is %s', (name, kind) => {
    expect(fileIconKind(name)).toBe(kind);
  });
});

describe('name validation', () => {
  const problem = (name: string, os = 'linux', siblings: string[] = [], current?: string) =>
    validateName(name, { os, siblings, ...(current === undefined ? {} : { current }) })?.key ?? null;

  it.each([
    ['   ', 'linux', 'workspace:names.empty'],
    ['a/b', 'linux', 'workspace:names.separator'],
    ['a\\b', 'linux', 'workspace:names.separator'],
    ['..', 'linux', 'workspace:names.dots'],
    [' . ', 'linux', 'workspace:names.dots'],
    ['a\u0001b', 'linux', 'workspace:names.characters'],
    ['what?', 'linux', null],
    ['what?', 'windows', 'workspace:names.characters'],
    ['CON.txt', 'windows', 'workspace:names.reserved'],
    ['lpt9', 'windows', 'workspace:names.reserved'],
    ['lpt10', 'windows', null],
    ['name.', 'windows', 'workspace:names.trailing'],
    ['name.', 'linux', null],
    ['  ok.txt  ', 'linux', null],
  ])('%j on %s', (name, os, expected) => {
    expect(problem(name, os)).toBe(expected);
  });

  it('refuses names already listed, by the platform case rules; a rename may change case only', () => {
    expect(problem('Readme.md', 'linux', ['readme.md'])).toBeNull();
    expect(problem('Readme.md', 'macos', ['readme.md'])).toBe('workspace:names.exists');
    expect(validateName('a.txt', { os: 'linux', siblings: ['a.txt'] })?.values).toEqual({ name: 'a.txt' });
    expect(problem('README.md', 'macos', ['readme.md', 'x'], 'readme.md')).toBeNull();
    expect(problem('X', 'macos', ['readme.md', 'x'], 'readme.md')).toBe('workspace:names.exists');
  });
});
