// The feature registration `plugins`: the plugin host with its setting and preferences page, the
// start-up task that loads the plugins, the commands and the Plugins menu.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { FILES, PLUGINS } from '../../services/backend-domains';
import { PLUGIN_HOST } from '../../services/points/plugins';
import { pluginsAdminTabs } from '../../services/points/plugins-admin';
import { addPreferencePage } from '../../services/preferences/model';
import { lazyView } from '../../services/ui/react/lazy-view';
import { withViewTexts } from '../../i18n/view-texts';
import { PluginHostHandle } from './host/handle';
import type { PluginHost, PluginHostOptions } from './host/host';
import english from './locales/en.json';
import { INSTALLED_TAB, TIMEOUT_SETTING } from './namespace';

/** Installed plugins load early, before the session's documents open. */
const LOAD_STARTUP_ORDER = 4;
const CATEGORY = 'common:menu.plugins';

/** What tests put in place of the shipped plugins, the real workers and the plugin API. */
export type PluginsFeatureParts = Pick<PluginHostOptions, 'builtinSources' | 'workers' | 'requests'>;

async function createHost(app: App, parts: PluginsFeatureParts | undefined): Promise<PluginHost> {
  // The host's messages are view texts: they arrive with its code.
  const [{ PluginHost }, builtin] = await withViewTexts(
    Promise.all([import('./host/host'), parts?.builtinSources ? null : import('./builtin/sources')]),
  );
  const builtinSources = parts?.builtinSources ?? builtin!.builtinPluginSources();
  return new PluginHost({ app, ...parts, builtinSources });
}

export function registerPlugins(app: App, parts?: PluginsFeatureParts): PluginHostHandle {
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

  const host = new PluginHostHandle(() => createHost(app, parts));
  app.provide(PLUGIN_HOST, host);
  app.onStartup(LOAD_STARTUP_ORDER, async () => (await host.host()).load());

  const installedTab = lazyView(async () => {
    const [{ InstalledTab }, loaded] = await Promise.all([import('./admin/InstalledTab'), host.host()]);
    return (query: string, close: () => void) => createElement(InstalledTab, { host: loaded, query, close });
  });
  pluginsAdminTabs(app).add({
    id: INSTALLED_TAB,
    order: 30,
    label: () => app.t('plugins:admin.installedTab'),
    render: ({ close, query }) => installedTab(query, close),
  });

  commands.registerAll([
    {
      id: 'plugins.admin',
      title: 'plugins:cmd.admin',
      category: CATEGORY,
      recordable: false,
      run: async (args) => {
        const tab = (args as { tab?: unknown } | undefined)?.tab;
        const { openPluginsAdmin } = await import('./admin/PluginsAdminDialog');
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
    ...(host.current?.list() ?? [])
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
  app.onBeforeQuit(() => host.current?.stopWorkers());
  return host;
}
