import { describe, expect, it } from 'vitest';
import { DirectoryWatches } from '../../src/features/monitor/directory-watches';
import { routeEvents } from '../../src/features/monitor/routing';
import type { FsEvent } from '../../src/backend/types';

describe('folder watches', () => {
  const tick = () => new Promise<void>((ok) => setTimeout(ok, 0));
  function recorder(refuse: string[] = []) {
    const log: string[] = [];
    let n = 0;
    const watches = new DirectoryWatches(
      () => {
        const id = ++n;
        log.push(`start ${id}`);
        return {
          add: async (paths) => {
            log.push(`add ${id}: ${paths.join(',')}`);
            return paths.filter((p) => refuse.includes(p));
          },
          remove: async (paths) => void log.push(`remove ${id}: ${paths.join(',')}`),
          dispose: () => void log.push(`stop ${id}`),
        };
      },
      'macos',
      () => undefined,
    );
    return { log, watches };
  }

  it('grows and shrinks one watch by the folders that came or went: the first change at once, the rest of the tick together', async () => {
    const { log, watches } = recorder();
    watches.set('d1', ['/a']);
    watches.set('d2', ['/b', '/a']);
    watches.set('d3', ['/B/', '/c']); // /B/ is /b by comparison key
    expect(watches.watches('/a')).toBe(true);
    expect(log).toEqual(['start 1', 'add 1: /a']);
    await tick();
    expect(log.slice(2)).toEqual(['add 1: /b,/c']);
    watches.set('d2', []);
    watches.set('d1', ['/d']);
    watches.set('d3', ['/b', '/c']); // unchanged
    await tick();
    expect(log.slice(3)).toEqual(['add 1: /d', 'remove 1: /a']);
    expect(watches.watches('/a')).toBe(false);
    watches.retain(new Set(['d3']));
    await tick();
    expect(log.slice(5)).toEqual(['remove 1: /d']);
    watches.set('d3', []);
    await tick();
    expect(log.slice(6)).toEqual(['stop 1']);
    expect(watches.watches('/b')).toBe(false);
    watches.set('d4', ['/b']);
    await tick();
    expect(log.slice(7)).toEqual(['start 2', 'add 2: /b']);
    watches.dispose();
    expect(log.slice(9)).toEqual(['stop 2']);
  });

  it('tries a refused folder again when the set next changes', async () => {
    const { log, watches } = recorder(['/gone']);
    watches.set('d1', ['/gone']);
    await tick();
    watches.set('d2', ['/x']);
    await tick();
    expect(log).toEqual(['start 1', 'add 1: /gone', 'add 1: /gone,/x']);
    expect(watches.watches('/gone')).toBe(true);
  });
});

describe('routing watch events', () => {
  const docs = [
    { id: 'a', path: '/w/a.txt', realPath: null },
    { id: 'link', path: '/w/link.txt', realPath: '/t/target.txt' },
    { id: 'b', path: '/x/b.txt', realPath: null },
    { id: 'far', path: '/far/away/name.log', realPath: null },
  ];
  const watched = new Set(['/w', '/t', '/x']);
  const route = (events: FsEvent[]) => {
    const r = routeEvents(events, docs, (key) => watched.has(key), 'linux');
    return {
      affected: Object.fromEntries(r.affected),
      siblings: [...r.siblings].sort(),
      resolveAgain: [...r.resolveAgain],
    };
  };

  it.each([
    [
      'no paths affect every document',
      { kind: 'other', paths: [] },
      { a: false, link: false, b: false, far: false },
      [],
      [],
    ],
    ['a document path, structural', { kind: 'create', paths: ['/w/a.txt'] }, { a: true }, [], ['a']],
    ['a real path', { kind: 'modify', paths: ['/t/target.txt'] }, { link: false }, [], []],
    ['a watched folder itself', { kind: 'remove', paths: ['/x'] }, { b: true }, [], []],
    ['a sibling in a watched folder', { kind: 'modify', paths: ['/t/other.txt'] }, {}, ['link'], []],
    ['an unwatched path matches by name', { kind: 'modify', paths: ['/elsewhere/name.log'] }, { far: false }, [], []],
    ['names compare by case on Linux', { kind: 'modify', paths: ['/elsewhere/NAME.log'] }, {}, [], []],
  ] as const)('%s', (_name, event, affected, siblings, resolveAgain) => {
    expect(route([{ kind: event.kind, paths: [...event.paths] }])).toEqual({ affected, siblings, resolveAgain });
  });
});
