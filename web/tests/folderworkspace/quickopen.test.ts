import { describe, expect, it, vi } from 'vitest';
import { foldForSearch, fuzzyScore, prepareFuzzyTarget } from '../../src/services/quickopen/fuzzy';
import { QuickOpenRegistry } from '../../src/services/quickopen/sources';
import { PathRules } from '../../src/features/folderworkspace/paths';
import { makeIndexEntry, searchEntries, WorkspaceIndex } from '../../src/features/folderworkspace/workspace-index';
import type { WalkHandle } from '../../src/backend/types';

const entries = (root: string, rels: string[]) => rels.map((rel) => makeIndexEntry(`${root}/${rel}`, root));

describe('fuzzy scorer', () => {
  it('folds case and accents one unit at a time', () => {
    expect(foldForSearch('ÉcoLE İstanbul ıs')).toBe('ecole istanbul is');
    expect(foldForSearch('ﬁx')).toHaveLength(2);
    expect(foldForSearch('plain/ascii_1')).toBe('plain/ascii_1');
  });

  it('needs every query character in order', () => {
    const t = prepareFuzzyTarget('src/main.ts');
    expect(fuzzyScore('smt', t)).not.toBeNull();
    expect(fuzzyScore('tms', t)).toBeNull();
    expect(fuzzyScore('', t)).toEqual({ score: 0, positions: [] });
    expect(fuzzyScore('s m', t)!.positions).toEqual([0, 4]);
  });

  it('prefers word starts, path starts and consecutive runs', () => {
    const t = prepareFuzzyTarget('src/fooBar.ts');
    expect(fuzzyScore('fb', t)!.positions).toEqual([4, 7]);
    const consecutive = fuzzyScore('bar', prepareFuzzyTarget('x/bar.ts'))!.score;
    const scattered = fuzzyScore('bar', prepareFuzzyTarget('x/bxaxr.ts'))!.score;
    expect(consecutive).toBeGreaterThan(scattered);
  });

  it('gives prefix and exact bonuses and an exact-case bonus', () => {
    const exact = fuzzyScore('readme', prepareFuzzyTarget('readme'))!.score;
    const prefix = fuzzyScore('readme', prepareFuzzyTarget('readme2'))!.score;
    // exact +10, and the one extra character costs 0.05.
    expect(exact - prefix).toBeCloseTo(10.05, 5);
    expect(
      fuzzyScore('R', prepareFuzzyTarget('R'))!.score - fuzzyScore('r', prepareFuzzyTarget('R'))!.score,
    ).toBeCloseTo(0.25, 5);
  });

  it('maps positions through the typographic substitution', () => {
    const t = prepareFuzzyTarget('a…b');
    expect(t.text).toBe('a...b');
    expect(fuzzyScore('a..b', t)!.positions).toEqual([0, 1, 2]);
  });
});

describe('workspace index search', () => {
  const list = entries('/w', [
    'docs/readme-old.txt',
    'README.md',
    'src/reader/main.ts',
    'src/app.ts',
    'test/app.test.ts',
    'lib/App.tsx',
  ]);

  it.each([
    ['readme', ['README.md', 'docs/readme-old.txt']],
    ['app', ['src/app.ts', 'lib/App.tsx', 'test/app.test.ts']],
    ['  a p p ', ['src/app.ts', 'lib/App.tsx', 'test/app.test.ts']],
    ['srcmain', ['src/reader/main.ts']],
    ['zzz', []],
    ['', []],
  ])('%j', (query, expected) => {
    expect(searchEntries(list, query, 10).matches.map((m) => m.rel)).toEqual(expected);
  });

  it('gives a base name equal to the query without extension 12 over an equal fuzzy score', () => {
    const pair = entries('/w', ['x/abc.txt', 'x/abcd']);
    const [first, second] = searchEntries(pair, 'abc', 10).matches;
    const raw = (rel: string) => fuzzyScore('abc', { text: rel, folded: rel.toLowerCase() })!.score;
    expect(first!.rel).toBe('x/abc.txt');
    expect(first!.score - raw('x/abc.txt')).toBeCloseTo(12, 9);
    expect(second!.score - raw('x/abcd')).toBeCloseTo(4, 9);
  });

  it('ties go to the shorter path, then code-unit order; the limit cuts; skipped paths go', () => {
    const same = entries('/w', ['b/q.txt', 'a/q.txt', 'aa/q.txt']);
    expect(searchEntries(same, 'q.txt', 10).matches.map((m) => m.rel)).toEqual(['a/q.txt', 'b/q.txt', 'aa/q.txt']);
    expect(searchEntries(same, 'q.txt', 1).matches).toHaveLength(1);
    expect(searchEntries(same, 'q.txt', 0).matches).toHaveLength(0);
    expect(searchEntries(same, 'q.txt', 10, (p) => p === '/w/a/q.txt').matches.map((m) => m.rel)).toEqual([
      'b/q.txt',
      'aa/q.txt',
    ]);
  });

  it('keeps the 4,000 best rough candidates when there are more', () => {
    const many = entries(
      '/w',
      Array.from({ length: 5000 }, (_, i) => `deep/folder/with/a/long/name/x${i}/k-e-y${i}.txt`),
    );
    many.push(makeIndexEntry('/w/zz/key.txt', '/w'));
    const found = searchEntries(many, 'key', 3).matches;
    expect(found[0]!.rel).toBe('zz/key.txt');
  });

  it('narrows a growing query to the earlier candidates', () => {
    const index = new WorkspaceIndex({
      walkFiles: () => ({ done: new Promise(() => undefined), cancel: () => undefined }),
      roots: () => [],
      walkOptions: () => ({}),
      rules: () => new PathRules(false),
      now: () => 0,
    });
    index.files = entries('/w', ['abc.txt', 'xyz.txt']);
    expect(index.search('a', 10).map((m) => m.rel)).toEqual(['abc.txt']);
    // A file added behind the index's back is not seen while the query only grows...
    index.files.push(makeIndexEntry('/w/ab-new.txt', '/w'));
    expect(index.search('ab', 10).map((m) => m.rel)).toEqual(['abc.txt']);
    // ...but a query that is not an extension starts over.
    expect(
      index
        .search('b', 10)
        .map((m) => m.rel)
        .sort(),
    ).toEqual(['ab-new.txt', 'abc.txt']);
  });
});

