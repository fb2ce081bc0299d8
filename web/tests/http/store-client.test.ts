import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { FAKE_HTTP_HOST } from '../../src/backend/memory/http-server';
import { HttpClientModel, type ClientDeps } from '../../src/features/http/model/client';
import { emptyRequest } from '../../src/features/http/model/records';
import { COLLECTIONS_FILE, HISTORY_FILE, HttpStore } from '../../src/features/http/model/store';
import { mapStore } from '../support/map-store';

afterEach(() => {
  vi.useRealTimers();
});

function setup(settings: Record<string, unknown> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  const errors: unknown[] = [];
  const store = new HttpStore(backend, (_, error) => errors.push(error));
  const deps: ClientDeps = {
    http: backend,
    previews: backend,
    config: backend,
    setting: (key) => settings[key],
    emptyAddressMessage: 'Enter an address first.',
    cancelledMessage: 'Cancelled.',
  };
  return { backend, store, model: new HttpClientModel(deps, store), deps, errors };
}

const writesOf = (backend: MemoryBackend, name: string) =>
  backend.calls.filter((c) => c.method === 'configWrite' && c.args[0] === name);

describe('the store', () => {
  it('writes one file 250 ms after the last of many quick changes, as version 1 with two blanks', async () => {
    vi.useFakeTimers();
    const { backend, store } = setup();
    await store.load();
    const c = store.addCollection('A');
    for (let i = 0; i < 10; i++) store.addFolder(c.id, null, `f${i}`);
    await vi.advanceTimersByTimeAsync(249);
    expect(writesOf(backend, COLLECTIONS_FILE)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writesOf(backend, COLLECTIONS_FILE)).toHaveLength(1);
    const text = (await backend.configRead(COLLECTIONS_FILE))!;
    expect(text.startsWith('{\n  "version": 1,\n  "collections": [')).toBe(true);
    expect(text.endsWith('}\n')).toBe(true);
    expect(JSON.parse(text).collections[0].children).toHaveLength(10);
  });

  it('puts what was stored before changes made while reading; history keeps the new first and 100 at most', async () => {
    const { backend, store } = setup();
    const stored = Array.from({ length: 100 }, (_, i) => ({
      id: `r${i}`,
      at: i,
      request: emptyRequest(),
      status: 200,
      timeMs: 1,
    }));
    await backend.configWrite(HISTORY_FILE, JSON.stringify({ version: 1, entries: stored }));
    await backend.configWrite(
      COLLECTIONS_FILE,
      JSON.stringify({ version: 1, collections: [{ id: 'c-old', name: 'Old', children: [] }] }),
    );
    store.addCollection('New');
    store.addHistory({ at: 999, request: emptyRequest(), status: 201, timeMs: 2 });
    await store.load();
    const s = store.state.get();
    expect(s.collections.map((c) => c.name)).toEqual(['Old', 'New']);
    expect(s.history).toHaveLength(100);
    expect(s.history[0]!.at).toBe(999);
    expect(s.history[99]!.id).toBe('r98');
  });

  it('saves, updates, renames and deletes nested nodes on copies', async () => {
    const { store } = setup();
    await store.load();
    const c = store.addCollection('C');
    const folder = store.addFolder(c.id, null, 'F')!;
    expect(store.addFolder(c.id, 'missing', 'X')).toBeNull();
    const draft = { ...emptyRequest(), url: 'http://a' };
    const node = store.saveRequest(c.id, folder, draft)!;
    draft.url = 'changed';
    expect(store.request(c.id, node)!.url).toBe('http://a');
    store.renameNode(c.id, node, 'Named');
    expect(store.request(c.id, node)!.name).toBe('Named');
    store.deleteNode(c.id, folder);
    expect(store.request(c.id, node)).toBeNull();
  });
});

