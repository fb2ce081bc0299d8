import { describe, expect, it } from 'vitest';
import {
  normaliseSession,
  parseSession,
  readDocEntry,
  serialiseSession,
  type SessionData,
} from '../../src/features/session/format';

const doc = (id: string, extra: Record<string, unknown> = {}) => ({ id, path: `/p/${id}.txt`, ...extra });
const session = (extra: Record<string, unknown>) => ({
  version: 1,
  activePane: 'main',
  panes: { main: { tabs: [], active: null }, sub: { tabs: [], active: null } },
  docs: [],
  ...extra,
});

function ok(value: unknown): { session: SessionData; warnings: string[] } {
  const result = normaliseSession(value);
  if (!result.ok) throw new Error(result.error);
  return result;
}

describe('session reader errors', () => {
  it.each([
    ['{', /^invalid JSON: /],
    ['[]', /^not an object$/],
    ['"x"', /^not an object$/],
    ['{"version":2,"docs":[]}', /^unsupported version 2$/],
    ['{"docs":[]}', /^unsupported version undefined$/],
    ['{"version":1}', /^missing "docs" array$/],
    ['{"version":1,"docs":{}}', /^missing "docs" array$/],
  ])('%s', (text, message) => {
    const result = parseSession(text);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toMatch(message);
  });
});

describe('document entries', () => {
  it.each([
    ['bad id', { id: 'a b', path: '/x' }],
    ['long id', { id: 'a'.repeat(65), path: '/x' }],
    ['no path key', { id: 'a' }],
    ['relative path', { id: 'a', path: 'x.txt' }],
    ['empty path', { id: 'a', path: '' }],
    ['long path', { id: 'a', path: `/${'x'.repeat(4096)}` }],
    ['numeric path', { id: 'a', path: 5 }],
  ])('rejects %s', (_name, raw) => {
    expect(readDocEntry(raw)).toBeNull();
  });

  it('accepts absolute local paths of every platform and provider URIs', () => {
    for (const path of ['/a', 'C:\\x\\y.txt', 'c:/x', '\\\\server\\share\\f', 'sftp://host/x']) {
      expect(readDocEntry({ id: 'a', path })?.path).toBe(path);
    }
  });

  it('fills defaults and drops what is wrong or belongs only to untitled documents', () => {
    const entry = readDocEntry({
      id: 'a_1-Z',
      path: '/x',
      untitledNumber: 3,
      untitledName: 'stdin',
      encoding: 'e'.repeat(65),
      bom: 'yes',
      eol: 'unix',
      languageId: '',
      selection: {
        ranges: [
          { anchor: 1, head: -1 },
          { anchor: 2, head: 5 },
        ],
        main: 7,
      },
      scrollLine: 0,
      diskStat: { size: 3, mtimeMs: 'x', readonly: false },
      detectedBy: 'magic',
      metaDirty: false,
    });
    expect(entry).toEqual({
      id: 'a_1-Z',
      path: '/x',
      untitledNumber: null,
      untitledName: null,
      encoding: 'utf-8',
      bom: false,
      eol: 'lf',
      languageId: 'text',
      languageOverride: false,
      readOnly: false,
      selection: { ranges: [{ anchor: 2, head: 5 }], main: 0 },
      scrollLine: 1,
      diskStat: null,
      backup: false,
      eolPreserved: false,
      mixedEol: false,
    });
  });

  it('keeps the untitled fields, the flags and at most 10,000 ranges', () => {
    const ranges = Array.from({ length: 10_005 }, (_, i) => ({ anchor: i, head: i }));
    const entry = readDocEntry({
      id: 'u',
      path: null,
      untitledNumber: 4,
      untitledName: 'stdin',
      diskStat: { size: 1, mtimeMs: 2, readonly: false },
      selection: { ranges, main: 9_999 },
      detectedBy: 'override',
      metaDirty: true,
      backup: true,
    })!;
    expect(entry.untitledNumber).toBe(4);
    expect(entry.untitledName).toBe('stdin');
    expect(entry.diskStat).toBeNull();
    expect(entry.selection.ranges).toHaveLength(10_000);
    expect(entry.selection.main).toBe(9_999);
    expect([entry.detectedBy, entry.metaDirty, entry.backup]).toEqual(['override', true, true]);
  });

  it.each([
    { bookmarks: [9, 3, 3, 0, -1, 2.5, '4', 7], expected: [3, 7, 9] },
    {
      bookmarks: [...Array.from({ length: 100_000 }, (_, i) => 100_000 - i), 100_001],
      expected: Array.from({ length: 100_000 }, (_, i) => i + 1),
    },
    { bookmarks: [], expected: undefined },
    { bookmarks: 'nope', expected: undefined },
  ])(
    'reads bookmarks as sorted unique positive line numbers from the first 100,000 values',
    ({ bookmarks, expected }) => {
      expect(readDocEntry(doc('b', { bookmarks }))!.bookmarks).toEqual(expected);
    },
  );
});