describe('workspace index builds', () => {
  function fakeWalk() {
    const walks: Array<{
      roots: string[];
      batch: (p: string[]) => void;
      finish: (truncated: boolean) => void;
      fail: (e: unknown) => void;
      cancelled: boolean;
    }> = [];
    const walkFiles = (roots: string[], _o: unknown, batch: (p: string[]) => void): WalkHandle => {
      let finish!: (t: boolean) => void;
      let fail!: (e: unknown) => void;
      const done = new Promise<{ files: number; truncated: boolean; cancelled: boolean }>((ok, ko) => {
        finish = (truncated) => ok({ files: 0, truncated, cancelled: false });
        fail = ko;
      });
      const walk = { roots, batch, finish, fail, cancelled: false };
      walks.push(walk);
      return { done, cancel: () => void (walk.cancelled = true) };
    };
    return { walks, walkFiles };
  }

  it('publishes the first build as it grows, assigns the longest root, drops strays and duplicates, ignores late batches', async () => {
    const { walks, walkFiles } = fakeWalk();
    let now = 1000;
    const index = new WorkspaceIndex({
      walkFiles,
      roots: () => ['/w', '/w/sub'],
      walkOptions: () => ({}),
      rules: () => new PathRules(false),
      now: () => now,
    });
    const notices = vi.fn();
    index.onDidChange(notices);
    index.ensureFresh();
    walks[0]!.batch(['/w/a.txt', '/w/sub/b.txt', '/elsewhere/c.txt', '/w/a.txt']);
    expect(index.files.map((e) => [e.root, e.rel])).toEqual([
      ['/w', 'a.txt'],
      ['/w/sub', 'b.txt'],
    ]);
    expect(index.built).toBe(false);
    walks[0]!.finish(true);
    await Promise.resolve();
    await Promise.resolve();
    expect([index.built, index.truncated, index.buildTime]).toEqual([true, true, 1000]);
    expect(notices).toHaveBeenCalled();

    // Fresh: nothing to do; stale or old: a new walk, and the old one's late batches are ignored.
    index.ensureFresh();
    expect(walks).toHaveLength(1);
    now += 30_001;
    index.ensureFresh();
    expect(walks).toHaveLength(2);
    index.markStale();
    index.rebuild();
    expect(walks[1]!.cancelled).toBe(true);
    walks[1]!.batch(['/w/late.txt']);
    walks[2]!.batch(['/w/new.txt']);
    // The old list stays until the rebuild completes.
    expect(index.files.map((e) => e.rel)).toEqual(['a.txt', 'b.txt']);
    walks[2]!.finish(false);
    await Promise.resolve();
    await Promise.resolve();
    expect(index.files.map((e) => e.rel)).toEqual(['new.txt']);
  });

  it('a failed walk counts as built with what it found', async () => {
    const { walks, walkFiles } = fakeWalk();
    const index = new WorkspaceIndex({
      walkFiles,
      roots: () => ['/w'],
      walkOptions: () => ({}),
      rules: () => new PathRules(false),
      now: () => 5,
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    index.rebuild();
    walks[0]!.batch(['/w/x']);
    walks[0]!.fail(new Error('gone'));
    await new Promise((ok) => setTimeout(ok, 0));
    expect([index.built, index.files.length]).toEqual([true, 1]);
    expect(error).toHaveBeenCalledWith('[vantorel] listing the workspace files failed', expect.anything());
    error.mockRestore();
  });
});

describe('quick-open registry', () => {
  it('adds, replaces by id in place, and disposes', () => {
    const registry = new QuickOpenRegistry();
    const changes = vi.fn();
    registry.onDidChange(changes);
    const source = (id: string, tag: string) => ({ id, items: () => [], accept: () => tag });
    const a = registry.register(source('a', 'a1'));
    registry.register(source('b', 'b1'));
    const a2 = registry.register(source('a', 'a2'));
    expect(registry.all().map((s) => s.accept(null))).toEqual(['a2', 'b1']);
    a.dispose();
    expect(registry.all()).toHaveLength(2);
    a2.dispose();
    expect(registry.all().map((s) => s.id)).toEqual(['b']);
    registry.notify();
    expect(changes).toHaveBeenCalledTimes(5);
    expect(registry.accept({ type: 'source', source: 'b', value: 1 })).toBe('b1');
  });
});
