import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { accumulatorHex, contentHash, historyKey, utf8Length } from '../../src/features/localhistory/keys';
import { formatSize } from '../../src/features/localhistory/format';
import { registerLocalHistory } from '../../src/features/localhistory/register';
import { LocalHistoryStore, parseIndex, type HistoryStorage } from '../../src/features/localhistory/store';
import { mapStore } from '../support/memory-store';

/** Config files in a map; counts deletions so that pruning shows. */
function mapStorage() {
  const files = new Map<string, string>();
  const deleted: string[] = [];
  const storage: HistoryStorage = {
    configRead: async (name) => files.get(name) ?? null,
    configWrite: async (name, data) => void files.set(name, data),
    configDelete: async (name) => {
      deleted.push(name);
      files.delete(name);
    },
  };
  return { files, deleted, storage };
}

const snapshotFiles = (files: Map<string, string>, key: string) =>
  [...files.keys()].filter((n) => n.startsWith(`history/${key}/`) && n.endsWith('.txt'));

describe('history keys', () => {
  it.each(['/tmp/lh/a.txt', '/home/ü ser/x y.c', ''])(
    'the key of %j is the first 16 digits of sha256sum',
    async (path) => {
      const expected = execFileSync('sha256sum', { input: Buffer.from(`path:${path}`, 'utf8') })
        .toString()
        .slice(0, 16);
      expect(await historyKey({ id: 'd1', path })).toBe(expected);
    },
  );

  it('keys untitled documents by id, and hashes contents to 32 digits', async () => {
    const expected = execFileSync('sha256sum', { input: 'doc:d7' }).toString().slice(0, 16);
    expect(await historyKey({ id: 'd7', path: null })).toBe(expected);
    expect(await contentHash('abc')).toBe('ba7816bf8f01cfea414140de5dae2223');
  });

  it('falls back to the two accumulators without Web Crypto', async () => {
    // a = FNV-1a of the bytes; b starts at the FNV prime and mixes in the index.
    let a = 2166136261;
    let b = 16777619;
    const bytes = new TextEncoder().encode('path:/x');
    bytes.forEach((byte, i) => {
      a = Number((BigInt((a ^ byte) >>> 0) * 16777619n) % 2n ** 32n);
      b = Number((BigInt((b ^ byte ^ (i % 256)) >>> 0) * 2246822507n) % 2n ** 32n);
    });
    const once = a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
    expect(await historyKey({ id: 'd', path: '/x' }, null)).toBe(once);
    expect(await contentHash('path:/x', null)).toBe(once + once);
    expect(accumulatorHex(bytes, 20)).toBe((once + once).slice(0, 20));
  });

  it.each(['', 'abc', 'é', '€', '😀', 'a\ud800b'])('measures %j as its UTF-8 size', (text) => {
    expect(utf8Length(text)).toBe(Buffer.byteLength(text, 'utf8'));
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KiB'],
    [1536, '1.5 KiB'],
    [1048576, '1.00 MiB'],
    [5 * 1073741824, '5.00 GiB'],
  ])('shows %i bytes as %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('local history store', () => {
  it('keeps 25 snapshots newest first and deletes the files of older ones', async () => {
    const { files, storage } = mapStorage();
    let clock = 1_700_000_000_000;
    const store = new LocalHistoryStore(storage, () => clock++);
    for (let i = 0; i < 26; i++) expect((await store.capture('k', `text ${i}\n`, 'save')).created).toBe(true);
    const entries = await store.list('k');
    expect(entries).toHaveLength(25);
    expect(entries[0]!.timestamp).toBe(1_700_000_000_025);
    expect(entries.at(-1)!.timestamp).toBe(1_700_000_000_001);
    expect(snapshotFiles(files, 'k').sort()).toEqual(entries.map((e) => `history/k/${e.id}.txt`).sort());
    expect(await store.readSnapshot('k', entries[0]!.id)).toBe('text 25\n');
    // The index is compact JSON.
    expect(files.get('history/k/index.json')).toBe(JSON.stringify(entries));
    expect(entries[0]).toEqual({
      id: `1700000000025-${(await contentHash('text 25\n')).slice(0, 8)}`,
      timestamp: 1_700_000_000_025,
      hash: await contentHash('text 25\n'),
      bytes: 8,
      lines: 2,
      reason: 'save',
    });
  });

  it('skips a duplicate of the newest and a text over 1 MiB', async () => {
    const { files, storage } = mapStorage();
    const store = new LocalHistoryStore(storage);
    await store.capture('k', 'same', 'manual');
    expect(await store.capture('k', 'same', 'save')).toEqual({ created: false, skippedReason: 'duplicate' });
    expect(await store.capture('k', 'x'.repeat(1_048_576), 'save')).toMatchObject({ created: true });
    expect(await store.capture('k', 'é'.repeat(524_289), 'save')).toEqual({
      created: false,
      skippedReason: 'tooLarge',
    });
    expect(snapshotFiles(files, 'k')).toHaveLength(2);
  });

  it('serialises concurrent captures of one key', async () => {
    const { storage } = mapStorage();
    const store = new LocalHistoryStore(storage);
    await Promise.all(['a', 'b', 'c', 'd'].map((t) => store.capture('k', t, 'save')));
    expect((await store.list('k')).map((e) => e.bytes)).toEqual([1, 1, 1, 1]);
  });

  it('reads only valid entries, and deletes only files named like snapshots', async () => {
    const { files, deleted, storage } = mapStorage();
    const good = { id: '17-0123abcd', timestamp: 17, hash: 'h', bytes: 1, lines: 1, reason: 'save' };
    files.set(
      'history/k/index.json',
      JSON.stringify([
        good,
        { ...good, id: '../../settings' },
        { ...good, id: 5 },
        { ...good, reason: 'auto' },
        null,
        { ...good, id: 'x', lines: '1' },
      ]),
    );
    expect(parseIndex('{not json')).toEqual([]);
    expect(parseIndex('{"id":"1-00000000"}')).toEqual([]);
    expect((await new LocalHistoryStore(storage).list('k')).map((e) => e.id)).toEqual([
      '17-0123abcd',
      '../../settings',
    ]);
    await new LocalHistoryStore(storage).clear('k');
    expect(deleted).toEqual(['history/k/17-0123abcd.txt', 'history/k/index.json']);
  });

  it('deletes one entry and announces changes with the key', async () => {
    const { files, storage } = mapStorage();
    let clock = 1;
    const store = new LocalHistoryStore(storage, () => clock++);
    const changed: string[] = [];
    store.onDidChange((key) => changed.push(key));
    await store.capture('k', 'one', 'save');
    const second = await store.capture('k', 'two', 'manual');
    if (!second.created) throw new Error('not created');
    await store.deleteEntry('k', second.entry.id);
    expect((await store.list('k')).map((e) => e.bytes)).toEqual([3]);
    expect(files.has(`history/k/${second.entry.id}.txt`)).toBe(false);
    expect(changed).toEqual(['k', 'k', 'k']);
  });
});

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  backend.writeFiles({ '/w/a.txt': 'first\n' });
  const app = new App(backend, await backend.bootstrap());
  await app.loadConfig();
  const compared: Array<{ title: string; text: string }> = [];
  const history = registerLocalHistory(app, {
    available: () => true,
    compareToText: async (title, text) => void compared.push({ title, text }),
  });
  const messages = () => app.notifications.items.get().map((n) => n.message);
  return { backend, app, history, compared, messages };
}

