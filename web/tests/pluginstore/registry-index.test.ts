import { describe, expect, it } from 'vitest';
import { IndexError } from '../../src/features/pluginstore/failures';
import { isValidRegistryKey, parseIndex } from '../../src/features/pluginstore/registry-index';
import { entry, indexText } from './fixtures';

const PNG_ICON = 'data:image/png;base64,iVBORw0KGgo=';

function problemsOf(...plugins: unknown[]) {
  return parseIndex(indexText(plugins)).problems;
}

describe('reading index.json', () => {
  it.each<[string, string, string]>([
    ['not JSON', '{"schema":', 'index.json is not valid JSON: '],
    ['not an object', '[1]', 'index.json must hold an object'],
    ['schema 2', indexText([], 2), 'index.json has schema 2; this editor reads schema 1'],
    ['schema "1"', indexText([], '1'), 'index.json has schema "1"; this editor reads schema 1'],
    ['no schema', '{"plugins":[]}', 'index.json has schema undefined; this editor reads schema 1'],
    ['plugins not a list', '{"schema":1,"plugins":{}}', 'index.json: "plugins" must be a list'],
  ])('refuses %s', (_, text, message) => {
    expect(() => parseIndex(text)).toThrow(IndexError);
    expect(() => parseIndex(text)).toThrow(message);
  });

  it('keeps what it checked, with defaults, and ignores a byte-order mark', () => {
    const text = `\uFEFF${indexText([entry('a.b', { sha256: 'AB'.repeat(32), extra: 'ignored' })])}`;
    expect(parseIndex(text)).toEqual({
      entries: [
        {
          id: 'a.b',
          name: 'Plugin a.b',
          version: '1.0.0',
          description: '',
          publisher: 'Acme',
          homepage: null,
          license: null,
          engines: { vantorel: '>=0.1.0' },
          apiVersion: 1,
          permissions: {},
          download: 'https://registry.example/a.b.zip',
          sha256: 'ab'.repeat(32),
          size: 1000,
          icon: null,
        },
      ],
      problems: [],
    });
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['a short id', { id: 'a' }, 'plugins[0].id: "a" is not a plugin id'],
    ['an id in capitals', { id: 'Acme.x' }, 'plugins[0].id: "Acme.x" is not a plugin id'],
    ['a long id', { id: 'a'.repeat(81) }, 'plugins[0].id: must be a non-empty text of at most 80 characters'],
    ['no id', { id: undefined }, 'plugins[0].id: is required'],
    ['a "v" version', { version: 'v1.0.0' }, 'plugins[0].version: "v1.0.0" is not a semantic version'],
    ['a partial version', { version: '1.0' }, 'plugins[0].version: "1.0" is not a semantic version'],
    ['no engines', { engines: undefined }, 'plugins[0].engines.vantorel: is required'],
    ['a blank range', { engines: { vantorel: ' ' } }, 'plugins[0].engines.vantorel: is required'],
    ['a fractional apiVersion', { apiVersion: 1.5 }, 'plugins[0].apiVersion: must be a whole number'],
    ['a negative apiVersion', { apiVersion: -1 }, 'plugins[0].apiVersion: must be a whole number'],
    ['permissions not an object', { permissions: [] }, 'plugins[0].permissions: must be an object'],
    [
      'a bad host pattern',
      { permissions: { network: ['Example.com'] } },
      'plugins[0].permissions.network[0]: must be a lower-case host name such as "example.com" or "*.example.com"',
    ],
    [
      'a bad scope',
      { permissions: { 'fs.read': { scope: 'all' } } },
      'plugins[0].permissions["fs.read"].scope: must be one of "workspace", "userSelected", "any"',
    ],
    [
      'an unknown permission',
      { permissions: { camera: true } },
      'plugins[0].permissions.camera: is not an allowed property',
    ],
    ['an ftp download', { download: 'ftp://x.example/p.zip' }, 'plugins[0].download: must be an http(s) address'],
    [
      'a download with a blank',
      { download: 'https://x.example/a b.zip' },
      'plugins[0].download: must be an http(s) address',
    ],
    ['a download without host', { download: 'https:///p.zip' }, 'plugins[0].download: must be an http(s) address'],
    ['a short sha256', { sha256: 'ab' }, 'plugins[0].sha256: must be the package SHA-256 (64 hexadecimal digits)'],
    ['a size as text', { size: '10' }, 'plugins[0].size: must be a whole number'],
    ['a size over 50 MB', { size: 52_428_801 }, 'plugins[0].size: the package is larger than 50 MB'],
    ['a blank name', { name: '  ' }, 'plugins[0].name: must be a non-empty text of at most 200 characters'],
    [
      'a long description',
      { description: 'x'.repeat(1001) },
      'plugins[0].description: must be a text of at most 1000 characters',
    ],
    ['no publisher', { publisher: undefined }, 'plugins[0].publisher: is required'],
    [
      'a long publisher',
      { publisher: 'p'.repeat(101) },
      'plugins[0].publisher: must be a non-empty text of at most 100 characters',
    ],
    ['a license as number', { license: 3 }, 'plugins[0].license: must be a text of at most 100 characters'],
  ])('leaves out an entry with %s', (_, change, problem) => {
    const good = entry('x.good');
    const { entries, problems } = parseIndex(indexText([{ ...entry('x.bad'), ...change }, good]));
    expect(problems).toEqual([problem]);
    expect(entries.map((e) => e.id)).toEqual(['x.good']);
  });

  it('checks members in their order and names the entry by its position', () => {
    expect(problemsOf(entry('a.a'), entry('a.b'), entry('a.c'), entry('a.d', { sha256: 'x', name: '' }))).toEqual([
      'plugins[3].sha256: must be the package SHA-256 (64 hexadecimal digits)',
    ]);
    expect(problemsOf(7)).toEqual(['plugins[0]: must be an object']);
  });

  it('counts lengths in UTF-16 code units', () => {
    expect(problemsOf(entry('a.b', { name: '😀'.repeat(100) }))).toEqual([]);
    expect(problemsOf(entry('a.b', { name: `${'😀'.repeat(100)}x` }))).toHaveLength(1);
  });

  it('keeps icons and homepages only when they pass, without holding them against the entry', () => {
    const parse = (extra: Record<string, unknown>) => parseIndex(indexText([entry('a.b', extra)]));
    expect(parse({ icon: PNG_ICON, homepage: 'HTTPS://acme.example/x' }).entries[0]).toMatchObject({
      icon: PNG_ICON,
      homepage: 'HTTPS://acme.example/x',
    });
    for (const icon of ['data:image/gif;base64,R0lG', `data:image/png;base64,${'A'.repeat(65_536)}`, 5]) {
      expect(parse({ icon }).entries[0]!.icon).toBeNull();
    }
    for (const homepage of ['javascript:alert(1)', 'mailto:a@b.example', 'https://a b.example']) {
      expect(parse({ homepage }).entries[0]!.homepage).toBeNull();
    }
    expect(parse({ icon: `data:image/svg+xml;base64,${'A'.repeat(65_536 - 26)}` }).entries[0]!.icon).not.toBeNull();
  });

  it.each<[string, string[], string]>([
    ['a higher minor', ['1.2.0', '1.10.0'], '1.10.0'],
    ['a lower later version', ['1.10.0', '1.2.0'], '1.10.0'],
    ['a release over its prerelease', ['1.0.0-beta', '1.0.0'], '1.0.0'],
    ['a prerelease after its release', ['1.0.0', '1.0.0-beta'], '1.0.0'],
  ])('of one id keeps %s', (_, versions, kept) => {
    const plugins = [
      entry('a.b', { version: versions[0], name: 'first' }),
      entry('c.d'),
      entry('a.b', { version: versions[1], name: 'second' }),
    ];
    const { entries } = parseIndex(indexText(plugins));
    expect(entries.map((e) => [e.id, e.version])).toEqual([
      ['a.b', kept],
      ['c.d', '1.0.0'],
    ]);
  });

  it('keeps the first of two entries with the same version', () => {
    const plugins = [entry('a.b', { name: 'first' }), entry('a.b', { name: 'second' })];
    expect(parseIndex(indexText(plugins)).entries.map((e) => e.name)).toEqual(['first']);
  });

  it('reads only the first 5000 entries', () => {
    const plugins = Array.from({ length: 5001 }, (_, i) => entry(`p.n${i}`));
    plugins[5000] = 'not even an object' as never;
    const { entries, problems } = parseIndex(indexText(plugins));
    expect(entries).toHaveLength(5000);
    expect(problems).toEqual(['only the first 5000 of 5001 plugins were read']);
  });
});

describe('the registry key', () => {
  const keyLine = btoa(`Ed${'\u0001'.repeat(40)}`);

  it.each<[string, string, boolean]>([
    ['the key line', keyLine, true],
    [
      'a key file with comment, BOM and blanks',
      `\uFEFFuntrusted comment: minisign public key\n  ${keyLine}  \n\n`,
      true,
    ],
    ['the last of two lines only', `${keyLine}\nRWQ=`, false],
    ['an empty text', '', false],
    ['the placeholder', 'RWQ...replace with the registry key...', false],
    ['the wrong algorithm', btoa(`ED${'\u0001'.repeat(40)}`), false],
    ['41 bytes', btoa(`Ed${'\u0001'.repeat(39)}`), false],
    ['three padding characters', `${btoa(`Ed${'\u0001'.repeat(39)}`)}=`, false],
  ])('%s', (_, key, valid) => {
    expect(isValidRegistryKey(key)).toBe(valid);
  });
});
