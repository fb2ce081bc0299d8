// Replace in Files on a real App over the in-memory backend: endings, read-only and lossy
// files, open documents, and files changed by another program meanwhile.
import { describe, expect, it } from 'vitest';
import type { App } from '../../src/services/app';
import type { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerFindInFiles } from '../../src/features/findinfiles/register';
import { registerSearch } from '../../src/features/search/register';
import type { SearchService } from '../../src/services/search/service';
import { makeMemoryApp } from '../support/frame-app';

async function setup(
  files: Record<string, string>,
): Promise<{ app: App; service: SearchService; backend: MemoryBackend }> {
  const app = await makeMemoryApp({ files });
  const service = registerSearch(app);
  registerFindInFiles(app);
  return { app, service, backend: app.backend as MemoryBackend };
}

const replace = (app: App, search: string, replace: string) =>
  app.commands.execute('search.findInFilesExecute', {
    action: 'replace',
    search,
    replace,
    directory: '/w',
    filters: '',
  });
const textOf = (backend: MemoryBackend, path: string) => new TextDecoder().decode(backend.fs.files.get(path)!.bytes);
const lastNotice = (app: App) => app.notifications.items.get().at(-1)?.message;

describe('Replace in Files', () => {
  it('keeps mixed endings, skips read-only files, and changes open documents in their buffer', async () => {
    const { app, backend, service } = await setup({ '/w/mixed.txt': 'a x\r\nb x\rc x\nd', '/w/open.txt': 'x here' });
    backend.fs.writeFile('/w/locked.txt', new TextEncoder().encode('x'), 1, true);
    const doc = (await app.docs.open('/w/open.txt'))!;
    await replace(app, 'x', 'y');
    expect(textOf(backend, '/w/mixed.txt')).toBe('a y\r\nb y\rc y\nd');
    expect(textOf(backend, '/w/open.txt')).toBe('x here');
    expect(doc.text).toBe('y here');
    expect(textOf(backend, '/w/locked.txt')).toBe('x');
    expect(lastNotice(app)).toBe(
      'Replace in Files: 4 occurrences replaced in 2 files. 1 open document was changed in the editor; save it to keep the changes. 1 read-only file was skipped.',
    );
    const [set] = service.results.sets.get();
    expect(set!.title).toBe('Replace in Files "x": 1 file was not changed');
    expect(set!.files.map((f) => [f.path, f.note])).toEqual([['/w/locked.txt', { text: 'read-only, not changed' }]]);
  });

  it('leaves a file alone when another program changed it after it was read', async () => {
    const { app, backend, service } = await setup({ '/w/a.txt': 'x old', '/w/b.txt': 'x' });
    const open = backend.openFile.bind(backend);
    backend.openFile = async (path, options) => {
      const opened = await open(path, options);
      if (path === '/w/a.txt') backend.fs.writeFile('/w/a.txt', new TextEncoder().encode('x edited elsewhere'));
      return opened;
    };
    await replace(app, 'x', 'y');
    expect(textOf(backend, '/w/a.txt')).toBe('x edited elsewhere');
    expect(textOf(backend, '/w/b.txt')).toBe('y');
    const [set] = service.results.sets.get();
    expect(set!.files.map((f) => f.path)).toEqual(['/w/a.txt']);
    expect(lastNotice(app)).toContain('1 file could not be changed.');
  });

  it('leaves a file with invalid bytes for its encoding alone', async () => {
    const { app, backend, service } = await setup({});
    backend.fs.writeFile('/w/bad.txt', Uint8Array.from([0x78, 0x20, 0xc3, 0x28, 0x78]));
    // Read as UTF-8, as a document opened with that encoding would be.
    const open = backend.openFile.bind(backend);
    backend.openFile = (path, options) => open(path, { ...options, encoding: 'utf-8' });
    const before = [...backend.fs.files.get('/w/bad.txt')!.bytes];
    await replace(app, 'x', 'y');
    expect([...backend.fs.files.get('/w/bad.txt')!.bytes]).toEqual(before);
    const [set] = service.results.sets.get();
    expect(set!.files[0]!.note).toEqual({
      text: 'contains bytes that are not valid utf-8; not changed to keep them intact',
    });
  });
});
