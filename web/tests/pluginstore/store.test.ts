// The store's registry list over the preview's back end: refreshing, the saved copy, the lists
// sorted against the installed plugins and the update checks.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../src/base/events';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import type { PluginHostService, PluginSummary } from '../../src/services/points/plugins';
import type { NotificationInput } from '../../src/services/ui/notifications';
import { compatibility } from '../../src/features/pluginstore/compatibility';
import { PluginStore, STATE_FILE } from '../../src/features/pluginstore/store';
import english from '../../src/features/pluginstore/locales/view/en.json';
import { mapStore } from '../support/map-store';
import { entry, indexText } from './fixtures';

const REGISTRY = 'https://registry.example/index.json';
const START = 1_750_000_000_000;
const DAY = 86_400_000;
const KEY = `untrusted comment: minisign public key\n${btoa(`Ed${'\u0007'.repeat(40)}`)}`;

interface Installed {
  id: string;
  version?: string;
  permissions?: Record<string, unknown>;
  builtin?: boolean;
  /** The text of its plugin.json when the host refused it. */
  refused?: Record<string, unknown>;
  files?: Record<string, string>;
}

function summary({
  id,
  version = '1.0.0',
  permissions,
  builtin = false,
  refused,
  files = {},
}: Installed): PluginSummary {
  const texts: Record<string, string> = { ...files };
  if (refused) texts['plugin.json'] = `\uFEFF${JSON.stringify(refused)}`;
  return {
    id,
    // A second plugin with a taken id is "<id>@2" with its manifest's own id.
    manifest: refused ? null : { id: id.split('@', 1)[0]!, version, permissions },
    status: refused ? 'error' : 'inactive',
    builtin,
    source: {
      folder: id,
      readText: async (path) => {
        if (!Object.hasOwn(texts, path)) throw new Error(`no ${path}`);
        return texts[path]!.replace(/^\uFEFF/, '');
      },
    },
  };
}

class FakeHost implements Pick<PluginHostService, 'version' | 'list'> {
  readonly version = new Observable(0);
  plugins: PluginSummary[] = [];

  set(installed: Installed[]): void {
    this.plugins = installed.map(summary);
    this.version.update((n) => n + 1);
  }

  list(): readonly PluginSummary[] {
    return this.plugins;
  }
}

let backend: MemoryBackend;
let app: App;
let host: FakeHost;
let store: PluginStore;
let now: number;
let shown: NotificationInput[];

async function createStore(version = '1.4.0') {
  backend = new MemoryBackend({ store: mapStore() });
  app = new App(backend, { ...(await backend.bootstrap()), version });
  app.i18n.addBundle('pluginstore', { en: english });
  app.settings.setMany({
    'plugins.registryUrl': ` ${REGISTRY} `,
    'plugins.registryPublicKey': '',
    'plugins.allowUnsignedRegistry': true,
    'plugins.checkUpdates': true,
  });
  shown = [];
  vi.spyOn(app.notifications, 'show').mockImplementation((input) => shown.push(input));
  host = new FakeHost();
  now = START;
  store = new PluginStore(
    app,
    host as unknown as PluginHostService,
    async () => true,
    () => now,
  );
}

const serveIndex = (plugins: unknown[], url = REGISTRY) => backend.pluginstoreServe(url, { body: indexText(plugins) });
const reads = () => backend.pluginstoreRequests.filter((url) => !url.endsWith('.minisig')).length;
const ids = (list: Array<{ id: string }>) => list.map((item) => item.id);
const savedState = async () => JSON.parse((await backend.configRead(STATE_FILE)) ?? 'null') as Record<string, unknown>;

beforeEach(() => createStore());
afterEach(() => store.dispose());

