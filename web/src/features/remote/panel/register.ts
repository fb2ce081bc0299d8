// The Remote panel's registration: the panel, its commands and its menus, with the tree and its
// actions; the view loads when the panel first shows.
import { createElement } from 'react';
import { toDisposable, type Disposable } from '../../../base/events';
import type { App } from '../../../services/app';
import type { Command } from '../../../services/commands/commands';
import type { MenuItem } from '../../../services/ui/menus';
import { lazyView } from '../../../services/ui/react/lazy-view';
import type { RemoteService } from '../service';
import { RemotePanelService } from './service';
import type { RemoteNode } from './tree';

const PANEL_ID = 'remote';
const CONNECTED = 'remoteConnected';

/** What a command acts on: a site and path, with its node when the tree has one. */
export interface RemoteTarget {
  siteId: string;
  path: string;
  node: RemoteNode | null;
}

/** The arguments' site and path when both are texts, else the selected row; null with neither. */
export function commandTarget(panel: RemotePanelService, args: unknown): RemoteTarget | null {
  const given = args && typeof args === 'object' ? (args as { siteId?: unknown; path?: unknown }) : {};
  if (typeof given.siteId === 'string' && typeof given.path === 'string')
    return { siteId: given.siteId, path: given.path, node: panel.tree.find(given.siteId, given.path) };
  const node = panel.tree.selectedNode();
  return node ? { siteId: node.siteId, path: node.path, node } : null;
}

/** The folder a command works in: the target itself unless it is a file, then the file's folder. */
export function targetFolder(target: RemoteTarget): string {
  if (!target.node || target.node.isDir) return target.path;
  return target.node.parent?.path ?? target.path;
}

function commands(app: App, p: RemotePanelService): Command[] {
  const command = (id: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `remote.${id}`,
    title: `remote:cmd.${id}`,
    category: 'remote:category',
    recordable: false,
    palette: false,
    when: CONNECTED,
    ...extra,
    run,
  });
  /** A command on the target; nothing without one. */
  const onTarget = (id: string, body: (p: RemotePanelService, target: RemoteTarget) => unknown) =>
    command(id, async (args: unknown) => {
      const target = commandTarget(p, args);
      if (target) await body(p, target);
    });
  const notRoot = (target: RemoteTarget) => !target.node?.isRoot;
  return [
    command('togglePanel', () => app.panels.toggle(PANEL_ID), {
      when: undefined,
      palette: true,
      checked: () => app.panels.isOpen(PANEL_ID),
    }),
    command(
      'refresh',
      async (args: unknown) => {
        const siteId = args && typeof args === 'object' ? (args as { siteId?: unknown }).siteId : undefined;
        if (typeof siteId !== 'string') return p.refresh();
        const target = commandTarget(p, args);
        if (target) await p.refresh(target.siteId, targetFolder(target));
      },
      { palette: true },
    ),
    onTarget('open', (p, target) =>
      target.node?.isDir ? p.expand(target.node) : p.remote.open(target.siteId, target.path),
    ),
    onTarget('newFile', (p, target) => p.newFile(target.siteId, targetFolder(target))),
    onTarget('newFolder', (p, target) => p.newFolder(target.siteId, targetFolder(target))),
    onTarget('rename', (p, target) => notRoot(target) && p.rename(target.siteId, target.path)),
    onTarget('delete', (p, target) => notRoot(target) && p.delete(target.siteId, target.path)),
    onTarget('download', (p, target) => !target.node?.isDir && p.download(target.siteId, target.path)),
    onTarget('upload', (p, target) => p.upload(target.siteId, targetFolder(target))),
    onTarget('copyPath', (p, target) => p.copy(target.path)),
    onTarget('copyUrl', (p, target) => p.copy(p.remote.uriOf(target.siteId, target.path))),
    onTarget('permissions', (p, target) => notRoot(target) && p.editPermissions(target.siteId, target.path)),
    onTarget('goTo', (p, target) => p.goTo(target.siteId)),
  ];
}

type NodeMenuItem = [command: string, group: string, order: number];

const SITE_MENU: NodeMenuItem[] = [
  ['refresh', '1_site', 1],
  ['goTo', '1_site', 2],
  ['disconnect', '1_site', 3],
  ['siteManager', '1_site', 4],
  ['newFile', '2_new', 1],
  ['newFolder', '2_new', 2],
  ['upload', '3_transfer', 1],
  ['copyPath', '4_copy', 1],
  ['copyUrl', '4_copy', 2],
];
const FOLDER_MENU: NodeMenuItem[] = [
  ['refresh', '1_folder', 1],
  ['newFile', '2_new', 1],
  ['newFolder', '2_new', 2],
  ['rename', '3_edit', 1],
  ['delete', '3_edit', 2],
  ['permissions', '3_edit', 3],
  ['upload', '4_transfer', 1],
  ['copyPath', '5_copy', 1],
  ['copyUrl', '5_copy', 2],
];
const FILE_MENU: NodeMenuItem[] = [
  ['open', '1_open', 1],
  ['download', '2_transfer', 1],
  ['rename', '3_edit', 1],
  ['delete', '3_edit', 2],
  ['permissions', '3_edit', 3],
  ['copyPath', '4_copy', 1],
  ['copyUrl', '4_copy', 2],
];

/** A node menu, built when it opens from the context-menu target; empty when the target does not fit. */
function nodeMenu(p: RemotePanelService, fits: (node: RemoteNode) => boolean, items: NodeMenuItem[]) {
  return (): MenuItem[] => {
    const node = p.menuTarget;
    if (!node || !fits(node)) return [];
    const sftp = p.remote.store.get(node.siteId)?.protocol === 'sftp';
    const args = { siteId: node.siteId, path: node.path };
    return items
      .filter(([id]) => id !== 'permissions' || sftp)
      .map(([id, group, order]) => ({ command: `remote.${id}`, args, group, order }));
  };
}

/** Registers the Remote panel beside the remote service, whose tree it keeps from now on. */
export function registerRemotePanel(app: App, remote: RemoteService): Disposable {
  const created = new RemotePanelService(remote);
  const attached = created.attach();
  const disposables: Disposable[] = [
    app.commands.registerAll(commands(app, created)),
    app.menus.add('view', { command: 'remote.togglePanel', group: '7_panels', order: 15 }),
    app.menus.addProvider(
      'remote/site',
      nodeMenu(created, (node) => node.isRoot, SITE_MENU),
    ),
    app.menus.addProvider(
      'remote/folder',
      nodeMenu(created, (node) => node.isDir && !node.isRoot, FOLDER_MENU),
    ),
    app.menus.addProvider(
      'remote/file',
      nodeMenu(created, (node) => !node.isDir, FILE_MENU),
    ),
    app.menus.add(
      'remote/empty',
      { command: 'remote.connect', group: '1_connect', order: 1 },
      { command: 'remote.siteManager', group: '1_connect', order: 2 },
      { command: 'remote.refresh', group: '1_connect', order: 3 },
    ),
    app.panels.register({
      id: PANEL_ID,
      title: 'remote:panel.title',
      region: 'left',
      toggleCommand: 'remote.togglePanel',
      // The view and its styles arrive when the panel first shows.
      render: lazyView(async () => {
        const { RemotePanel } = await import('./RemotePanel');
        return () => createElement(RemotePanel, { app, panel: created });
      }),
    }),
  ];
  return toDisposable(() => {
    attached.dispose();
    disposables.forEach((d) => d.dispose());
  });
}
