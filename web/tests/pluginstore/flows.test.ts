// Installs, updates and cancels through the preview's back end: packages zipped by the test and
// served by its fake HTTP server, a host that reads what the back end committed.
import { createHash } from 'node:crypto';
import { zipSync } from 'fflate';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../src/base/events';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import type { PluginHostService, PluginSummary } from '../../src/services/points/plugins';
import type { NotificationInput } from '../../src/services/ui/notifications';
import type { ConsentRequest } from '../../src/features/pluginstore/consent';
import { PluginStore } from '../../src/features/pluginstore/store';
import english from '../../src/features/pluginstore/locales/view/en.json';
import { mapStore } from '../support/map-store';
import { entry, indexText } from './fixtures';

const REGISTRY = 'https://registry.example/index.json';
const utf8 = new TextEncoder();

class ConfigHost implements PluginHostService {
  readonly version = new Observable(0);
  builtin: string[] = [];
  records: PluginSummary[] = [];
  own: string[] = [];

  constructor(private readonly backend: MemoryBackend) {}

  list = () => this.records;
  displayName = (plugin: PluginSummary) => `Shown ${plugin.id}`;
  reload = async () => undefined;
  whenLoaded = async () => {
    this.records = this.builtin.map((id) => this.summary(id, '1.0.0', true));
  };
  summary(id: string, version: string, builtin = false, permissions = {}): PluginSummary {
    return {
      id,
      manifest: { id, version, permissions },
      status: 'inactive',
      builtin,
      source: { folder: id, readText: async () => '' },
    };
  }
  loadInstalled = async (folder: string) => {
    const text = await this.backend.configRead(`plugins/${folder}/plugin.json`);
    this.records = this.records.filter((plugin) => plugin.id !== folder);
    if (text === null) return null;
    const manifest = JSON.parse(text) as { version: string; permissions?: object };
    const record = this.summary(folder, manifest.version, false, manifest.permissions);
    this.records.push(record);
    this.version.update((n) => n + 1);
    return record;
  };
  uninstall: (id: string) => Promise<void> = async () => undefined;
  setEnabled = async () => undefined;
  markOwnChange = (folder: string) => void this.own.push(folder);
  changedByApp = () => false;
}

let backend: MemoryBackend;
let app: App;
let host: ConfigHost;
let store: PluginStore;
let shown: NotificationInput[];
let asked: ConsentRequest[];
let answer: boolean;

const manifest = (version: string, permissions: object = {}) => ({
  id: 'acme.tools',
  name: 'Acme Tools',
  version,
  publisher: 'Acme',
  description: 'Tools',
  engines: { vantorel: '>=0.1.0' },
  apiVersion: 1,
  permissions,
});

/** Serves a package and lists it; the listing's version and permissions may differ from the package's. */
function publish(version: string, permissions: object = {}, listed: { version?: string; permissions?: object } = {}) {
  const bytes = zipSync({ 'plugin.json': utf8.encode(JSON.stringify(manifest(version, permissions))) });
  const url = `https://registry.example/acme.tools-${version}.zip`;
  backend.pluginstoreServe(url, { body: bytes });
  backend.pluginstoreServe(REGISTRY, {
    body: indexText([
      entry('acme.tools', {
        name: 'Acme Tools',
        version: listed.version ?? version,
        permissions: listed.permissions ?? permissions,
        download: url,
        sha256: createHash('sha256').update(bytes).digest('hex'),
        size: 2_000_000,
      }),
    ]),
  });
  return url;
}

const messages = () => shown.map((n) => [n.kind, n.message, n.detail ?? null]);
const installedVersion = async () => {
  const text = await backend.configRead('plugins/acme.tools/plugin.json');
  return text === null ? null : (JSON.parse(text) as { version: string }).version;
};

beforeEach(async () => {
  backend = new MemoryBackend({ store: mapStore() });
  app = new App(backend, { ...(await backend.bootstrap()), version: '1.4.0' });
  app.i18n.addBundle('pluginstore', { en: english });
  app.settings.setMany({
    'plugins.registryUrl': REGISTRY,
    'plugins.registryPublicKey': '',
    'plugins.allowUnsignedRegistry': true,
  });
  shown = [];
  asked = [];
  answer = true;
  vi.spyOn(app.notifications, 'show').mockImplementation((input) => shown.push(input));
  host = new ConfigHost(backend);
  store = new PluginStore(app, host, async (request) => {
    asked.push(request);
    return answer;
  });
});
afterEach(() => store.dispose());

