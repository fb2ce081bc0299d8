// The development reload: which changed paths name a plugin folder, the debounce of a burst of
// changes, and skipping the folders the app changed itself.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Observable } from '../../src/base/events';
import type { FsEvent } from '../../src/backend/domains/watch';
import { DEBOUNCE_MS, DevWatcher, OWN_CHANGE_MS, watchCandidates } from '../../src/features/pluginstore/dev-watcher';
import type { App } from '../../src/services/app';
import type { PluginHostService, PluginSummary } from '../../src/services/points/plugins';

describe('the folders a change names', () => {
  it.each<[string, string, string[], boolean, string[]]>([
    ['a file deep in a plugin', '/c/plugins', ['/c/plugins/acme.tools/src/a.js'], false, ['acme.tools']],
    [
      'the folder itself, once for several files',
      '/c/plugins/',
      ['/c/plugins/a-b', '/c/plugins/a-b/x/'],
      false,
      ['a-b'],
    ],
    ['Windows separators', 'C:\\p\\plugins', ['C:\\p\\plugins\\acme.tools\\plugin.json'], false, ['acme.tools']],
    [
      'not plugin ids: capitals, staging, the root',
      '/c/plugins',
      ['/c/plugins/Acme/x', '/c/plugins/.staging/t', '/c/plugins'],
      false,
      [],
    ],
    ['outside the folder', '/c/plugins', ['/c/plugins-old/acme.tools/x', '/c/other/acme.tools'], false, []],
    ['a root in other capitals on Linux', '/c/Plugins', ['/c/plugins/acme.tools/x'], false, []],
    ['a root in other capitals where case is ignored', '/c/Plugins', ['/c/plugins/acme.tools/x'], true, ['acme.tools']],
  ])('%s', (_, root, paths, ignoreCase, expected) => {
    expect(watchCandidates(root, paths, ignoreCase)).toEqual(expected);
  });
});

describe('the development watcher', () => {
  const ROOT = '/config/plugins';
  let settings: Record<string, unknown>;
  let onEvent: ((events: FsEvent[]) => void) | null;
  let watches: number;
  let loads: string[];
  let own: Map<string, number>;
  let shown: Array<[string, string, string | undefined]>;
  let folders: Record<string, PluginSummary | null>;
  let watcher: DevWatcher;

  const record = (id: string, status = 'inactive'): PluginSummary => ({
    id,
    manifest: { id, version: '1.0.0' },
    status,
    builtin: false,
    problems: status === 'error' ? [{ kind: 'error', key: 'plugins:problem.x', vars: { a: '1' } }] : [],
    source: { folder: id, readText: async () => '' },
  });

  beforeEach(() => {
    vi.useFakeTimers();
    settings = { 'plugins.devAutoReload': true };
    onEvent = null;
    watches = 0;
    loads = [];
    own = new Map();
    shown = [];
    folders = { 'acme.tools': record('acme.tools'), broken: record('broken', 'error'), gone: null };
    const notify = (kind: string) => (message: string, detail?: string) => void shown.push([kind, message, detail]);
    const app = {
      platform: 'linux',
      settings: { get: (key: string) => settings[key] },
      notifications: { info: notify('info'), warn: notify('warn') },
      t: (key: string, vars?: Record<string, unknown>) => `${key}${vars ? ` ${JSON.stringify(vars)}` : ''}`,
    } as unknown as App;
    const host: PluginHostService = {
      version: new Observable(0),
      list: () => [],
      displayName: (plugin) => `Name of ${plugin.id}`,
      reload: async () => undefined,
      whenLoaded: async () => undefined,
      loadInstalled: async (folder) => {
        loads.push(folder);
        return folders[folder] ?? null;
      },
      uninstall: async () => undefined,
      setEnabled: async () => undefined,
      markOwnChange: (folder) => void own.set(folder, Date.now()),
      changedByApp: (folder, ms) => own.has(folder) && Date.now() - own.get(folder)! < ms,
    };
    watcher = new DevWatcher({
      app,
      host,
      pluginsFolder: async () => ROOT,
      watch: (paths, options, callback) => {
        expect([paths, options]).toEqual([[ROOT], { recursive: true }]);
        watches += 1;
        onEvent = callback;
        return () => {
          onEvent = null;
        };
      },
    });
  });

  afterEach(() => {
    watcher.dispose();
    vi.useRealTimers();
  });

  const started = async () => {
    watcher.sync();
    await vi.waitFor(() => expect(onEvent).not.toBeNull());
  };
  const change = (...paths: string[]) => onEvent!([{ kind: 'modify', paths: paths.map((p) => `${ROOT}/${p}`) }]);
  const settle = async (ms = DEBOUNCE_MS) => {
    await vi.advanceTimersByTimeAsync(ms);
    await watcher.idle();
  };

  it('reloads each changed plugin once after a burst has settled, and says how it went', async () => {
    await started();
    change('acme.tools/main.js');
    await vi.advanceTimersByTimeAsync(DEBOUNCE_MS - 1);
    change('acme.tools/plugin.json', 'broken/plugin.json');
    await vi.advanceTimersByTimeAsync(DEBOUNCE_MS - 1);
    change('gone/plugin.json', 'README.md');
    expect(loads).toEqual([]);
    await settle();
    expect(loads).toEqual(['acme.tools', 'broken', 'gone']);
    expect(shown).toEqual([
      ['info', 'pluginstore:dev.reloaded {"name":"Name of acme.tools"}', undefined],
      ['warn', 'pluginstore:dev.broken {"name":"Name of broken"}', 'plugins:problem.x {"a":"1"}'],
      ['info', 'pluginstore:dev.removed {"name":"gone"}', undefined],
    ]);
  });

  it("skips the app's own changes until they are older than the limit", async () => {
    await started();
    own.set('acme.tools', Date.now());
    change('acme.tools/main.js');
    await settle();
    expect(loads).toEqual([]);
    await vi.advanceTimersByTimeAsync(OWN_CHANGE_MS);
    change('acme.tools/main.js');
    await settle();
    expect(loads).toEqual(['acme.tools']);
  });

  it('follows the setting: off stops the watch and drops what was pending, on starts one watch', async () => {
    await started();
    change('acme.tools/main.js');
    settings['plugins.devAutoReload'] = false;
    watcher.sync();
    expect(onEvent).toBeNull();
    await settle();
    expect(loads).toEqual([]);
    settings['plugins.devAutoReload'] = true;
    watcher.sync();
    watcher.sync();
    await vi.waitFor(() => expect(onEvent).not.toBeNull());
    expect(watches).toBe(2);
  });
});
