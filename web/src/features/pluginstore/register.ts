// The feature registration `pluginstore`: its settings, preferences page, Plugins Admin tabs,
// commands and menu entries. It arrives once start-up is done, or with the first show of Plugins
// Admin; the store itself, its views and the development watcher load on their first use.
import { Observable } from '../../base/events';
import { loadOnce } from '../../base/load-once';
import type { App } from '../../services/app';
import { PLUGIN_HOST } from '../../services/points/plugins';
import { pluginsAdminTabs } from '../../services/points/plugins-admin';
import { featureEvents } from '../../services/contributions/registry';
import { addPreferencePage } from '../../services/preferences/model';
import { lazyView } from '../../services/ui/react/lazy-view';
import type { StoreFeature } from './feature';
import type { PluginStore } from './store';
import { addPluginStoreTexts } from './texts';

/** The registry's list; its signature is the same address followed by ".minisig". */
export const DEFAULT_REGISTRY_URL = 'https://plugins.fennimarplus.org/v1/index.json';
/** Not a valid key: no list is read until the user enters the registry's key or allows unsigned lists. */
export const KEY_PLACEHOLDER = 'REPLACE_WITH_THE_REGISTRY_MINISIGN_PUBLIC_KEY';
const DEV_RELOAD = 'plugins.devAutoReload';
const STARTUP_CHECK_DELAY_MS = 2000;
const CATEGORY = 'common:menu.plugins';

export interface PluginStoreDefaults {
  registryUrl?: string;
  registryPublicKey?: string;
}

/** The id a command was given: only an object with a text "id" has one. */
function idOf(args: unknown): string | null {
  const id = typeof args === 'object' && args !== null ? (args as { id?: unknown }).id : undefined;
  return typeof id === 'string' ? id : null;
}

