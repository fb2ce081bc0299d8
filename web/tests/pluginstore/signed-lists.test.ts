// @vitest-environment node
// Registry lists signed with the real minisign, read by the store over the preview's back end: an
// older signed list replayed at the same address is refused and the newest one stays in use.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../src/base/events';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import type { PluginHostService, PluginSummary } from '../../src/services/points/plugins';
import type { NotificationInput } from '../../src/services/ui/notifications';
import { formatDate } from '../../src/features/pluginstore/format';
import { PluginStore, STATE_FILE } from '../../src/features/pluginstore/store';
import english from '../../src/features/pluginstore/locales/view/en.json';
import { mapStore } from '../support/map-store';
import { entry, indexText } from './fixtures';

const REGISTRY = 'https://registry.example/index.json';
const MIRROR = 'https://mirror.example/index.json';
const START = 1_750_000_000_000;
// Signed a year before the newer list; minisign's own trusted comment has this form.
const OLD_COMMENT = 'timestamp:1700000000\tfile:index.json\thashed';

let folder: string;
let publicKey: string;
let otherKey: string;

function minisign(...args: string[]): void {
  execFileSync('minisign', args, { cwd: folder, stdio: 'pipe' });
}

/** The list and its signature; without a comment, minisign writes its own (with the time now). */
function signed(text: string, comment?: string, secret = 'a.key'): { text: string; signature: string } {
  writeFileSync(join(folder, 'index.json'), text);
  minisign('-S', '-s', secret, '-m', 'index.json', ...(comment === undefined ? [] : ['-t', comment]));
  return { text, signature: readFileSync(join(folder, 'index.json.minisig'), 'utf8') };
}

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'vl-pluginstore-'));
  minisign('-G', '-W', '-p', 'a.pub', '-s', 'a.key');
  minisign('-G', '-W', '-p', 'b.pub', '-s', 'b.key');
  publicKey = readFileSync(join(folder, 'a.pub'), 'utf8');
  otherKey = readFileSync(join(folder, 'b.pub'), 'utf8');
});
afterAll(() => rmSync(folder, { recursive: true, force: true }));

class Host implements Pick<PluginHostService, 'version' | 'list'> {
  readonly version = new Observable(0);
  readonly plugins: PluginSummary[] = [
    {
      id: 'a.one',
      manifest: { id: 'a.one', version: '1.0.0', permissions: {} },
      status: 'inactive',
      builtin: false,
      source: { folder: 'a.one', readText: async () => '' },
    },
  ];
  list = () => this.plugins;
}

const newer = () => signed(indexText([entry('a.one', { version: '1.2.0' })]));
const older = () => signed(indexText([entry('a.one', { version: '1.0.0' })]), OLD_COMMENT);

let backend: MemoryBackend;
let app: App;
let shown: NotificationInput[];
let now: number;
const stores: PluginStore[] = [];

async function open(): Promise<PluginStore> {
  app = new App(backend, { ...(await backend.bootstrap()), version: '1.4.0' });
  app.i18n.addBundle('pluginstore', { en: english });
  app.settings.setMany({
    'plugins.registryUrl': REGISTRY,
    'plugins.registryPublicKey': publicKey,
    'plugins.allowUnsignedRegistry': false,
  });
  vi.spyOn(app.notifications, 'show').mockImplementation((input) => shown.push(input));
  const store = new PluginStore(
    app,
    new Host() as unknown as PluginHostService,
    async () => true,
    () => now,
  );
  stores.push(store);
  return store;
}

function serve(list: { text: string; signature: string }, url = REGISTRY) {
  backend.pluginstoreServe(url, { body: list.text });
  backend.pluginstoreServe(`${url}.minisig`, { body: list.signature });
}

const versions = (store: PluginStore) => store.state.get().entries.map((e) => e.version);

beforeEach(() => {
  backend = new MemoryBackend({ store: mapStore() });
  shown = [];
  now = START;
});
afterEach(() => {
  for (const store of stores.splice(0)) store.dispose();
});

