import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { KeyValueStore } from '../../src/backend/memory/storage';
import { registerWorkspace, type WorkspaceFeature } from '../../src/features/folderworkspace/workspace';

function mapStore(): KeyValueStore {
  const map = new Map<string, string>();
  return {
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

const features: WorkspaceFeature[] = [];
afterEach(() => {
  for (const f of features.splice(0)) f.dispose();
});

async function setup(files: Record<string, string>, config: Record<string, string> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  backend.writeFiles(files);
  for (const [name, text] of Object.entries(config)) await backend.configWrite(name, text);
  const app = new App(backend, await backend.bootstrap());
  await app.loadConfig();
  const feature = registerWorkspace(app);
  features.push(feature);
  const messages = () => app.notifications.items.get().map((n) => n.message);
  const rows = () => feature.service.tree.rows().map((n) => `${'  '.repeat(n.depth)}${n.name}${n.isDir ? '/' : ''}`);
  // The saved workspace is restored once start-up has read it, not as a part of start-up.
  const start = async () => {
    await app.start();
    await vi.waitFor(() => expect(feature.service.restored).toBe(true), { timeout: 10_000 });
  };
  return { backend, app, feature, service: feature.service, messages, rows, start };
}

describe('workspace service', () => {
  it('restores roots, expansions, selection and the panel; drops missing roots with a warning; saves the file', async () => {
    const saved = {
      version: 1,
      roots: ['/w', '/gone', 7, ''],
      expanded: ['/w', '/gone', '/w/src', '/w/src/deep', '/nowhere/x'],
      selected: '/w/src/deep/x.ts',
      visible: true,
    };
    const { app, backend, service, messages, rows, start } = await setup(
      { '/w/src/deep/x.ts': '', '/w/src/a.ts': '', '/w/top.txt': '' },
      { 'workspace.json': JSON.stringify(saved) },
    );
    await start();
    expect(rows()).toEqual(['w/', '  src/', '    deep/', '      x.ts', '    a.ts', '  top.txt']);
    expect(service.tree.selected?.path).toBe('/w/src/deep/x.ts');
    expect(app.panels.isOpen('workspace')).toBe(true);
    expect(messages()).toEqual(['The workspace folder "gone" no longer exists and was removed from the workspace.']);
    expect(app.context.get('workspaceHasFolders')).toBe(true);

    await service.save();
    const text = await backend.configRead('workspace.json');
    expect(text).toBe(
      `${JSON.stringify({ version: 1, roots: ['/w'], expanded: ['/w', '/w/src', '/w/src/deep'], selected: '/w/src/deep/x.ts', visible: true }, null, 2)}\n`,
    );
  });

  it('restores folders at start-up without the operations code; the first command after start-up loads and runs it', async () => {
    const saved = { version: 1, roots: ['/w', '/v'], expanded: ['/w'], selected: null, visible: true };
    const { app, feature, service, rows, start } = await setup(
      { '/w/a.txt': '', '/w/b.txt': '', '/v/c.txt': '' },
      { 'workspace.json': JSON.stringify(saved) },
    );
    await start();
    expect(rows()).toEqual(['w/', '  a.txt', '  b.txt', 'v/']);
    expect(feature.operations.loaded).toBeUndefined();

    await app.commands.execute('workspace.trash', { path: '/w/a.txt', ask: false });
    expect(rows()).toEqual(['w/', '  b.txt', 'v/']);
    expect(feature.operations.loaded).toBeDefined();
    // A command that reads the selection answers from the loaded code.
    service.select(service.tree.find('/v'));
    await app.commands.execute('workspace.removeFolder');
    expect(rows()).toEqual(['w/', '  b.txt']);
  });

  it('treats a malformed workspace.json as absent and saves nothing before the restore ran', async () => {
    const { backend, service, start } = await setup({ '/w/a': '' }, { 'workspace.json': '[1,2]' });
    await service.addFolders(['/w']);
    await service.save();
    expect(await backend.configRead('workspace.json')).toBe('[1,2]');
    await start();
    expect(service.tree.roots.map((r) => r.path)).toEqual(['/w']);
  });

  it('keeps a workspace.json it could not read: no restore, and nothing saved over it', async () => {
    const { backend, app, service } = await setup({ '/w/a': '' }, { 'workspace.json': '{"roots":["/kept"]}' });
    const read = backend.configRead.bind(backend);
    const failed = vi.fn((name: string) =>
      name === 'workspace.json' ? Promise.reject(new Error('permission denied')) : read(name),
    );
    backend.configRead = failed;
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await app.start();
    await vi.waitFor(() => expect(failed).toHaveBeenCalledWith('workspace.json'));
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    await service.addFolders(['/w']);
    await service.save();
    backend.configRead = read;
    expect(await backend.configRead('workspace.json')).toBe('{"roots":["/kept"]}');
    expect(service.restored).toBe(false);
    logged.mockRestore();
  });

  it('reports a folder that does not exist and keeps no root for it', async () => {
    const { service, messages } = await setup({ '/w/a': '' });
    await service.addFolders(['/deleted', '/w', '/w']);
    expect(service.tree.roots.map((r) => r.path)).toEqual(['/w']);
    expect(messages()).toEqual(['"deleted" was not found.']);
    expect(service.tree.selected?.path).toBe('/w');
  });

  it('applies exclude patterns and hidden files, and follows setting changes', async () => {
    const { app, service, rows } = await setup({
      '/w/build/x': '',
      '/w/a/build': '',
      '/w/src/z/gen/q': '',
      '/w/.env': '',
    });
    app.settings.set('workspace.exclude', ['build/', 'src/**/gen']);
    await service.addFolders(['/w']);
    await service.locate('/w/src/z/q', { quiet: true });
    await service.locate('/w/a/build');
    expect(rows()).toEqual(['w/', '  a/', '    build', '  src/', '    z/']);
    app.settings.set('workspace.showHidden', true);
    app.settings.set('workspace.exclude', []);
    await vi.waitFor(() => expect(rows()).toContain('  .env'));
    expect(rows()).toContain('  build/');
    expect(rows()).toContain('      gen/');
  });

  it('says when a path is outside the workspace or hidden', async () => {
    const { service, messages } = await setup({ '/w/.hidden/f': '', '/w/a': '' });
    await service.addFolders(['/w']);
    expect(await service.locate('/elsewhere/f')).toBe(false);
    expect(await service.locate('/w/.hidden/f')).toBe(false);
    expect(await service.locate('/w/.hidden/f', { quiet: true })).toBe(false);
    expect(messages()).toEqual([
      '"f" is not inside a workspace folder.',
      '"f" is hidden or excluded in the workspace.',
    ]);
  });

  it('remembers expanded folders while a root is away and opens them again when it returns', async () => {
    const { backend, service, rows } = await setup({ '/w/a/b/f': '', '/w/c/g': '' });
    await service.addFolders(['/w']);
    await service.locate('/w/a/b/f');
    await service.locate('/w/c/g');
    const snapshot = rows();
    backend.fs.rename('/w', '/w-away');
    await service.refresh();
    expect(service.tree.roots[0]!.error).toBe('notFound');
    expect(rows()).toEqual(['w/']);
    expect(service.snapshot().expanded).toEqual(['/w', '/w/a', '/w/a/b', '/w/c']);
    backend.fs.rename('/w-away', '/w');
    await service.refresh();
    await vi.waitFor(() => expect(rows()).toEqual(snapshot));
  });

  it('follows changes on disk while the panel is open, and not after it closes', async () => {
    const { app, backend, feature, service, rows, start } = await setup({ '/w/a.txt': '', '/w/sub/b.txt': '' });
    await start();
    app.panels.open('workspace');
    await service.addFolders(['/w']);
    await vi.waitFor(() => expect(feature.watch.watchedPaths()).toEqual(['/w']));
    backend.writeFiles({ '/w/new.txt': 'x' });
    await vi.waitFor(() => expect(rows()).toContain('  new.txt'));
    backend.fs.trash('/w/a.txt');
    await vi.waitFor(() => expect(rows()).not.toContain('  a.txt'));
    app.panels.close('workspace');
    expect(feature.watch.watchedPaths()).toEqual([]);
    backend.writeFiles({ '/w/later.txt': 'x' });
    await new Promise((ok) => setTimeout(ok, 250));
    expect(rows()).not.toContain('  later.txt');
  });

  it('retries a failed root after 5 s, doubling the delay', async () => {
    vi.useFakeTimers();
    try {
      const { app, backend, feature, service } = await setup({ '/p/w/a': '' });
      app.panels.open('workspace');
      backend.fs.rename('/p/w', '/p/x');
      const added = service.addFolders(['/p/w']);
      await vi.runAllTimersAsync().catch(() => undefined);
      await added;
      // Added while missing: reported and removed. Add it back, then take it away.
      backend.fs.rename('/p/x', '/p/w');
      await service.addFolders(['/p/w']);
      backend.fs.rename('/p/w', '/p/x');
      await service.refresh();
      expect(service.tree.roots[0]!.error).toBe('notFound');
      await vi.advanceTimersByTimeAsync(100);
      expect(feature.watch.watchedPaths()).toEqual(['/p']);
      expect(feature.watch.nextRetryDelay).toBe(5000);
      await vi.advanceTimersByTimeAsync(5000);
      expect(feature.watch.nextRetryDelay).toBe(10000);
      backend.fs.rename('/p/x', '/p/w');
      await vi.advanceTimersByTimeAsync(10_500);
      expect(service.tree.roots[0]!.error).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('file operations and open documents', () => {
  function fakeDocs(paths: Array<[string, boolean]>) {
    const docs = paths.map(([path, dirty]) => ({
      path,
      diskState: null as null | 'missing' | 'diverged',
      monitoring: false,
      isDirty: () => dirty,
    }));
    const log: string[] = [];
    return {
      docs,
      log,
      manager: {
        all: () => docs,
        active: () => docs[0] ?? null,
        open: async (p: string) => void log.push(`open ${p}`),
        removeDoc: (d: { path: string | null }) => {
          log.push(`remove ${d.path}`);
          docs.splice(docs.indexOf(d as (typeof docs)[number]), 1);
        },
        rename: (d: { path: string | null }, p: string) => {
          log.push(`rename ${d.path} ${p}`);
          d.path = p;
        },
        fireMetaChanged: (d: { path: string | null }) => void log.push(`meta ${d.path}`),
      },
    };
  }

  it('asks before creating over documents whose files are gone, and drops them only after success', async () => {
    const { app, backend, feature, service } = await setup({ '/w/a.txt': '' });
    const fake = fakeDocs([
      ['/w/new/x.txt', true],
      ['/w/new/y.txt', false],
      ['/w/a.txt', true],
    ]);
    Object.assign(app, { docs: fake.manager });
    await service.addFolders(['/w']);
    const ops = await feature.operations();
    ops.askName = async () => 'new';
    const asked: string[] = [];
    let answer = 'cancel';
    app.dialogs.message = async (options) => {
      asked.push(`${options.title}|${options.message}|${options.detail}`);
      return answer;
    };
    service.select(service.tree.find('/w'));
    await ops.create('folder');
    expect(asked).toEqual([
      'Unsaved Changes|"x.txt" is still open with unsaved changes, but its file no longer exists. Continuing closes it and discards those changes.|/w/new/x.txt',
    ]);
    expect(backend.fs.isFolder('/w/new')).toBe(false);
    answer = 'discard';
    await ops.create('folder');
    expect(backend.fs.isFolder('/w/new')).toBe(true);
    expect(fake.log).toEqual(['remove /w/new/x.txt', 'remove /w/new/y.txt']);
    expect(service.tree.selected?.path).toBe('/w/new');
  });

  it('renames a folder with its open documents and expanded folders, closing a clean document in the way', async () => {
    const { app, feature, service } = await setup({ '/w/old/sub/f.txt': '', '/w/other.txt': '' });
    const fake = fakeDocs([
      ['/w/old/sub/f.txt', true],
      ['/w/new/sub/f.txt', false],
    ]);
    Object.assign(app, { docs: fake.manager });
    await service.addFolders(['/w']);
    await service.locate('/w/old/sub/f.txt');
    (await feature.operations()).askName = async () => 'new';
    app.dialogs.message = async () => 'discard';
    await (await feature.operations()).rename('/w/old');
    expect(fake.log).toEqual(['remove /w/new/sub/f.txt', 'rename /w/old/sub/f.txt /w/new/sub/f.txt']);
    expect(service.tree.rows().map((n) => n.path)).toEqual([
      '/w',
      '/w/new',
      '/w/new/sub',
      '/w/new/sub/f.txt',
      '/w/other.txt',
    ]);
    expect(service.tree.selected?.path).toBe('/w/new');
  });

  it('reports failures by their code and a missing terminal with its hint', async () => {
    const { app, backend, feature, messages } = await setup({ '/w/a.txt': '' });
    await feature.service.addFolders(['/w']);
    (await feature.operations()).askName = async () => 'a.txt';
    await (await feature.operations()).create('file', '/w');
    backend.openTerminal = async () => {
      throw Object.assign(new Error('no terminal application found'), {
        code: 'notFound',
        message: 'no terminal application found',
      });
    };
    await app.commands.execute('workspace.openTerminal', { path: '/w/a.txt' });
    expect(messages()).toEqual(['"a.txt" already exists.', 'No terminal application was found.']);
    expect(app.notifications.items.get()[1]!.detail).toBe(
      'Install a terminal application, or name the one to use in the TERMINAL environment variable.',
    );
  });
});

describe('reveal in the file manager', () => {
  it('names the folder when it cannot be opened, and the file when the file is at fault', async () => {
    const { backend, feature, messages } = await setup({ '/w/b.txt': '' });
    const cases: Array<[unknown, string]> = [
      [
        { code: 'io', message: 'no application is set up to open folders', path: '/w' },
        'Could not open the folder "/w": no application is set up to open folders.',
      ],
      [
        { code: 'notFound', message: 'No such file or directory (os error 2)', path: '/w/b.txt' },
        '"b.txt" was not found.',
      ],
    ];
    for (const [error] of cases) {
      backend.revealInFolder = async () => {
        throw error;
      };
      await (await feature.operations()).reveal('/w/b.txt');
    }
    expect(messages()).toEqual(cases.map(([, message]) => message));
  });
});

describe('with the document manager', () => {
  it('opens a new file in the editor, and marks open documents missing after a Trash', async () => {
    const { app, feature, service } = await setup({ '/w/old.txt': 'text' });
    await service.addFolders(['/w']);
    (await feature.operations()).askName = async () => 'n.txt';
    await (await feature.operations()).create('file', '/w/old.txt');
    expect(app.docs.findByPath('/w/n.txt')).not.toBeNull();
    await app.commands.execute('workspace.openFile', { path: '/w/old.txt' });
    await app.commands.execute('workspace.openFile', { path: '/w' });
    expect(
      app.docs
        .all()
        .map((d) => d.path)
        .filter(Boolean),
    ).toEqual(['/w/n.txt', '/w/old.txt']);
    await (await feature.operations()).trash('/w/old.txt', { ask: false });
    expect(app.docs.findByPath('/w/old.txt')!.diskState).toBe('missing');
    expect(service.tree.rows().map((n) => n.name)).toEqual(['w', 'n.txt']);
  });
});
