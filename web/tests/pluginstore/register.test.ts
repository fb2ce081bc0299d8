// The store's registration: the settings and the preferences page always; tabs, commands and menu
// entries only beside a plugin host.
import { describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { PLUGIN_HOST, type PluginHostService } from '../../src/services/points/plugins';
import { pluginsAdminTabs } from '../../src/services/points/plugins-admin';
import { preferenceRegistry } from '../../src/services/preferences/model';
import { registerPluginStore } from '../../src/features/pluginstore/register';
import { mapStore } from '../support/map-store';

async function registered(withHost: boolean) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  if (withHost) app.provide(PLUGIN_HOST, { list: () => [] } as unknown as PluginHostService);
  const menus = vi.spyOn(app.menus, 'add');
  registerPluginStore(app, { registryUrl: 'https://example.test/index.json' });
  return Object.assign(app, { menuCalls: menus.mock.calls });
}

const COMMANDS = [
  'plugins.installFromFile',
  'plugins.checkForUpdates',
  'plugins.updateAll',
  'plugins.refreshRegistry',
  'plugins.install',
  'plugins.update',
  'plugins.uninstall',
];

describe('the plugin store registration', () => {
  it('gives settings and the page with its five items in order, and nothing more without a host', async () => {
    const app = await registered(false);
    expect(
      Object.fromEntries(
        [
          'plugins.registryUrl',
          'plugins.registryPublicKey',
          'plugins.allowUnsignedRegistry',
          'plugins.checkUpdates',
          'plugins.devAutoReload',
        ].map((key) => [key, app.settings.getDefault(key)]),
      ),
    ).toEqual({
      'plugins.registryUrl': 'https://example.test/index.json',
      'plugins.registryPublicKey': 'REPLACE_WITH_THE_REGISTRY_MINISIGN_PUBLIC_KEY',
      'plugins.allowUnsignedRegistry': false,
      'plugins.checkUpdates': true,
      'plugins.devAutoReload': false,
    });
    const page = preferenceRegistry(app)
      .pages()
      .find((p) => p.id === 'pluginstore')!;
    expect([page.label({ app, themes: null }), page.group]).toEqual(['Plugin Store', 'plugins:prefs.group']);
    expect(page.items.map((item) => [item.key, item.kind, app.t(item.labelKey!)])).toEqual([
      ['plugins.checkUpdates', 'boolean', 'Check for plugin updates at startup'],
      ['plugins.registryUrl', 'string', 'Plugin list address'],
      ['plugins.registryPublicKey', 'string', 'Plugin list public key'],
      ['plugins.allowUnsignedRegistry', 'boolean', 'Allow unsigned plugin lists (plugin developers only)'],
      ['plugins.devAutoReload', 'boolean', 'Reload plugins when their files change'],
    ]);
    expect(COMMANDS.filter((id) => app.commands.has(id))).toEqual([]);
    expect(pluginsAdminTabs(app).list()).toEqual([]);
  });

  it('adds the three tabs, the seven commands (four in the palette) and two menu entries beside a host', async () => {
    const app = await registered(true);
    expect(
      pluginsAdminTabs(app)
        .list()
        .map((tab) => [tab.id, tab.order, tab.label(app)]),
    ).toEqual([
      ['available', 10, 'Available'],
      ['updates', 20, 'Updates'],
      ['incompatible', 40, 'Incompatible'],
    ]);
    const commands = COMMANDS.map((id) => app.commands.get(id)!);
    expect(commands.map((c) => [app.t(c.title), c.palette !== false, c.recordable])).toEqual([
      ['Install Plugin from File…', true, false],
      ['Check for Plugin Updates', true, false],
      ['Update All', true, false],
      ['Refresh List', true, false],
      ['Install Plugin', false, false],
      ['Update Plugin', false, false],
      ['Uninstall Plugin', false, false],
    ]);
    expect(app.menuCalls).toEqual([
      [
        'plugins',
        { command: 'plugins.installFromFile', group: '9_admin', order: 1.5 },
        { command: 'plugins.checkForUpdates', group: '9_admin', order: 1.6 },
      ],
    ]);
  });
});