describe('refreshing the registry list', () => {
  it('reads once, joins a running read and reads again when forced, after 10 minutes or for a new address', async () => {
    serveIndex([entry('a.one')]);
    const first = store.refresh();
    expect(store.refresh()).toBe(first);
    expect(store.state.get()).toMatchObject({ status: 'loading', url: REGISTRY });
    await first;
    expect(reads()).toBe(1);
    expect(store.state.get()).toMatchObject({
      status: 'ready',
      stale: false,
      signed: false,
      error: null,
      fetchedAt: START,
      problems: [],
    });
    expect(store.state.get().warning).toMatch(/^signature: index\.json\.minisig could not be downloaded/);
    expect(ids([...store.state.get().entries])).toEqual(['a.one']);

    now += 599_999;
    await store.refresh();
    expect(reads()).toBe(1);
    await store.refresh({ force: true });
    expect(reads()).toBe(2);
    now += 600_000;
    await store.refresh();
    expect(reads()).toBe(3);

    const other = 'https://other.example/index.json';
    serveIndex([entry('b.two')], other);
    app.settings.set('plugins.registryUrl', other);
    await store.refresh();
    expect(reads()).toBe(4);
    expect(store.state.get().url).toBe(other);
    expect(ids([...store.state.get().entries])).toEqual(['b.two']);
  });

  it('reads again when the clock was set back since the last read', async () => {
    serveIndex([]);
    await store.refresh();
    now -= 1;
    await store.refresh();
    expect(reads()).toBe(2);
  });

  it('lets a running read go when disposed, and nothing of it lands', async () => {
    let signal: AbortSignal | undefined;
    backend.pluginRegistryFetch = (_request, options = {}) => {
      signal = options.signal;
      return new Promise((_resolve, reject) =>
        signal!.addEventListener('abort', () => reject(new Error('download: the download was cancelled'))),
      );
    };
    const running = store.refresh();
    await vi.waitFor(() => expect(signal).toBeDefined());
    store.dispose();
    await running;
    expect(signal!.aborted).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(store.state.get().status).toBe('loading');
  });

  it('saves the list it read, merged into the state file', async () => {
    await backend.configWrite(STATE_FILE, JSON.stringify({ version: 7, lastCheck: 12, extra: true }));
    serveIndex([entry('a.one')]);
    await store.refresh();
    const text = await backend.configRead(STATE_FILE);
    expect(text!.endsWith('}\n')).toBe(true);
    expect(JSON.parse(text!)).toEqual({
      version: 1,
      lastCheck: 12,
      extra: true,
      index: {
        url: REGISTRY,
        key: '',
        text: indexText([entry('a.one')]),
        signed: false,
        warning: expect.stringMatching(/^signature: /),
        fetchedAt: START,
      },
    });
  });

  it('shows the saved list as stale with the failure when the registry cannot be reached', async () => {
    serveIndex([entry('a.one')]);
    await store.refresh();
    backend.pluginstoreServe(REGISTRY, null);
    now += DAY;
    await store.refresh();
    expect(store.state.get()).toMatchObject({
      status: 'ready',
      stale: true,
      fetchedAt: START,
      error: {
        key: 'pluginstore:failure.download',
        vars: { detail: 'could not resolve the host (Could not resolve host: registry.example)' },
      },
    });
    expect(ids([...store.state.get().entries])).toEqual(['a.one']);
    // The saved copy is not read over the network again.
    expect(reads()).toBe(2);
  });

  it.each<[string, Record<string, unknown>]>([
    ['another key', { 'plugins.registryPublicKey': KEY }],
    ['unsigned lists no longer allowed', { 'plugins.allowUnsignedRegistry': false, 'plugins.registryPublicKey': '' }],
  ])('does not show a saved list read with %s', async (_, settings) => {
    serveIndex([entry('a.one')]);
    await store.refresh();
    backend.pluginstoreServe(REGISTRY, null);
    app.settings.setMany(settings);
    await store.refresh({ force: true });
    expect(store.state.get()).toMatchObject({ status: 'error', entries: [], stale: false });
  });

  it.each<[string, Record<string, unknown>, unknown]>([
    [
      'an address that is not http(s)',
      { 'plugins.registryUrl': 'ftp://x.example/index.json' },
      {
        key: 'pluginstore:failure.badUrl',
        vars: { url: 'ftp://x.example/index.json' },
      },
    ],
    [
      'an http:// address while unsigned lists are not allowed',
      {
        'plugins.registryUrl': 'http://x.example/index.json',
        'plugins.registryPublicKey': KEY,
        'plugins.allowUnsignedRegistry': false,
      },
      {
        key: 'pluginstore:failure.insecureUrl',
        vars: { url: 'http://x.example/index.json' },
      },
    ],
    [
      'no key while unsigned lists are not allowed',
      { 'plugins.allowUnsignedRegistry': false },
      {
        key: 'pluginstore:failure.noKey',
        vars: {},
      },
    ],
  ])('refuses %s without asking the network', async (_, settings, error) => {
    app.settings.setMany(settings);
    await store.refresh();
    expect(store.state.get()).toMatchObject({ status: 'error', error });
    expect(backend.pluginstoreRequests).toEqual([]);
  });

  it('reports an index it cannot read', async () => {
    backend.pluginstoreServe(REGISTRY, { body: indexText([], 2) });
    await store.refresh();
    expect(store.state.get().error).toEqual({
      key: 'pluginstore:failure.index',
      vars: { detail: 'index.json has schema 2; this editor reads schema 1' },
    });
  });

  it('lets only the newest refresh land, and aborts the read it replaces', async () => {
    const replies: Array<{ signal: AbortSignal; answer: (text: string) => void }> = [];
    backend.pluginRegistryFetch = (_request, options = {}) =>
      new Promise((resolve) => {
        replies.push({
          signal: options.signal!,
          answer: (text) => resolve({ text, signed: true, warning: null, trustedComment: '' }),
        });
      });
    const first = store.refresh();
    await vi.waitFor(() => expect(replies).toHaveLength(1));
    const second = store.refresh({ force: true });
    expect(second).toBe(first);
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    expect(replies[0]!.signal.aborted).toBe(true);
    replies[1]!.answer(indexText([entry('new.list')]));
    await second;
    replies[0]!.answer(indexText([entry('old.list')]));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(ids([...store.state.get().entries])).toEqual(['new.list']);
  });
});

