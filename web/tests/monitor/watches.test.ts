import { describe, expect, it } from 'vitest';
import { DirectoryWatches } from '../../src/features/monitor/directory-watches';
import { routeEvents } from '../../src/features/monitor/routing';
import type { FsEvent } from '../../src/backend/types';

describe('folder watches', () => {
  it('starts the new watch before stopping the old one, and keeps an unchanged set', () => {
    const log: string[] = [];
    let n = 0;
    const watches = new DirectoryWatches(
      (paths) => {
        const id = ++n;
        log.push(`start ${id}: ${paths.join(',')}`);
        return () => log.push(`stop ${id}`);
      },
      'macos',
      () => undefined,
    );
    watches.update(['/a', '/b']);
    watches.update(['/B/', '/a', '/a']); // the same set by comparison key
    watches.update(['/a']);
    watches.update([]);
    expect(log).toEqual(['start 1: /a,/b', 'start 2: /a', 'stop 1', 'stop 2']);
    expect(watches.watches('/a')).toBe(false);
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
    return { affected: Object.fromEntries(r.affected), siblings: [...r.siblings].sort(), resolveAgain: [...r.resolveAgain] };
  };

  it.each([
    ['no paths affect every document', { kind: 'other', paths: [] }, { a: false, link: false, b: false, far: false }, [], []],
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
