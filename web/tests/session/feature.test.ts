import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';
import type { MessageOptions } from '../../src/services/ui/dialogs';
import type { FileProvider } from '../../src/services/documents/providers';
import type { OpenedFile, SaveOutcome } from '../../src/backend/domains/documents';
import { BackendError } from '../../src/backend/errors';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { KeyValueStore } from '../../src/backend/memory/storage';
import { registerSession, type SessionFeature } from '../../src/features/session';
import { LARGE_BACKUP_CHARS } from '../../src/features/session/backups';

const CONFIG = 'vl-config:';

function mapStore(map: Map<string, string>): KeyValueStore {
  return {
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

/** One machine: the stored files and configuration outlive each run of the editor. */
class Machine {
  readonly map = new Map<string, string>();
  runs: Array<{ app: App; feature: SessionFeature }> = [];

  config(name: string): string | null {
    return this.map.get(CONFIG + name) ?? null;
  }
  setConfig(name: string, text: string): void {
    this.map.set(CONFIG + name, text);
  }
  backups(): string[] {
    return [...this.map.keys()]
      .filter((k) => k.startsWith(`${CONFIG}backup/`))
      .map((k) => k.slice(CONFIG.length))
      .sort();
  }

  /**
   * Starts the editor; `query` stands in for the command line ("nosession", "multiInst"), and
   * `provider` serves the "sftp://" addresses from the start; `gone` are removed from the disk
   * before it.
   */
  async start(query = '', files: Record<string, string> = {}, provider?: FileProvider, gone: string[] = []) {
    const backend = new MemoryBackend({ store: mapStore(this.map), query });
    for (const path of gone) await backend.trashPath(path);
    backend.writeFiles(files);
    const app = new App(backend, await backend.bootstrap());
    await app.loadConfig();
    if (provider) app.docs.providers.register('sftp', provider);
    const answers: string[] = [];
    const asked: string[] = [];
    app.dialogs.message = vi.fn(async (options: MessageOptions) => {
      asked.push(options.message);
      return answers.shift() ?? options.cancelId;
    });
    const feature = await registerSession(app);
    await app.start();
    if (app.docs.all().length === 0) app.docs.newDocument('main');
    this.runs.push({ app, feature });
    const notes = () => app.notifications.items.get().map((n) => `${n.kind}: ${n.message}`);
    return { app, backend, docs: app.docs, feature, answers, asked, notes };
  }

  /** A crash: timers stop, nothing else runs. */
  crash(): void {
    for (const run of this.runs) run.feature.store.dispose();
    this.runs = [];
    vi.clearAllTimers();
  }
}

const type = (doc: Document, text: string) =>
  doc.dispatch({
    changes: { from: doc.state.doc.length, insert: text },
    selection: EditorSelection.cursor(doc.state.doc.length + text.length),
  });

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('backups and restore', () => {
  it('brings an untitled document back with its number and text after a crash; an empty one is not kept', async () => {
    const m = new Machine();
    const run = await m.start();
    const first = run.docs.all()[0]!;
    type(first, 'unsaved words');
    const empty = run.docs.newDocument('main');
    expect(await run.feature.backups.flush(false)).toEqual([]);
    expect(m.backups()).toEqual([`backup/${first.id}.txt`]);
    expect(m.config(`backup/${first.id}.txt`)).toBe('unsaved words');
    await run.feature.store.writeNow();
    const saved = JSON.parse(m.config('session.json')!);
    expect(saved.docs.map((d: { id: string; backup: boolean }) => [d.id, d.backup])).toEqual([[first.id, true]]);
    expect(saved.docs.some((d: { id: string }) => d.id === empty.id)).toBe(false);
    m.crash();

    const again = await m.start();
    const docs = again.docs.all();
    expect(docs).toHaveLength(1);
    const back = docs[0]!;
    expect([back.id, back.text, again.docs.title(back), back.isDirty()]).toEqual([
      first.id,
      'unsaved words',
      'new 1',
      true,
    ]);
    expect(m.backups()).toEqual([`backup/${first.id}.txt`]);
    // The adopted backup is not written again until the text changes.
    const writes = again.backend.calls.filter(
      (c) => c.method === 'configWrite' && String(c.args[0]).startsWith('backup/'),
    ).length;
    await again.feature.backups.flush(false);
    expect(
      again.backend.calls.filter((c) => c.method === 'configWrite' && String(c.args[0]).startsWith('backup/')).length,
    ).toBe(writes);
  });

  it('keeps no backup of a document whose text is still being read', async () => {
    const m = new Machine();
    const run = await m.start();
    const doc = run.docs.all()[0]!;
    type(doc, 'typed on the start');
    doc.loading = new Promise<void>(() => undefined);
    await run.feature.backups.flush(false);
    expect(m.backups()).toEqual([]);
    doc.loading = null;
    await run.feature.backups.flush(false);
    expect(m.backups()).toEqual([`backup/${doc.id}.txt`]);
  });

  it('restores a dirty file from its backup against the text on disk, and warns when the file changed or vanished', async () => {
    const m = new Machine();
    const files = { '/w/a.txt': 'disk a\n', '/w/b.txt': 'disk b\n', '/w/c.txt': 'disk c\n' };
    const run = await m.start('', files);
    const [a, b, c] = [
      await run.docs.open('/w/a.txt'),
      await run.docs.open('/w/b.txt'),
      await run.docs.open('/w/c.txt'),
    ];
    for (const doc of [a!, b!]) type(doc, 'edit');
    await run.feature.backups.flush(false);
    await run.feature.store.writeNow();
    m.crash();

    const again = await m.start('', {});
    again.backend.writeFiles({ '/w/b.txt': 'changed elsewhere\n' });
    again.backend.fs.trash('/w/a.txt');
    m.crash();
    const third = await m.start();
    const byPath = (p: string) => third.docs.findByPath(p)!;
    expect(byPath('/w/a.txt').text).toBe('disk a\nedit');
    expect(byPath('/w/a.txt').diskState).toBe('missing');
    expect(byPath('/w/b.txt').text).toBe('disk b\nedit');
    expect(byPath('/w/b.txt').savedDoc.toString()).toBe('changed elsewhere\n');
    expect(byPath('/w/b.txt').isDirty()).toBe(true);
    expect(byPath('/w/c.txt').isDirty()).toBe(false);
    expect(byPath('/w/c.txt').id).toBe(c!.id);
    expect(third.notes()).toEqual([
      'warning: 1 file no longer exists on disk; its unsaved changes were restored from the backup.',
      'warning: b.txt changed on disk after its unsaved changes were backed up.',
    ]);
  });

  it('brings back panes, clones, selections and the active tabs', async () => {
    const m = new Machine();
    const files = { '/w/a.txt': 'one\ntwo\nthree\n', '/w/b.txt': 'bee\n', '/w/c.txt': 'sea\n' };
    const run = await m.start('', files);
    const a = (await run.docs.open('/w/a.txt'))!;
    const b = (await run.docs.open('/w/b.txt'))!;
    const c = (await run.docs.open('/w/c.txt', { pane: 'sub' }))!;
    run.docs.addClone(a, 'sub', { index: 0, activate: false });
    a.primary.state = a.primary.state.update({ selection: EditorSelection.cursor(5) }).state;
    run.docs.activate(b, 'main', false);
    run.docs.activate(c, 'sub', true);
    await run.feature.store.writeNow();
    m.crash();

    const again = await m.start();
    const s = again.docs.state.get();
    expect(s.panes.main.tabs).toEqual([a.id, b.id]);
    expect(s.panes.sub.tabs).toEqual([a.id, c.id]);
    expect(s.clones).toEqual({ [a.id]: 'sub' });
    expect([s.panes.main.active, s.panes.sub.active, s.activePane]).toEqual([b.id, c.id, 'sub']);
    expect(again.docs.get(a.id)!.primary.state.selection.main.head).toBe(5);
  });

  it('renumbers untitled documents: a number kept once, the others the smallest free ones', async () => {
    const m = new Machine();
    const entry = (id: string, n: number | null) => ({ id, path: null, untitledNumber: n, backup: true });
    m.setConfig(
      'session.json',
      JSON.stringify({
        version: 1,
        activePane: 'main',
        panes: { main: { tabs: ['x', 'y', 'z'], active: 'x' }, sub: { tabs: [], active: null } },
        docs: [entry('x', 2), entry('y', 2), entry('z', null)],
      }),
    );
    for (const id of ['x', 'y', 'z']) m.setConfig(`backup/${id}.txt`, `text ${id}`);
    const run = await m.start();
    expect(run.docs.ordered().map((d) => [d.id, d.untitledNumber, d.text])).toEqual([
      ['x', 2, 'text x'],
      ['y', 1, 'text y'],
      ['z', 3, 'text z'],
    ]);
  });

  it('recovers every backup as untitled when session.json is of another version', async () => {
    const m = new Machine();
    m.setConfig('session.json', '{"version":2,"docs":[]}');
    m.setConfig('backup/keep1.txt', 'lost text');
    m.setConfig('backup/empty.txt', '');
    m.setConfig('backup/not a backup.txt', 'x');
    const run = await m.start();
    expect(run.docs.ordered().map((d) => [d.id, d.text, d.isDirty()])).toEqual([['keep1', 'lost text', true]]);
    expect(run.notes()).toEqual(['warning: Recovered 1 unsaved document from a backup.']);
    expect(m.backups()).toEqual(['backup/keep1.txt']);
  });

  it('keeps the unsaved text of an entry whose restore was skipped, and of a backup no entry names', async () => {
    const m = new Machine();
    const files = { '/w/a.txt': 'disk\n' };
    m.setConfig(
      'session.json',
      JSON.stringify({
        version: 1,
        activePane: 'main',
        panes: { main: { tabs: ['first', 'second'], active: 'first' }, sub: { tabs: [], active: null } },
        docs: [
          { id: 'first', path: '/w/a.txt', backup: true },
          // The same file again: skipped, but its backup holds other unsaved text.
          { id: 'second', path: '/w/a.txt/', backup: true },
        ],
      }),
    );
    m.setConfig('backup/first.txt', 'disk\nfirst edit');
    m.setConfig('backup/second.txt', 'disk\nsecond edit');
    m.setConfig('backup/stray.txt', 'stray text');
    const run = await m.start('', files);
    const texts = run.docs.ordered().map((d) => [d.id, d.path, d.text]);
    expect(texts).toEqual([
      ['first', '/w/a.txt', 'disk\nfirst edit'],
      ['second', null, 'disk\nsecond edit'],
      ['stray', null, 'stray text'],
    ]);
    expect(m.backups()).toEqual(['backup/first.txt', 'backup/second.txt', 'backup/stray.txt']);
  });

  it.each(['nosession', 'multiInst'])('with %s restores nothing and writes or deletes nothing', async (flag) => {
    const m = new Machine();
    m.setConfig('session.json', JSON.stringify({ version: 1, docs: [{ id: 'u1', path: null, backup: true }] }));
    m.setConfig('backup/u1.txt', 'other instance text');
    m.setConfig('backup/empty.txt', '');
    const run = await m.start(flag);
    type(run.docs.all()[0]!, 'typed');
    expect(run.docs.all().map((d) => d.text)).toEqual(['typed']);
    await run.feature.backups.flush(true);
    await run.feature.store.writeNow({ force: true });
    run.answers.push('cancel');
    expect(await run.app.canQuit()).toBe(false);
    expect(run.asked).toHaveLength(1);
    const touched = run.backend.calls
      .filter((c) => ['configWrite', 'configDelete'].includes(c.method))
      .map((c) => c.args[0]);
    expect(touched.filter((name) => name !== 'recent.json')).toEqual([]);
    expect(m.backups()).toEqual(['backup/empty.txt', 'backup/u1.txt']);
  });
});

/** A server of "sftp://" addresses that the test can take off the network. */
class FakeServer implements FileProvider {
  readonly reads: string[] = [];
  down = false;
  constructor(readonly files: Record<string, string>) {}
  async stat(path: string) {
    const text = this.files[path];
    return text === undefined ? null : { size: text.length, mtimeMs: 1, readonly: false };
  }
  async read(path: string): Promise<OpenedFile> {
    this.reads.push(path);
    if (this.down) throw new BackendError('cancelled', 'notConnected: not connected', path);
    const text = this.files[path];
    if (text === undefined) throw new BackendError('notFound', 'no such file', path);
    const eolStats = { crlf: 0, lf: 0, cr: 0 };
    const meta = { encoding: 'utf-8', bom: false, eol: 'lf' as const, eolStats, mixedEol: false, eolPreserved: false };
    return {
      path,
      text,
      meta: { ...meta, lossy: false, binary: false, detectedBy: 'utf8' },
      stat: (await this.stat(path))!,
    };
  }
  async write(path: string, text: string): Promise<SaveOutcome> {
    this.files[path] = text;
    return { kind: 'saved', stat: (await this.stat(path))! };
  }
  describeError() {
    return { message: 'Not connected to the server.' };
  }
}

describe('documents restored without their text', () => {
  const A = 'sftp://u@h/srv/a.txt';
  const B = 'sftp://u@h/srv/b.txt';
  const pendingIn = (docs: App['docs'], path: string) => docs.findByPath(path)?.pending?.state ?? null;
  const sessionPaths = (m: Machine) =>
    (JSON.parse(m.config('session.json')!) as { docs: Array<{ path: string }> }).docs.map((d) => d.path);

  it('brings remote tabs back and reads each when it is first shown, keeping the unread ones in the session', async () => {
    const m = new Machine();
    const server = new FakeServer({ [A]: 'alpha\nbeta\n', [B]: 'bee\n' });
    const first = await m.start('', {}, server);
    const a = (await first.docs.open(A))!;
    a.primary.state = a.primary.state.update({ selection: EditorSelection.cursor(8) }).state;
    const b = (await first.docs.open(B))!;
    await first.feature.store.writeNow();
    m.crash();

    // Restarted while the server is off the network: the shown tab is read and fails, the other waits.
    server.down = true;
    server.reads.length = 0;
    const second = await m.start('', {}, server);
    const { docs } = second;
    expect(docs.state.get().panes.main.tabs).toEqual([a.id, b.id]);
    await vi.waitFor(() => expect(pendingIn(docs, B)).toBe('failed'));
    expect(pendingIn(docs, A)).toBe('waiting');
    expect(server.reads).toEqual([B]);
    const unread = docs.findByPath(B)!;
    expect(unread.isReadOnly()).toBe(true);
    expect(second.app.views.contentFor(unread)?.id).toBe('session.pending');
    expect(docs.describeFileError(unread.pending!.error, B)).toEqual({
      message: 'Not connected to the server.',
      detail: B,
    });
    // Nothing unread is ever written over the server's file.
    expect(await docs.saveAs(unread, B)).toBe(false);
    expect(server.files[B]).toBe('bee\n');
    await second.feature.store.writeNow();
    expect(sessionPaths(m)).toEqual([A, B]);

    // Back on the network: a tab shown is read, and the selection it had comes back with it.
    server.down = false;
    docs.activate(docs.findByPath(A)!, 'main');
    await vi.waitFor(() => expect(pendingIn(docs, A)).toBeNull());
    const read = docs.findByPath(A)!;
    expect(read.text).toBe('alpha\nbeta\n');
    expect(read.primary.state.selection.main.head).toBe(8);
    expect(read.isDirty()).toBe(false);
    expect(read.isReadOnly()).toBe(false);
    await second.feature.store.writeNow();
    expect(sessionPaths(m)).toEqual([A, B]);
  });

  it('keeps the tab of a local file that cannot be read, and names it', async () => {
    const m = new Machine();
    const first = await m.start('', { '/w/a.txt': 'one\n', '/w/b.txt': 'two\n' });
    await first.docs.open('/w/a.txt');
    await first.docs.open('/w/b.txt');
    await first.feature.store.writeNow();
    m.crash();

    // b.txt became a folder: it cannot be read, but its tab stays; a.txt is gone and left out.
    const again = await m.start('', { '/w/b.txt/inner.txt': 'x' }, undefined, ['/w/a.txt', '/w/b.txt']);
    const b = again.docs.findByPath('/w/b.txt');
    expect(b?.pending?.state).toBe('failed');
    expect(again.docs.findByPath('/w/a.txt')).toBeNull();
    expect(again.notes()).toContain(
      'warning: Files of the last session that could not be opened keep their tabs; open one to try again.',
    );
    await again.feature.store.writeNow();
    expect(sessionPaths(m)).toEqual(['/w/b.txt']);
  });
});

describe('backup timing and quitting', () => {
  it('defers a very large document on the timer but writes it at quit', async () => {
    const m = new Machine();
    const run = await m.start();
    const doc = run.docs.all()[0]!;
    type(doc, 'x'.repeat(LARGE_BACKUP_CHARS + 1));
    let now = 1_000_000;
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    await run.feature.backups.flush(false);
    const writes = () =>
      run.backend.calls.filter((c) => c.method === 'configWrite' && c.args[0] === `backup/${doc.id}.txt`).length;
    expect(writes()).toBe(1);
    type(doc, 'y');
    now += 30_000;
    await run.feature.backups.flush(false);
    expect(writes()).toBe(1);
    await run.feature.backups.flush(true);
    expect(writes()).toBe(2);
    type(doc, 'z');
    now += 61_000;
    await run.feature.backups.flush(false);
    expect(writes()).toBe(3);
  });

  it('deletes a backup once the document is saved or closed', async () => {
    const m = new Machine();
    const run = await m.start('', { '/w/a.txt': 'a' });
    const doc = (await run.docs.open('/w/a.txt'))!;
    const untitled = run.docs.newDocument('main');
    type(doc, '!');
    type(untitled, 'draft');
    await run.feature.backups.flush(false);
    expect(m.backups()).toHaveLength(2);
    expect(await run.docs.save(doc)).toBe(true);
    await run.feature.backups.run(async () => undefined);
    expect(m.backups()).toEqual([`backup/${untitled.id}.txt`]);
    await run.docs.close(untitled, true);
    await run.feature.backups.run(async () => undefined);
    expect(m.backups()).toEqual([]);
  });

  it('quits without asking while backups hold the text, and asks only about documents whose backup failed', async () => {
    const m = new Machine();
    const run = await m.start();
    const good = run.docs.all()[0]!;
    type(good, 'safe');
    const bad = run.docs.newDocument('main');
    type(bad, 'unsafe');
    const write = run.backend.configWrite.bind(run.backend);
    vi.spyOn(run.backend, 'configWrite').mockImplementation(async (name, data) => {
      if (name === `backup/${bad.id}.txt`) throw new Error('disk full');
      return write(name, data);
    });
    run.answers.push('cancel');
    expect(await run.app.canQuit()).toBe(false);
    expect(run.asked).toHaveLength(1);
    expect(run.asked[0]).toContain('new 2');
    expect(run.app.isQuitting).toBe(false);
    expect(run.notes().filter((n) => n.includes('could not be backed up'))).toEqual([
      'warning: Unsaved changes could not be backed up.',
    ]);
    expect(m.config(`backup/${good.id}.txt`)).toBe('safe');
    vi.mocked(run.backend.configWrite).mockImplementation(write);
    expect(await run.app.canQuit()).toBe(true);
    expect(JSON.parse(m.config('session.json')!).docs.map((d: { id: string }) => d.id)).toEqual([good.id, bad.id]);
  });
  it('with backups off, asks about each dirty document and keeps the ones the quit closed in the session', async () => {
    const m = new Machine();
    const run = await m.start('', { '/w/a.txt': 'a', '/w/b.txt': 'b' });
    run.app.settings.set('backup.enabled', false);
    const a = (await run.docs.open('/w/a.txt'))!;
    await run.docs.open('/w/b.txt');
    type(a, ' changed');
    type(run.docs.newDocument('main'), 'draft');
    run.answers.push('dontSave', 'dontSave');
    expect(await run.app.canQuit()).toBe(true);
    expect(run.asked).toHaveLength(2);
    const saved = JSON.parse(m.config('session.json')!);
    expect(saved.docs.map((d: { path: string | null; backup: boolean }) => [d.path, d.backup])).toEqual([
      ['/w/a.txt', false],
      ['/w/b.txt', false],
    ]);
    expect(m.backups()).toEqual([]);
  });
});

describe('recent files', () => {
  it('puts closed files on the list, removes opened ones and writes recent.json', async () => {
    const m = new Machine();
    const run = await m.start('', { '/w/a.txt': 'a', '/w/b.txt': 'b' });
    const a = (await run.docs.open('/w/a.txt'))!;
    const b = (await run.docs.open('/w/b.txt'))!;
    await run.docs.close(a);
    await run.docs.close(b);
    expect(run.feature.recent.list()).toEqual(['/w/b.txt', '/w/a.txt']);
    expect(run.app.context.get('hasRecentFiles')).toBe(true);
    await run.app.commands.execute('file.restoreRecentClosed');
    expect(run.feature.recent.list()).toEqual(['/w/a.txt']);
    await run.feature.recent.flushed();
    expect(m.config('recent.json')).toBe('{\n  "version": 1,\n  "files": [\n    "/w/a.txt"\n  ]\n}\n');
    run.app.settings.set('recentFiles.max', 0);
    expect(run.feature.recent.list()).toEqual([]);
  });

  it('drops a recent file that no longer exists with a message', async () => {
    const m = new Machine();
    m.setConfig('recent.json', '["/w/gone.txt", "/w/x.txt", "/w/y.txt"]');
    const run = await m.start('', { '/w/x.txt': 'x' });
    expect(await run.feature.openRecent('/w/gone.txt')).toBe(false);
    expect(run.notes()).toEqual(['error: "/w/gone.txt" no longer exists and was removed from the recent files list.']);
    await run.app.commands.execute('file.openAllRecent');
    expect(run.feature.recent.list()).toEqual([]);
    expect(run.docs.findByPath('/w/x.txt')).not.toBeNull();
    expect(run.notes()[1]).toBe('error: "/w/y.txt" no longer exists and was removed from the recent files list.');
  });

  it('puts files closed by a cancelled quit back on the list, but not those of a quit that went ahead', async () => {
    const m = new Machine();
    const paths = ['/w/1', '/w/2', '/w/3', '/w/4', '/w/5', '/w/6'];
    const run = await m.start('', Object.fromEntries(paths.map((p) => [p, p])));
    run.app.settings.set('backup.enabled', false);
    for (const p of paths) await run.docs.open(p);
    type(run.docs.findByPath('/w/6')!, 'dirty');
    vi.useFakeTimers();
    run.app.isQuitting = true;
    for (const p of paths.slice(0, 5)) await run.docs.close(run.docs.findByPath(p)!);
    expect(run.feature.recent.list()).toEqual([]);
    run.app.isQuitting = false;
    await vi.advanceTimersByTimeAsync(250);
    expect(run.feature.recent.list()).toEqual(['/w/5', '/w/4', '/w/3', '/w/2', '/w/1']);
    vi.useRealTimers();

    run.feature.recent.clear();
    for (const p of paths.slice(0, 5)) await run.docs.open(p);
    run.answers.push('dontSave');
    expect(await run.app.canQuit()).toBe(true);
    await run.docs.closeMany(run.docs.all(), true);
    expect(run.feature.recent.list()).toEqual([]);
  });
});

describe('recent files in the File menu', () => {
  const labels = (app: App, menu: string) =>
    app.menus
      .resolve(menu, {
        when: (clause) => clause === undefined || app.context.get(clause) === true,
        label: (key) => app.t(key),
        commandTitle: (id) => app.t(app.commands.get(id)?.title ?? id),
        isEnabled: (id) => app.commands.isEnabled(id),
        isChecked: () => false,
        keyLabel: () => undefined,
      })
      .map((e) => (e.type === 'separator' ? '--' : e.type === 'submenu' ? `[${e.label}] ${e.items.length}` : e.label));

  it('lists the files after the list commands, or in the submenu, with the chosen display', async () => {
    const m = new Machine();
    m.setConfig('recent.json', '{"version":1,"files":["/w/R&D/a.txt","/w/b.txt"]}');
    const run = await m.start();
    expect(labels(run.app, 'file')).toEqual([
      'Load Session…',
      'Save Session…',
      '--',
      'Restore Recent Closed File',
      'Open All Recent Files',
      'Empty Recent Files List',
      '--',
      '1: /w/R&&D/a.txt',
      '2: /w/b.txt',
    ]);
    run.app.settings.set('recentFiles.display', 'fileName');
    run.app.settings.set('recentFiles.inSubmenu', true);
    expect(labels(run.app, 'file').slice(3)).toEqual(['Restore Recent Closed File', '[Recent Files] 5']);
    expect(labels(run.app, 'file/recentFiles')).toEqual([
      '1: a.txt',
      '2: b.txt',
      '--',
      'Open All Recent Files',
      'Empty Recent Files List',
    ]);
    await run.app.commands.execute('file.emptyRecentList');
    expect(run.app.commands.isEnabled('file.restoreRecentClosed')).toBe(false);
    expect(labels(run.app, 'file')).toEqual(['Load Session…', 'Save Session…', '--', 'Restore Recent Closed File']);
  });
});

describe('session files', () => {
  it('saves the documents with a path and opens them again in their panes', async () => {
    const m = new Machine();
    const files = { '/w/a.txt': 'a\nb\nc\n', '/w/b.txt': 'b' };
    const run = await m.start('', files);
    const a = (await run.docs.open('/w/a.txt'))!;
    await run.docs.open('/w/b.txt', { pane: 'sub' });
    type(run.docs.all().find((d) => d.isUntitled) ?? run.docs.newDocument('main'), 'untitled text');
    run.docs.addClone(a, 'sub', { activate: false });
    run.backend.queueSaveDialog('/w/my');
    expect(await run.app.commands.execute('file.saveSession')).toBe(true);
    const saved = JSON.parse(run.backend.readFileText('/w/my.vlsession')!);
    expect(
      saved.docs.map((d: { path: string; backup: boolean; diskStat: unknown }) => [d.path, d.backup, d.diskStat]),
    ).toEqual([
      ['/w/a.txt', false, null],
      ['/w/b.txt', false, null],
    ]);
    expect(run.notes()).toContain('success: Session saved (2 files).');

    await run.docs.closeMany(run.docs.all(), true);
    expect(await run.app.commands.execute('file.loadSession', { path: '/w/my.vlsession' })).toBe(true);
    const s = run.docs.state.get();
    const id = (p: string) => run.docs.findByPath(p)!.id;
    expect(s.panes.main.tabs).toEqual([id('/w/a.txt')]);
    expect(s.panes.sub.tabs).toEqual([id('/w/b.txt'), id('/w/a.txt')]);
    expect(s.clones).toEqual({ [id('/w/a.txt')]: 'sub' });

    run.backend.writeFiles({ '/w/bad.vlsession': '{"version":3}' });
    expect(await run.app.commands.execute('file.loadSession', { path: '/w/bad.vlsession' })).toBe(false);
    expect(run.notes().at(-1)).toBe('error: "/w/bad.vlsession" is not a valid session file.');
  });
});