describe('compatibility', () => {
  it.each<[string, { apiVersion: number; vantorel: string }, string, unknown]>([
    ['the current API and a matching range', { apiVersion: 1, vantorel: '>=1.0.0' }, '1.4.0', null],
    [
      'API version 2',
      { apiVersion: 2, vantorel: 'not a range' },
      '1.4.0',
      {
        reason: 'apiVersion',
        vars: { required: 2, supported: 1 },
      },
    ],
    [
      'a bad range',
      { apiVersion: 1, vantorel: '>=1 <<2' },
      '1.4.0',
      { reason: 'badRange', vars: { range: '>=1 <<2' } },
    ],
    [
      '^2 with editor 1.4.0',
      { apiVersion: 1, vantorel: '^2' },
      '1.4.0',
      {
        reason: 'engine',
        vars: { range: '^2', version: '1.4.0' },
      },
    ],
    ['an editor version that does not parse', { apiVersion: 1, vantorel: '^2' }, 'dev', null],
  ])('%s', (_, { apiVersion, vantorel }, editor, expected) => {
    expect(compatibility({ apiVersion, engines: { vantorel } }, editor)).toEqual(expected);
  });
});

describe('the lists', () => {
  const refused = {
    id: 'old.broken',
    version: '0.9.0',
    name: '%title%',
    publisher: 'Old',
    engines: { vantorel: '^3' },
    apiVersion: 1,
    contributes: { locales: { en: 'l/en.json', de: 'l/de.json', xx: 'l/missing.json' } },
  };

  beforeEach(async () => {
    serveIndex([
      entry('new.one', { name: 'Zeta' }),
      entry('new.two', { name: 'alpha' }),
      entry('has.update', { version: '2.0.0', permissions: { network: ['*.acme.example', 'api.other.example'] } }),
      entry('same.version'),
      entry('api.two', { apiVersion: 2, name: 'Beta' }),
      entry('needs.two', { engines: { vantorel: '^2' }, name: 'gamma' }),
      entry('second.copy'),
      entry('old.broken', { version: '5.0.0', engines: { vantorel: '^3' } }),
      entry('incompatible.update', { version: '9.0.0', engines: { vantorel: '^2' }, name: 'Delta' }),
    ]);
    host.set([
      { id: 'has.update', version: '1.0.0', permissions: { network: ['*.acme.example'] } },
      { id: 'same.version' },
      { id: 'second.copy@2' },
      { id: 'incompatible.update', version: '1.0.0' },
      { id: 'vl.builtin', builtin: true },
      { id: 'old.broken', refused, files: { 'l/en.json': '{"title":" Broken Old "}', 'l/de.json': '{' } },
    ]);
    // A refused plugin whose plugin.json cannot be read is left out.
    host.plugins.push({ ...summary({ id: 'unreadable' }), manifest: null, status: 'error' });
    await store.refresh();
    await vi.waitFor(() => expect(ids(store.installed())).toContain('old.broken'));
  });

  it('offers what is not installed and can run, by name', () => {
    expect(ids(store.available())).toEqual(['new.two', 'new.one']);
    expect(store.isPresent('second.copy')).toBe(true);
    expect(store.isPresent('unreadable')).toBe(true);
    expect(store.isPresent('second')).toBe(false);
  });

  it('lists the installed plugins, refused ones last', () => {
    expect(store.installed()).toEqual([
      { id: 'has.update', version: '1.0.0', permissions: { network: ['*.acme.example'] } },
      { id: 'same.version', version: '1.0.0', permissions: {} },
      { id: 'incompatible.update', version: '1.0.0', permissions: {} },
      { id: 'old.broken', version: '0.9.0', permissions: {} },
    ]);
  });

  it('offers updates of compatible newer versions with the permissions they add', () => {
    expect(store.updates()).toEqual([
      {
        entry: store.entry('has.update'),
        installed: { id: 'has.update', version: '1.0.0', permissions: { network: ['*.acme.example'] } },
        changes: [{ permission: 'network', hosts: ['api.other.example'] }],
      },
    ]);
  });

  it('lists what cannot run with the reason, the refused plugin by its translated name', () => {
    expect(store.incompatible()).toEqual([
      {
        id: 'api.two',
        name: 'Beta',
        version: '1.0.0',
        publisher: 'Acme',
        reason: expect.objectContaining({ reason: 'apiVersion' }),
        installed: false,
      },
      {
        id: 'old.broken',
        name: 'Broken Old',
        version: '0.9.0',
        publisher: 'Old',
        reason: { reason: 'engine', vars: { range: '^3', version: '1.4.0' } },
        installed: true,
      },
      {
        id: 'incompatible.update',
        name: 'Delta',
        version: '9.0.0',
        publisher: 'Acme',
        reason: expect.objectContaining({ reason: 'engine' }),
        installed: false,
      },
      {
        id: 'needs.two',
        name: 'gamma',
        version: '1.0.0',
        publisher: 'Acme',
        reason: expect.objectContaining({ reason: 'engine' }),
        installed: false,
      },
    ]);
  });

  it('scans the refused plugins again after the host changed', async () => {
    const before = store.version.get();
    host.set([]);
    expect(store.version.get()).toBeGreaterThan(before);
    await vi.waitFor(() => expect(ids(store.installed())).toEqual([]));
    expect(ids(store.available())).toContain('has.update');
  });

  it.each<[string, Record<string, string>, string]>([
    ['a plain name', {}, 'Plain'],
    ['a key with a German table only', { de: '{"n":{"k":"Werkzeug"}}' }, 'Werkzeug'],
    ['a key without translation', { en: '{"other":"x"}', fr: 'not json' }, 'pkg.id'],
    ['a key translated as blanks', { en: '{"n":{"k":"  "}}' }, 'pkg.id'],
  ])('names a package with %s', (_, locales, expected) => {
    const name = Object.keys(locales).length === 0 ? 'Plain' : '%n.k%';
    expect(store.packageName({ id: 'pkg.id', name }, locales)).toBe(expected);
  });
});

