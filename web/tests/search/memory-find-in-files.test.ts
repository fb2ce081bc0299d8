// Find in files over the preview's simulated files.
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { JsonObject } from '../../src/backend/types';
import { mapStore } from '../support/memory-store';

const files = {
  '/proj/a.txt': 'alpha needle\nbeta\nneedle needle',
  '/proj/b.log': 'needle in a log',
  '/proj/sub/c.txt': 'deep needle',
  '/proj/.hidden/d.txt': 'hidden needle',
  '/proj/node_modules/e.txt': 'needle',
  '/proj/ignored/f.txt': 'needle',
  '/proj/.gitignore': 'ignored/\n',
  '/proj/g.txt': 'nothing',
  '/other/h.txt': 'needle',
};

async function search(request: JsonObject, backend = new MemoryBackend({ store: mapStore(), seed: files, query: '' })) {
  const events: JsonObject[] = [];
  await backend.findInFiles('s1', request, (e) => void events.push(e));
  const found = events.filter((e) => e.type === 'files').flatMap((e) => e.files as JsonObject[]);
  return { events, found, done: events.at(-1)! };
}

describe('find in files in the preview', () => {
  it('honours filters, sub-folders, hidden folders and .gitignore, and reports hits like the back end', async () => {
    const { found, done } = await search({
      directory: '/proj',
      search: 'needle',
      filters: '*.txt !+node_modules',
      respectGitignore: true,
    });
    expect(found.map((f) => f.path)).toEqual(['/proj/a.txt', '/proj/sub/c.txt']);
    expect(found[0]).toMatchObject({
      matches: 3,
      hits: [
        { line: 1, col: 6, len: 6, text: 'alpha needle', ranges: [[6, 12]] },
        {
          line: 3,
          col: 0,
          ranges: [
            [0, 6],
            [7, 13],
          ],
        },
      ],
    });
    expect(done).toMatchObject({ type: 'done', filesMatched: 2, matches: 4, cancelled: false, truncated: false });
    const shallow = await search({ directory: '/proj', search: 'needle', inSubfolders: false, inHiddenFolders: true });
    expect(shallow.found.map((f) => f.path)).toEqual(['/proj/a.txt', '/proj/b.log']);
    const hidden = await search({ directory: '/proj', search: 'needle', inHiddenFolders: true, filters: 'd.txt' });
    expect(hidden.found.map((f) => f.path)).toEqual(['/proj/.hidden/d.txt']);
  });

  it('keeps to the hit budget and marks the result truncated', async () => {
    const { found, done } = await search({ directory: '/proj', search: 'needle', maxHits: 1, filters: 'a.txt' });
    expect(found[0]!.hits).toHaveLength(1);
    expect(done).toMatchObject({ truncated: true, matches: 3 });
  });

  it.each([
    [{ search: 'x' }, 'invalidInput', 'no folder to search in'],
    [{ directory: '/proj/a.txt', search: 'x' }, 'invalidInput', 'not a folder'],
    [{ directory: '/nowhere', search: 'x' }, 'notFound', 'No such folder: /nowhere'],
    [{ directory: '/proj', search: '' }, 'invalidInput', 'the search text is empty'],
    [{ directory: '/proj', search: '(', mode: 'regex' }, 'invalidInput', undefined],
  ])('refuses %j', async (request, code, message) => {
    const backend = new MemoryBackend({ store: mapStore(), seed: files, query: '' });
    const call = backend.findInFiles('s', request as JsonObject, () => undefined);
    await expect(call).rejects.toMatchObject({ code, ...(message ? { message } : {}) });
  });

  it('stops when cancelled and when the handler throws', async () => {
    const many = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`/big/f${i}.txt`, 'needle '.repeat(50)]));
    const backend = new MemoryBackend({ store: mapStore(), seed: many, query: '' });
    const events: JsonObject[] = [];
    const running = backend.findInFiles('c', { directory: '/big', search: 'needle' }, (e) => {
      events.push(e);
      if (e.type === 'progress') void backend.cancelFindInFiles('c');
    });
    await running;
    expect(events.at(-1)).toMatchObject({ type: 'done', cancelled: true });
    expect(events.at(-1)!.filesSearched).toBe(1);
    const failing = backend.findInFiles('d', { directory: '/big', search: 'needle' }, () => {
      throw new Error('handler broke');
    });
    await expect(failing).rejects.toThrow('handler broke');
  });
});
