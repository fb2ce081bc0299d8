// The feature registration `plugins`: the plugin host with its setting and preferences page, the
// start-up task that loads the plugins, the commands and the Plugins menu.
import type { App } from '../../services/app';
import { FILES, PLUGINS } from '../../services/backend-domains';
import { PLUGIN_HOST } from '../../services/points/plugins';
import { addPreferencePage } from '../../services/preferences/model';
import { PluginHost, TIMEOUT_SETTING, type PluginHostOptions } from './host/host';
import type { PluginSource } from './host/record';
import { RpcError, type PluginWorkerFactory } from './host/worker-port';
import english from './locales/en.json';
import { createElement } from 'react';
import { pluginsAdminTabs } from '../../services/points/plugins-admin';
import { InstalledTab } from './admin/InstalledTab';
import { INSTALLED_TAB, openPluginsAdmin } from './admin/PluginsAdminDialog';
import './admin/plugins-admin.css';

/** Installed plugins load early, before the session's documents open. */
const LOAD_STARTUP_ORDER = 4;
const CATEGORY = 'common:menu.plugins';

export interface PluginsFeatureParts {
  builtinSources: readonly PluginSource[];
  workers: PluginWorkerFactory;
  requests: PluginHostOptions['requests'];
}

/** Until the worker is wired in, a plugin's code is refused with a clear error instead of running. */
const noWorkers: PluginWorkerFactory = {
  buildSource: () => {
    throw new RpcError('plugin code cannot run in this build', 'failed');
  },
  create: () => {
    throw new RpcError('plugin code cannot run in this build', 'failed');
  },
};

const DEFAULT_PARTS: PluginsFeatureParts = {
  builtinSources: [],
  workers: noWorkers,
  requests: async (_record, method) => {
    throw new RpcError(`unknown method ${method}`, 'invalid');
  },
};

export function registerPlugins(app: App, parts: PluginsFeatureParts = DEFAULT_PARTS): PluginHost {
  const { commands, menus, notifications, settings } = app;
  app.i18n.addBundle('plugins', { en: english });
  settings.registerDefaults({ [TIMEOUT_SETTING]: 10 });
  addPreferencePage(app, {
    id: 'plugins',
    label: () => app.t('plugins:prefs.general'),
    group: 'plugins:prefs.group',
    items: [
      {
        key: TIMEOUT_SETTING,
        kind: 'number',
        labelKey: 'plugins:prefs.timeout',
        hintKey: 'plugins:prefs.timeoutHint',
        min: 1,
        max: 300,
        step: 1,
      },
    ],
  });

  const host = new PluginHost({ app, ...parts });
  app.provide(PLUGIN_HOST, host);
  app.onStartup(LOAD_STARTUP_ORDER, () => host.load());

  pluginsAdminTabs(app).add({
    id: INSTALLED_TAB,
    order: 30,
    label: () => app.t('plugins:admin.installedTab'),
    render: ({ close, query }) => createElement(InstalledTab, { host, query, close }),
  });

  commands.registerAll([
    {
      id: 'plugins.admin',
      title: 'plugins:cmd.admin',
      category: CATEGORY,
      recordable: false,
      run: (args) => {
        const tab = (args as { tab?: unknown } | undefined)?.tab;
        return openPluginsAdmin(app, typeof tab === 'string' ? tab : undefined);
      },
    },
    {
      id: 'plugins.openFolder',
      title: 'plugins:cmd.openFolder',
      category: CATEGORY,
      recordable: false,
      run: async () => {
        try {
          await app.service(FILES).openPath(await app.service(PLUGINS).pluginsFolderPath());
        } catch (error) {
          notifications.error(
            app.t('plugins:notify.openFolderFailed'),
            error instanceof Error ? error.message : String(error),
          );
        }
      },
    },
    {
      id: 'plugins.reload',
      title: 'plugins:cmd.reload',
      category: CATEGORY,
      recordable: false,
      run: async () => {
        await host.reload();
        notifications.success(app.t('plugins:notify.reloaded', { count: host.list().length }));
      },
    },
  ]);

  menus.addProvider('plugins', () => [
    ...host
      .list()
      .filter(
        (record) => record.manifest && record.enabled && record.status !== 'error' && record.status !== 'disabled',
      )
      .map((record, i) => ({
        submenu: `plugins/${record.id}`,
        label: host.displayName(record),
        literal: true,
        group: '3_plugins',
        order: i,
      })),
    { command: 'plugins.admin', group: '9_admin', order: 1 },
    { command: 'plugins.openFolder', group: '9_admin', order: 2 },
    { command: 'plugins.reload', group: '9_admin', order: 3 },
  ]);
  app.onBeforeQuit(() => host.stopWorkers());
  return host;
}