describe('a replayed registry list', () => {
  it('is refused after a newer one, and the newer list stays shown, also after a restart', async () => {
    let store = await open();
    serve(newer());
    await store.refresh();
    expect(store.state.get()).toMatchObject({ status: 'ready', stale: false, signed: true });
    expect(store.updates().map((u) => u.entry.version)).toEqual(['1.2.0']);

    now += 3_600_000;
    serve(older());
    const replayed = {
      key: 'pluginstore:failure.replayed',
      vars: { date: formatDate(START, 'en') },
    };
    await store.refresh({ force: true });
    expect(store.state.get()).toMatchObject({ status: 'ready', stale: true, fetchedAt: START, error: replayed });
    expect(versions(store)).toEqual(['1.2.0']);
    expect(app.t(replayed.key, replayed.vars)).toBe(
      `This plugin list is older than the one read on ${formatDate(START, 'en')}; it may be a replayed copy.`,
    );
    // The update check does not say that all is up to date.
    expect(await store.checkForUpdates({ manual: true })).toBeNull();
    expect(shown.map((n) => [n.kind, n.message, n.detail])).toEqual([
      ['error', 'Could not check for plugin updates', app.t(replayed.key, replayed.vars)],
    ]);

    store.dispose();
    store = await open();
    await store.refresh();
    expect(store.state.get()).toMatchObject({ stale: true, error: replayed });
    expect(versions(store)).toEqual(['1.2.0']);
  });

  it('is read where no newer list was seen: at first, at another address or with another key', async () => {
    const store = await open();
    serve(older());
    await store.refresh();
    expect(store.state.get()).toMatchObject({ status: 'ready', stale: false, error: null });
    serve(newer());
    await store.refresh({ force: true });
    expect(versions(store)).toEqual(['1.2.0']);

    serve(older(), MIRROR);
    app.settings.set('plugins.registryUrl', MIRROR);
    await store.refresh();
    expect(store.state.get()).toMatchObject({ stale: false, error: null });
    expect(versions(store)).toEqual(['1.0.0']);

    app.settings.setMany({ 'plugins.registryUrl': REGISTRY, 'plugins.registryPublicKey': otherKey });
    serve(signed(indexText([entry('a.one')]), OLD_COMMENT, 'b.key'));
    await store.refresh();
    expect(store.state.get()).toMatchObject({ stale: false, error: null });
  });

  it('is not judged when the list carries no time, or when it is not signed', async () => {
    const store = await open();
    serve(newer());
    await store.refresh();
    serve(signed(indexText([entry('a.one', { version: '1.0.0' })]), 'a list without a time'));
    await store.refresh({ force: true });
    expect(store.state.get()).toMatchObject({ stale: false, error: null });
    expect(versions(store)).toEqual(['1.0.0']);

    // An older list whose signature is damaged is read unsigned, where unsigned lists are allowed.
    app.settings.set('plugins.allowUnsignedRegistry', true);
    const old = older();
    serve({ text: old.text, signature: old.signature.replace(/^trusted comment: .*$/m, 'trusted comment: x') });
    await store.refresh({ force: true });
    expect(store.state.get()).toMatchObject({ stale: false, signed: false, error: null });
  });

  it('keeps the newest time per address and key in the state file', async () => {
    const store = await open();
    serve(newer());
    await store.refresh();
    const state = JSON.parse((await backend.configRead(STATE_FILE))!) as { freshness: unknown };
    const key = publicKey.trim().split('\n').at(-1)!.trim();
    expect(state.freshness).toEqual([{ url: REGISTRY, key, timestamp: expect.any(Number) as number, readAt: START }]);
    const [mark] = state.freshness as Array<{ timestamp: number }>;
    expect(Math.abs(mark!.timestamp - Date.now() / 1000)).toBeLessThan(3600);
  });
});

describe('a registry list that is not UTF-8', () => {
  it('is reported as a plugin list that cannot be read, not as a package', async () => {
    const store = await open();
    app.settings.set('plugins.allowUnsignedRegistry', true);
    backend.pluginstoreServe(REGISTRY, { body: Uint8Array.from([0x7b, 0xff, 0xfe, 0x7d]) });
    await store.refresh();
    const { error } = store.state.get();
    expect(app.t(error!.key, error!.vars)).toBe('The plugin list cannot be read. (index.json is not UTF-8 text)');
  });
});