describe('the update check', () => {
  const messages = () => shown.map((n) => [n.kind, n.message, n.detail ?? null]);

  it.each<[string, number, boolean, unknown[]]>([
    ['one update', 1, false, [['info', '1 plugin update available', null]]],
    ['two updates', 2, true, [['info', '2 plugin updates available', null]]],
    ['no update, asked for', 0, true, [['success', 'All plugins are up to date', null]]],
    ['no update at start-up', 0, false, []],
  ])('with %s', async (_, count, manual, expected) => {
    const installed = ['u.one', 'u.two'].slice(0, count).map((id) => ({ id }));
    host.set([...installed, { id: 'u.current', version: '2.0.0' }]);
    serveIndex([
      ...installed.map(({ id }) => entry(id, { version: '2.0.0' })),
      entry('u.current', { version: '2.0.0' }),
    ]);
    await store.refresh();
    expect(await store.checkForUpdates({ manual })).toBe(count);
    expect(reads()).toBe(2);
    expect(messages()).toEqual(expected);
    expect((await savedState()).lastCheck).toBe(START);
    if (count > 0) {
      const ran = vi.spyOn(app.commands, 'execute').mockResolvedValue(undefined);
      expect(shown[0]).toMatchObject({ timeout: 15_000, actions: [{ label: 'Show' }] });
      shown[0]!.actions![0]!.run();
      expect(ran).toHaveBeenCalledWith('plugins.admin', { tab: 'updates' });
    }
  });

  it('tells a manual check why the list could not be read, and only that one', async () => {
    expect(await store.checkForUpdates({ manual: false })).toBeNull();
    expect(messages()).toEqual([]);
    expect(await store.checkForUpdates({ manual: true })).toBeNull();
    expect(messages()).toEqual([
      [
        'error',
        'Could not check for plugin updates',
        'The download failed. (could not resolve the host (Could not resolve host: registry.example))',
      ],
    ]);
    expect(await backend.configRead(STATE_FILE)).toBeNull();
  });

  it('at start-up runs at most once in 24 hours', async () => {
    serveIndex([]);
    const startup = async (at: number) => {
      now = at;
      await store.startupCheck(at);
    };
    await startup(START);
    expect(reads()).toBe(1);
    expect((await savedState()).lastCheck).toBe(START);
    await startup(START + DAY - 1);
    expect(reads()).toBe(1);
    await startup(START + DAY);
    expect(reads()).toBe(2);
    // A last check in the future (the clock was set back) does not hold the check back.
    await startup(START);
    expect(reads()).toBe(3);
  });

  it('at start-up saves the time first and only logs a failure', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(store, 'checkForUpdates').mockRejectedValue(new Error('boom'));
    await store.startupCheck(START);
    expect((await savedState()).lastCheck).toBe(START);
    expect(warn).toHaveBeenCalledWith('[vantorel] plugin update check failed', expect.any(Error));
    expect(shown).toEqual([]);
  });

  it.each<[string, Record<string, unknown>]>([
    [
      'with the placeholder key',
      {
        'plugins.allowUnsignedRegistry': false,
        'plugins.registryPublicKey': 'REPLACE_WITH_THE_REGISTRY_MINISIGN_PUBLIC_KEY',
      },
    ],
    ['when switched off', { 'plugins.checkUpdates': false }],
  ])('at start-up does nothing %s', async (_, settings) => {
    serveIndex([]);
    app.settings.setMany(settings);
    await store.startupCheck(START);
    expect(backend.pluginstoreRequests).toEqual([]);
    expect(await backend.configRead(STATE_FILE)).toBeNull();
  });

  it('at start-up runs with a valid key while unsigned lists are not allowed', async () => {
    app.settings.setMany({ 'plugins.allowUnsignedRegistry': false, 'plugins.registryPublicKey': KEY });
    serveIndex([]);
    await store.startupCheck(START);
    expect(reads()).toBe(1);
  });
});