export function registerPluginStore(app: App, defaults: PluginStoreDefaults = {}): void {
  const { commands, menus, settings, t } = app;
  addPluginStoreTexts(app);
  settings.registerDefaults({
    'plugins.registryUrl': defaults.registryUrl ?? DEFAULT_REGISTRY_URL,
    'plugins.registryPublicKey': defaults.registryPublicKey ?? KEY_PLACEHOLDER,
    'plugins.allowUnsignedRegistry': false,
    'plugins.checkUpdates': true,
    [DEV_RELOAD]: false,
  });
  const item = (key: string, kind: 'boolean' | 'string', name: string) => ({
    key,
    kind,
    labelKey: `pluginstore:prefs.${name}`,
    hintKey: `pluginstore:prefs.${name}Hint`,
  });
  addPreferencePage(app, {
    id: 'pluginstore',
    label: () => t('pluginstore:prefs.page'),
    group: 'plugins:prefs.group',
    items: [
      item('plugins.checkUpdates', 'boolean', 'checkUpdates'),
      item('plugins.registryUrl', 'string', 'registryUrl'),
      item('plugins.registryPublicKey', 'string', 'registryPublicKey'),
      item('plugins.allowUnsignedRegistry', 'boolean', 'allowUnsigned'),
      item(DEV_RELOAD, 'boolean', 'devAutoReload'),
    ],
  });

  const host = app.service(PLUGIN_HOST);
  if (!host) return;

  let current: StoreFeature | null = null;
  // Raised with the store's version once it exists, so the tabs re-render.
  const version = new Observable(0);
  const feature = loadOnce(async () => {
    const { createStoreFeature } = await import('./feature');
    current = createStoreFeature(app, host);
    current.store.version.subscribe(() => version.update((n) => n + 1));
    return current;
  });

  const tabView = (tab: 'available' | 'updates' | 'incompatible') => lazyView(async () => (await feature()).view(tab));
  const views = { available: tabView('available'), updates: tabView('updates'), incompatible: tabView('incompatible') };
  const tabs = pluginsAdminTabs(app);
  tabs.add({
    id: 'available',
    order: 10,
    label: () => t('pluginstore:tab.available'),
    render: ({ query, close }) => views.available(query, close),
    version,
    onOpen: () => void feature.use((loaded) => loaded.store.refresh())(),
  });
  tabs.add({
    id: 'updates',
    order: 20,
    label: () => t('pluginstore:tab.updates'),
    render: ({ query, close }) => views.updates(query, close),
    count: () => current?.store.updates().length ?? 0,
    version,
  });
  tabs.add({
    id: 'incompatible',
    order: 40,
    label: () => t('pluginstore:tab.incompatible'),
    render: ({ query, close }) => views.incompatible(query, close),
    version,
  });

  /** A command on one plugin: without an id it opens Plugins Admin on `tab`. */
  const byId =
    (tab: string, work: (store: PluginStore, id: string, args: { confirm?: unknown }) => unknown) =>
    (args: unknown) => {
      const id = idOf(args);
      if (id === null) return commands.execute('plugins.admin', { tab });
      return feature.use(({ store }) => work(store, id, args as { confirm?: unknown }))();
    };
  const command = (id: string, title: string, run: (args: unknown) => unknown, palette = true) => ({
    id,
    title: `pluginstore:cmd.${title}`,
    category: CATEGORY,
    recordable: false,
    ...(palette ? {} : { palette: false }),
    run,
  });
  commands.registerAll([
    command(
      'plugins.installFromFile',
      'installFromFile',
      feature.use(({ store }, args: unknown) => {
        const path = typeof args === 'object' && args !== null ? (args as { path?: unknown }).path : undefined;
        return store.installFromFile(typeof path === 'string' && path !== '' ? path : undefined);
      }),
    ),
    command(
      'plugins.checkForUpdates',
      'checkForUpdates',
      feature.use(({ store }) => store.checkForUpdates({ manual: true })),
    ),
    command(
      'plugins.updateAll',
      'updateAll',
      feature.use(({ store }) => store.updateAll()),
    ),
    command(
      'plugins.refreshRegistry',
      'refreshRegistry',
      feature.use(({ store }) => store.refresh({ force: true })),
    ),
    command(
      'plugins.install',
      'install',
      byId('available', (store, id) => store.install(id)),
      false,
    ),
    command(
      'plugins.update',
      'update',
      byId('updates', (store, id) => store.update(id)),
      false,
    ),
    command(
      'plugins.uninstall',
      'uninstall',
      byId('installed', (store, id, args) => store.uninstall(id, { confirm: args.confirm !== false })),
      false,
    ),
  ]);
  menus.add(
    'plugins',
    { command: 'plugins.installFromFile', group: '9_admin', order: 1.5 },
    { command: 'plugins.checkForUpdates', group: '9_admin', order: 1.6 },
  );

  // The watcher's code loads only when the setting asks for it, or to stop a running watch.
  const syncWatcher = () => {
    if (settings.get(DEV_RELOAD) === true) return feature.use(({ watcher }) => watcher.sync())();
    current?.watcher.sync();
    return undefined;
  };
  void app.whenStarted(syncWatcher);
  featureEvents(app, 'pluginstore').on('configurationChanged', ({ keys }) => {
    if (keys.includes(DEV_RELOAD)) void syncWatcher();
  });

  let startupCheck: ReturnType<typeof setTimeout> | null = null;
  app.whenStarted(() => {
    startupCheck = setTimeout(() => {
      startupCheck = null;
      // The store decides; its code is not loaded for a check that cannot run.
      const key = String(settings.get('plugins.registryPublicKey') ?? '').trim();
      const readable =
        settings.get('plugins.allowUnsignedRegistry') === true || (key !== '' && key !== KEY_PLACEHOLDER);
      if (settings.get('plugins.checkUpdates') !== true || !readable) return;
      void feature.use(({ store }) => store.startupCheck(Date.now()))();
    }, STARTUP_CHECK_DELAY_MS);
  });
  app.onBeforeQuit(() => {
    if (startupCheck) clearTimeout(startupCheck);
    startupCheck = null;
    current?.dispose();
  });
}