describe('normalising panes', () => {
  it('drops invalid and repeated entries with warnings', () => {
    const { session: s, warnings } = ok(
      session({
        docs: [doc('a'), { id: '!' }, doc('a'), { id: 'b', path: '/p/a.txt' }, doc('c')],
        panes: { main: { tabs: ['a', 'c'], active: 'c' }, sub: { tabs: [], active: null } },
      }),
    );
    expect(s.docs.map((d) => d.id)).toEqual(['a', 'c']);
    expect(warnings).toEqual(['docs[1] is invalid', 'docs[2] repeats id a', 'docs[3] repeats /p/a.txt']);
  });

  it('appends documents in no pane to main', () => {
    const { session: s, warnings } = ok(
      session({
        activePane: 'sub',
        docs: [doc('a'), doc('b'), doc('c')],
        panes: { main: { tabs: ['zz'], active: 'zz' }, sub: { tabs: ['b', 'a'], active: 'a' } },
      }),
    );
    expect(s.panes).toEqual({ main: { tabs: ['c'], active: 'c' }, sub: { tabs: ['b', 'a'], active: 'a' } });
    expect(s.activePane).toBe('sub');
    expect(warnings).toEqual(['1 document(s) were not in any pane']);
  });

  it('moves a lone sub pane to main', () => {
    const { session: s, warnings } = ok(
      session({
        activePane: 'sub',
        docs: [doc('a'), doc('b')],
        panes: { main: { tabs: ['zz'], active: 'zz' }, sub: { tabs: ['b', 'a'], active: 'a' } },
      }),
    );
    expect(s.panes).toEqual({ main: { tabs: ['b', 'a'], active: 'a' }, sub: { tabs: [], active: null } });
    expect(s.activePane).toBe('main');
    expect(warnings).toEqual([]);
  });

  it('gives each document one pane, the first that lists it, and fixes active ids', () => {
    const { session: s } = ok(
      session({
        activePane: 'sub',
        docs: [doc('a'), doc('b'), doc('c')],
        panes: { main: { tabs: ['a', 'b', 'a'], active: 'nope' }, sub: { tabs: ['b', 'c'], active: 'b' } },
      }),
    );
    expect(s.panes).toEqual({ main: { tabs: ['a', 'b'], active: 'a' }, sub: { tabs: ['c'], active: 'c' } });
    expect(s.activePane).toBe('sub');
  });

  it('keeps a clone only for a known id listed in both panes, at its place in its pane', () => {
    const { session: s } = ok(
      session({
        docs: [doc('a'), doc('b'), doc('c')],
        panes: { main: { tabs: ['a', 'b'], active: 'a' }, sub: { tabs: ['c', 'a', 'x'], active: 'a' } },
        clones: {
          a: { pane: 'sub', selection: { ranges: [{ anchor: 1, head: 1 }], main: 0 }, scrollLine: 4 },
          b: { pane: 'sub' },
          c: { pane: 'main' },
          x: { pane: 'sub' },
          '!': { pane: 'top' },
        },
      }),
    );
    expect(s.panes.sub.tabs).toEqual(['c', 'a']);
    expect(s.panes.main.tabs).toEqual(['a', 'b']);
    expect(s.clones).toEqual({
      a: { pane: 'sub', selection: { ranges: [{ anchor: 1, head: 1 }], main: 0 }, scrollLine: 4 },
    });
  });

  it('writes keys in their order and reads its own output back unchanged', () => {
    const { session: s } = ok(
      session({
        docs: [
          doc('a', {
            detectedBy: 'utf8',
            metaDirty: true,
            diskStat: { size: 1, mtimeMs: 2.5, readonly: true },
            bookmarks: [4, 2],
          }),
        ],
        panes: { main: { tabs: ['a'], active: 'a' }, sub: { tabs: ['a'], active: 'a' } },
        clones: { a: { pane: 'sub', scrollLine: 2 } },
        splitOrientation: 'horizontal',
      }),
    );
    const text = serialiseSession(s);
    expect(text.endsWith('}\n')).toBe(true);
    const parsed = JSON.parse(text);
    expect(Object.keys(parsed)).toEqual(['version', 'activePane', 'panes', 'docs', 'clones', 'splitOrientation']);
    expect(Object.keys(parsed.docs[0])).toEqual([
      'id',
      'path',
      'untitledNumber',
      'untitledName',
      'encoding',
      'bom',
      'eol',
      'languageId',
      'languageOverride',
      'readOnly',
      'selection',
      'scrollLine',
      'diskStat',
      'backup',
      'eolPreserved',
      'mixedEol',
      'detectedBy',
      'metaDirty',
      'bookmarks',
    ]);
    expect(parsed.docs[0].bookmarks).toEqual([2, 4]);
    const again = parseSession(text);
    expect(again.ok && serialiseSession(again.session)).toBe(text);
    const noClones = serialiseSession({ ...s, clones: {} });
    expect(Object.keys(JSON.parse(noClones))).not.toContain('clones');
  });
});
