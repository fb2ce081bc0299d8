// The feature registration `remote`: the switchable "Remote Files" extension with its commands and
// menus. The service, its dialogs and the site list load in the background when the extension
// starts, apart from the boot.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { defineExtension } from '../../services/extensions/registry';
import { loadOnce, type LoadOnce } from '../../base/load-once';
import { toDisposable, type Disposable } from '../../base/events';
import type { RemoteService } from './service';
import { registerRemotePanel } from './panel/register';
import english from './locales/en.json';

export const REMOTE_EXTENSION_ID = 'vl.remote';
const CONNECTED = 'remoteConnected';
const SUBMENU = 'plugins/remote';
const TOGGLE_PANEL = 'remote.togglePanel';
const ICON =
  '<rect x="3" y="3.5" width="18" height="7" rx="2"/><rect x="3" y="13.5" width="18" height="7" rx="2"/><path d="M7 7h.01M7 17h.01M11 7h6M11 17h6"/>';

export type RemoteLoader = LoadOnce<RemoteService>;

const siteIdOf = (args: unknown): string | null => {
  const siteId = args && typeof args === 'object' ? (args as { siteId?: unknown }).siteId : undefined;
  return typeof siteId === 'string' && siteId !== '' ? siteId : null;
};

function commands(app: App, remote: RemoteLoader): Command[] {
  const command = (id: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `remote.${id}`,
    title: `remote:cmd.${id}`,
    category: 'remote:category',
    recordable: false,
    ...extra,
    run,
  });
  return [
    command(
      'connect',
      remote.use(async (service, args: unknown) => {
        await service.store.load();
        const siteId = siteIdOf(args);
        if (siteId !== null && service.store.get(siteId)) return service.connect(siteId);
        // The Site Manager picks or makes the site to connect.
        if (app.commands.has('remote.siteManager')) return app.commands.execute('remote.siteManager', {});
        return false;
      }),
    ),
    command(
      'disconnect',
      remote.use(async (service, args: unknown) => {
        const siteId = siteIdOf(args) ?? service.selectedSiteId();
        if (siteId !== null) await service.disconnect(siteId);
      }),
      { when: CONNECTED },
    ),
    command(
      'disconnectAll',
      remote.use((service) => service.disconnectAll()),
      { when: CONNECTED },
    ),
  ];
}

/** The "remote/connect" menu: one item per site, then the Site Manager. */
function connectMenu(remote: RemoteLoader) {
  return () => {
    const service = remote.loaded;
    const sites = service?.store.sites.get() ?? [];
    return [
      ...sites.map((site) => ({
        command: 'remote.connect',
        args: { siteId: site.id },
        label: site.name,
        literal: true,
        group: '1_sites',
        checked: service?.isConnected(site.id) ?? false,
      })),
      { command: 'remote.siteManager', group: '2_manage', order: 1 },
    ];
  };
}

function activate(app: App): Disposable {
  let stopped = false;
  const remote: RemoteLoader = loadOnce(async () => {
    const { RemoteService } = await import('./service');
    if (stopped) throw new Error('Remote Files was switched off');
    const service = new RemoteService(app);
    void service.store.load();
    return service;
  });
  app.context.set(CONNECTED, false);
  // Started now so that the site list is there when a menu or the panel first asks.
  remote().catch((error: unknown) => console.error('[vantorel] Remote Files failed to load', error));

  const disposables: Disposable[] = [
    app.commands.registerAll(commands(app, remote)),
    app.menus.addSubmenu(SUBMENU, 'remote:menu.title', { group: '4_builtin', order: 20 }),
    app.menus.add(
      SUBMENU,
      { command: 'remote.connect', group: '1_connect', order: 1 },
      { command: 'remote.siteManager', group: '1_connect', order: 2 },
      { command: 'remote.disconnectAll', group: '1_connect', order: 3 },
    ),
    // Shown once the panel's command exists.
    app.menus.addProvider(SUBMENU, () =>
      app.commands.has(TOGGLE_PANEL) ? [{ command: TOGGLE_PANEL, group: '2_panel', order: 1 }] : [],
    ),
    app.menus.addProvider('remote/connect', connectMenu(remote)),
    registerRemotePanel(app, remote),
  ];

  return toDisposable(() => {
    stopped = true;
    disposables.forEach((d) => d.dispose());
    void remote.loaded?.disconnectAll();
    app.context.set(CONNECTED, false);
    app.menus.invalidate();
  });
}

export function registerRemote(app: App): void {
  app.i18n.addBundle('remote', { en: english });
  defineExtension(app, {
    id: REMOTE_EXTENSION_ID,
    name: 'remote:extension.name',
    description: 'remote:extension.description',
    icon: ICON,
    activate,
  });
}