describe('local history on documents', () => {
  it('captures saves in the background, skips unchanged saves, and restores as one undo step', async () => {
    const { app, history, compared, messages } = await setup();
    const doc = (await app.docs.open('/w/a.txt'))!;
    const key = await history.keyOf(doc);
    doc.dispatch({ changes: { from: 0, insert: 'A ' } });
    await app.docs.save(doc);
    await app.docs.save(doc);
    await history.whenIdle();
    const entries = await history.store.list(key);
    expect(entries).toHaveLength(1);
    expect(entries[0]!.reason).toBe('save');

    doc.dispatch({ changes: { from: 0, insert: 'more ' } });
    await app.commands.execute('tools.takeSnapshot');
    await app.commands.execute('tools.takeSnapshot');
    expect(messages()).toEqual(['Local snapshot saved.', 'Document matches the latest snapshot.']);

    const saved = (await history.store.list(key)).find((e) => e.reason === 'save')!;
    await history.compare(doc, saved);
    expect(compared).toEqual([{ title: expect.stringMatching(/^Snapshot \(.+\)$/), text: 'A first\n' }]);

    expect(await history.restore(doc, saved)).toBe(true);
    expect(doc.text).toBe('A first\n');
    const { undo } = await import('@codemirror/commands');
    app.docs.runHistory(undo, doc);
    expect(doc.text).toBe('more A first\n');
  });

  it('refuses to restore into a read-only document and warns for a missing snapshot', async () => {
    const { app, history, messages } = await setup();
    const doc = (await app.docs.open('/w/a.txt'))!;
    await app.commands.execute('tools.takeSnapshot');
    const [entry] = await history.store.list(await history.keyOf(doc));
    app.docs.setReadOnly(doc, true);
    expect(await history.restore(doc, entry!)).toBe(false);
    app.docs.setReadOnly(doc, false);
    await history.compare(doc, { ...entry!, id: '1-00000000' });
    expect(messages().slice(1)).toEqual([
      'Cannot restore into a read-only or paged document.',
      'Snapshot content could not be read.',
    ]);
  });

  it('never captures a 2 MB document on save, silently, and warns for a manual snapshot', async () => {
    const { app, history, messages } = await setup();
    const doc = (await app.docs.open('/w/a.txt'))!;
    doc.dispatch({ changes: { from: 0, insert: 'x'.repeat(2_000_000) } });
    await app.docs.save(doc);
    await history.whenIdle();
    expect(await history.store.list(await history.keyOf(doc))).toEqual([]);
    expect(messages()).toEqual([]);
    await app.commands.execute('tools.takeSnapshot');
    expect(messages()).toEqual(['Document exceeds the 1 MiB snapshot size limit.']);
  });

  it('keeps untitled snapshots under the document id, apart from the saved path', async () => {
    const { app, history, backend } = await setup();
    const doc = app.docs.newDocument();
    doc.dispatch({ changes: { from: 0, insert: 'draft' } });
    await app.commands.execute('tools.takeSnapshot');
    const untitledKey = await history.keyOf(doc);
    expect(await history.store.list(untitledKey)).toHaveLength(1);
    await app.docs.saveAs(doc, '/w/draft.txt');
    expect(await backend.stat('/w/draft.txt')).not.toBeNull();
    expect(await history.keyOf(doc)).not.toBe(untitledKey);
  });
});