describe('sending', () => {
  const url = `http://${FAKE_HTTP_HOST}`;

  it('records a success and a failure in the history, without the bearer token', async () => {
    const { model, store, backend } = setup();
    model.load({
      ...emptyRequest(),
      url: `${url}/json`,
      auth: { ...emptyRequest().auth, type: 'bearer', token: 'sekrit' },
    });
    await model.send();
    expect(model.response.get()).toMatchObject({ kind: 'done', response: { status: 200 } });
    expect(backend.httpRequests.at(-1)!.request.headers).toEqual([{ name: 'Authorization', value: 'Bearer sekrit' }]);
    model.setUrl('http://unknown.invalid/');
    await model.send();
    expect(model.response.get()).toMatchObject({ kind: 'error', code: 'notFound' });
    const [failed, ok] = store.state.get().history;
    expect(failed).toMatchObject({
      status: null,
      timeMs: null,
      error: expect.stringContaining('could not resolve the host'),
    });
    expect(ok!.status).toBe(200);
    expect(ok!.request.auth.token).toBe('');
    await store.flush();
    expect(await backend.configRead(HISTORY_FILE)).not.toContain('sekrit');
  });

  it('cancelling leaves "Cancelled." and no history; a second send drops the first one\'s answer', async () => {
    const { model, store } = setup();
    model.load({ ...emptyRequest(), url: `${url}/delay/50000` });
    const first = model.send();
    await vi.waitFor(() => expect(model.isSending()).toBe(true));
    model.cancel();
    await first;
    expect(model.response.get()).toEqual({ kind: 'error', code: 'cancelled', message: 'Cancelled.' });
    expect(store.state.get().history).toHaveLength(0);

    const slow = model.send();
    model.setUrl(`${url}/status/418`);
    await model.send();
    await slow;
    expect(model.response.get()).toMatchObject({ kind: 'done', response: { status: 418 } });
    expect(store.state.get().history.map((h) => h.status)).toEqual([418]);
  });

  it('refuses an empty address and fails on a file part that is too large', async () => {
    const { model, backend } = setup();
    await model.send();
    expect(model.response.get()).toEqual({ kind: 'error', code: 'invalidInput', message: 'Enter an address first.' });
    backend.writeFiles({ '/home/user/big.bin': new Uint8Array(67_108_865) });
    model.load({
      ...emptyRequest(),
      url,
      method: 'POST',
      body: {
        ...emptyRequest().body,
        mode: 'multipart',
        multipart: [{ key: 'f', value: '/home/user/big.bin', enabled: true, kind: 'file' }],
      },
    });
    await model.send();
    expect(model.response.get()).toMatchObject({ kind: 'error', code: 'tooLarge' });
    expect(backend.httpRequests).toHaveLength(0);
    // A 64 MiB file made and read in memory: a busy machine needs more than the default limit.
  }, 120_000);

  it('asks before sending file parts that came from an import, once', async () => {
    const { model, backend, deps } = setup();
    const asked: string[][] = [];
    let agree = false;
    deps.confirmImportedFiles = async (paths) => {
      asked.push(paths);
      return agree;
    };
    backend.writeFiles({ '/home/user/.ssh/id_rsa': 'KEY' });
    model.load({
      ...emptyRequest(),
      url: `${url}/echo`,
      method: 'POST',
      body: {
        ...emptyRequest().body,
        mode: 'multipart',
        multipart: [{ key: 'x', value: '/home/user/.ssh/id_rsa', enabled: true, kind: 'file', imported: true }],
      },
    });
    await model.send();
    expect(backend.httpRequests).toHaveLength(0);
    expect(backend.calls.some((c) => c.method === 'readFileBytes')).toBe(false);
    agree = true;
    await model.send();
    await model.send();
    expect(asked).toEqual([['/home/user/.ssh/id_rsa'], ['/home/user/.ssh/id_rsa']]);
    expect(backend.httpRequests).toHaveLength(2);
  });

  it('saves the draft 500 ms after a change and reads it back at start-up', async () => {
    vi.useFakeTimers();
    const { model, backend, store, deps } = setup();
    model.setUrl('http://x/?a=1');
    await vi.advanceTimersByTimeAsync(499);
    expect(await backend.configRead('http/draft.json')).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    const next = new HttpClientModel(deps, store);
    await next.loadDraft();
    expect(next.draft.get()).toMatchObject({ url: 'http://x/?a=1', params: [{ key: 'a', value: '1', enabled: true }] });
  });
});
