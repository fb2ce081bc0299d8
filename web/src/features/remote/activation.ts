// What Remote Files registers while it runs: the remote service with its site list, and the
// commands and menus over it.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { toDisposable, type Disposable } from '../../base/events';
import { REMOTE_CONNECTED, RemoteService } from './service';
import { openSiteManager } from './SiteManager';
import { registerRemotePanel } from './panel/register';
import { registerRemoteDocuments } from './documents/provider';
import type { LateFileProvider } from './documents/late-provider';
import { registerBusyStatus } from './documents/busy-status';

const SUBMENU = 'plugins/remote';
const TOGGLE_PANEL = 'remote.togglePanel';
const SITE_MANAGER = 'remote.siteManager';

const siteIdOf = (args: unknown): string | null => {
  const siteId = args && typeof args === 'object' ? (args as { siteId?: unknown }).siteId : undefined;
  return typeof siteId === 'string' && siteId !== '' ? siteId : null;
};

function commands(service: RemoteService): Command[] {
  const command = (id: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `remote.${id}`,
    title: `remote:cmd.${id}`,
    category: 'remote:category',
    recordable: false,
    ...extra,
    run,
  });
  return [
    command('connect', async (args) => {
      await service.store.load();
      const siteId = siteIdOf(args);
      if (siteId !== null && service.store.get(siteId)) return service.connect(siteId);
      // The Site Manager picks or makes the site to connect.
      await openSiteManager(service, null);
      return false;
    }),
    command('siteManager', (args) => openSiteManager(service, siteIdOf(args) ?? service.selectedSiteId())),
    command(
      'disconnect',
      async (args) => {
        const siteId = siteIdOf(args) ?? service.selectedSiteId();
        if (siteId !== null) await service.disconnect(siteId);
      },
      { when: REMOTE_CONNECTED },
    ),
    command('disconnectAll', () => service.disconnectAll(), { when: REMOTE_CONNECTED }),
  ];
}

/** The "remote/connect" menu: one item per site, then the Site Manager. */
function connectMenu(service: RemoteService) {
  return () => [
    ...service.store.sites.get().map((site) => ({
      command: 'remote.connect',
      args: { siteId: site.id },
      label: site.name,
      literal: true,
      group: '1_sites',
      checked: service.isConnected(site.id),
    })),
    { command: SITE_MANAGER, group: '2_manage', order: 1 },
  ];
}

export function activateRemote(app: App, files: LateFileProvider): Disposable {
  const service = new RemoteService(app);
  void service.store.load();
  app.context.set(REMOTE_CONNECTED, false);

  const disposables: Disposable[] = [
    app.commands.registerAll(commands(service)),
    app.menus.addSubmenu(SUBMENU, 'remote:menu.title', { group: '4_builtin', order: 20 }),
    app.menus.add(
      SUBMENU,
      { command: 'remote.connect', group: '1_connect', order: 1 },
      { command: SITE_MANAGER, group: '1_connect', order: 2 },
      { command: 'remote.disconnectAll', group: '1_connect', order: 3 },
    ),
    // Shown once the panel's command exists.
    app.menus.addProvider(SUBMENU, () =>
      app.commands.has(TOGGLE_PANEL) ? [{ command: TOGGLE_PANEL, group: '2_panel', order: 1 }] : [],
    ),
    app.menus.addProvider('remote/connect', connectMenu(service)),
    registerRemotePanel(app, service),
    registerRemoteDocuments(service, files),
    registerBusyStatus(service),
  ];

  return toDisposable(() => {
    disposables.forEach((d) => d.dispose());
    void service.disconnectAll().finally(() => app.context.set(REMOTE_CONNECTED, false));
    app.menus.invalidate();
  });
}