describe('installing from the registry', () => {
  it('asks with what the list gives, installs and reports the version', async () => {
    publish('1.2.0', { network: ['api.acme.example'] });
    expect(await store.install('acme.tools')).toBe(true);
    expect(asked).toEqual([
      expect.objectContaining({
        mode: 'install',
        name: 'Acme Tools',
        version: '1.2.0',
        requests: [{ permission: 'network', hosts: ['api.acme.example'] }],
        previousVersion: null,
        fromFile: false,
      }),
    ]);
    expect(await installedVersion()).toBe('1.2.0');
    expect(messages()).toEqual([['success', 'Shown acme.tools 1.2.0 was installed', null]]);
    expect(store.isBusy('acme.tools')).toBe(false);
  });

  it.each<[string, () => void, string]>([
    [
      'another version than listed',
      () => publish('1.3.0', {}, { version: '1.2.0' }),
      'The package holds version 1.3.0, but the plugin list gives 1.2.0.',
    ],
    [
      'a network host the list does not give',
      () => publish('1.2.0', { network: ['evil.example'] }, { permissions: {} }),
      'The package asks for more permissions than the plugin list gives, so it was not installed.',
    ],
  ])('refuses a package with %s and commits nothing', async (_, serve, text) => {
    serve();
    expect(await store.install('acme.tools')).toBe(false);
    expect(messages()).toEqual([['error', 'Acme Tools could not be installed', text]]);
    expect(await installedVersion()).toBeNull();
    expect(await backend.configList('plugins')).toEqual([]);
  });

  it('downloads nothing and says nothing when the user declines', async () => {
    const url = publish('1.2.0');
    answer = false;
    expect(await store.install('acme.tools')).toBe(false);
    expect(backend.pluginstoreRequests).not.toContain(url);
    expect(messages()).toEqual([]);
    expect(store.isBusy('acme.tools')).toBe(false);
  });

  it('cancels a running download without a message, showing its share meanwhile', async () => {
    const url = publish('1.2.0');
    backend.pluginstoreHold(url, true);
    const running = store.install('acme.tools');
    await vi.waitFor(() => expect(store.downloads.get('acme.tools')).toBeDefined());
    expect(await store.install('acme.tools')).toBe(false);
    expect(store.canCancel('acme.tools')).toBe(true);
    expect(store.cancel('acme.tools')).toBe(true);
    expect(await running).toBe(false);
    expect(messages()).toEqual([]);
    expect(await installedVersion()).toBeNull();
    expect([store.isBusy('acme.tools'), store.canCancel('acme.tools'), store.downloads.size]).toEqual([
      false,
      false,
      0,
    ]);
  });
});

describe('updating', () => {
  beforeEach(async () => {
    publish('1.0.0', { 'fs.read': { scope: 'workspace' }, 'clipboard.read': true });
    expect(await store.install('acme.tools')).toBe(true);
    asked = [];
    shown = [];
  });

  it('asks nothing when the new version asks for nothing new', async () => {
    publish('1.1.0', { 'fs.read': { scope: 'workspace' } });
    await store.refresh({ force: true });
    expect(await store.update('acme.tools')).toBe(true);
    expect(asked).toEqual([]);
    expect(messages()).toEqual([['success', 'Shown acme.tools was updated to 1.1.0 (from 1.0.0)', null]]);
  });

  it('asks again for a wider file scope, listing only that request', async () => {
    publish('1.1.0', { 'fs.read': { scope: 'any' }, 'clipboard.read': true });
    await store.refresh({ force: true });
    expect(await store.install('acme.tools')).toBe(true);
    expect(asked).toEqual([
      expect.objectContaining({
        mode: 'update',
        requests: [{ permission: 'fs.read', scope: 'any' }],
        previousVersion: '1.0.0',
      }),
    ]);
    expect(await installedVersion()).toBe('1.1.0');
  });
});

describe('installing from a file', () => {
  it("refuses a package with a built-in plugin's id before asking", async () => {
    host.builtin = ['acme.tools'];
    const bytes = zipSync({ 'plugin.json': utf8.encode(JSON.stringify(manifest('1.0.0'))) });
    backend.writeFiles({ '/home/user/acme.vlp': bytes });
    expect(await store.installFromFile('/home/user/acme.vlp')).toBe(false);
    expect(asked).toEqual([]);
    expect(messages()).toEqual([
      ['error', 'acme.vlp could not be installed', 'A built-in plugin already has the id “acme.tools”.'],
    ]);
    expect(await installedVersion()).toBeNull();
  });
});

describe('uninstalling', () => {
  beforeEach(async () => {
    publish('1.0.0');
    expect(await store.install('acme.tools')).toBe(true);
    host.uninstall = async (id: string) => {
      await backend.pluginRemove(id);
      host.records = host.records.filter((plugin) => plugin.id !== id);
    };
    shown = [];
  });

  it('refuses while an update of the plugin downloads, so the update cannot bring it back', async () => {
    const url = publish('1.1.0');
    await store.refresh({ force: true });
    backend.pluginstoreHold(url, true);
    const updating = store.update('acme.tools');
    await vi.waitFor(() => expect(store.downloads.get('acme.tools')).toBeDefined());
    expect(await store.uninstall('acme.tools', { confirm: false })).toBe(false);
    expect(messages()).toEqual([
      [
        'error',
        'Shown acme.tools could not be uninstalled',
        'Shown acme.tools is being installed or updated right now.',
      ],
    ]);
    backend.pluginstoreHold(url, false);
    expect(await updating).toBe(true);
    expect(await installedVersion()).toBe('1.1.0');
  });

  it('says when the plugin was uninstalled', async () => {
    expect(await store.uninstall('acme.tools', { confirm: false })).toBe(true);
    expect(messages()).toEqual([['success', 'Shown acme.tools was uninstalled', null]]);
    expect(await installedVersion()).toBeNull();
    expect(store.isBusy('acme.tools')).toBe(false);
  });
});
