// Find All in files on a real App over the in-memory backend.
import { describe, expect, it } from 'vitest';
import type { App } from '../../src/services/app';
import { registerFindInFiles } from '../../src/features/findinfiles/register';
import { registerSearch } from '../../src/features/search/register';
import type { SearchService } from '../../src/services/search/service';
import { makeMemoryApp } from '../support/frame-app';

async function setup(files: Record<string, string>): Promise<{ app: App; service: SearchService }> {
  const app = await makeMemoryApp({ files });
  const service = registerSearch(app);
  registerFindInFiles(app);
  return { app, service };
}
const findAll = (app: App, directory: string, search = 'needle') =>
  app.commands.execute('search.findInFilesExecute', { action: 'findAll', search, directory, filters: '' });
const lastNotice = (app: App) => app.notifications.items.get().at(-1)?.message;

describe('Find All in files', () => {
  it('lists at most 20,000 hit lines and counts the files beyond as unlisted', async () => {
    const many = Array.from({ length: 10_000 }, () => 'needle').join('\n');
    const { app, service } = await setup({ '/w/a.txt': many, '/w/b.txt': many, '/w/c.txt': many });
    await findAll(app, '/w');
    const [set] = service.results.sets.get();
    expect(set).toMatchObject({ matches: 30_000, truncated: true, unlistedFiles: 1, running: false, searched: 3 });
    expect(set!.files.map((f) => [f.path, f.hits.length])).toEqual([
      ['/w/a.txt', 10_000],
      ['/w/b.txt', 10_000],
    ]);
    expect(lastNotice(app)).toBe('Find in Files: 30000 hits in 3 files (3 files searched).');
  });

  it('reports a missing folder and an empty directory', async () => {
    const { app, service } = await setup({ '/w/a.txt': 'x' });
    await findAll(app, '/nowhere');
    expect(lastNotice(app)).toBe('Find in Files: the folder "/nowhere" does not exist.');
    expect(service.results.sets.get()).toEqual([]);
    await findAll(app, '  ');
    expect(lastNotice(app)).toBe('Choose the folder to search in first.');
  });

  it('cancels a running search when a new one starts; only the new one reports', async () => {
    // Enough to search that the first is still running when the second starts; few files, as
    // the memory back end stores all of them again for each one it is given.
    const files = Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`/w/f${i}.txt`, 'needle\n'.repeat(20_000)]));
    const { app, service } = await setup({ ...files, '/v/one.txt': 'needle' });
    const first = findAll(app, '/w');
    const second = findAll(app, '/v');
    await Promise.all([first, second]);
    const sets = service.results.sets.get();
    expect(sets[0]).toMatchObject({ search: 'needle', matches: 1, stopped: false });
    expect(sets[1]).toMatchObject({ stopped: true });
    const messages = app.notifications.items.get().map((n) => n.message);
    expect(messages.at(-1)).toBe('Find in Files: 1 hit in 1 file (1 files searched).');
    expect(messages.some((m) => m?.startsWith('Find in Files stopped'))).toBe(false);
  });
});
