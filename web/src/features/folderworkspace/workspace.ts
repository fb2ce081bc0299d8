// The "Folder as Workspace" feature: folders as a tree in the left panel, file operations on
// it, and the index of every file that quick open searches.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import type { MenuItem } from '../../services/ui/menus';
import { FOLDER_WORKSPACE } from '../../services/points/folderworkspace';
import { notifyQuickOpenSources, registerQuickOpenSource } from '../../services/quickopen/sources';
import en from './locales/en.json';
import { loadOnce, type LoadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import type { WorkspaceOperations, WorkspaceDocs } from './operations';
import { baseName, parentPath } from './paths';
import {
  DEFAULT_EXCLUDE,
  PANEL_ID,
  SETTING_EXCLUDE,
  SETTING_SHOW_HIDDEN,
  WORKSPACE_FILE,
  WorkspaceService,
} from './service';
import { sessionPart } from '../../services/contributions/session-parts';
import { featureEvents } from '../../services/contributions/registry';
import type { TreeViewActions } from './TreeView';
import type { PanelCommands } from './WorkspacePanel';
import { WorkspaceWatch } from './watch';
import { WINDOW } from '../../services/backend-domains';

export const QUICK_OPEN_LIMIT_DEFAULT = 50;
const CATEGORY = 'workspace:category';

function pathArg(args: unknown): string | undefined {
  const path = (args as { path?: unknown } | null | undefined)?.path;
  return typeof path === 'string' && path !== '' ? path : undefined;
}

export interface WorkspaceFeature {
  service: WorkspaceService;
  /** The file operations, loaded on first use. */
  operations: LoadOnce<WorkspaceOperations>;
  watch: WorkspaceWatch;
  dispose(): void;
}

export function registerWorkspace(app: App): WorkspaceFeature {
  app.i18n.addBundle('workspace', { en });
  app.settings.registerDefaults({ [SETTING_SHOW_HIDDEN]: false, [SETTING_EXCLUDE]: [...DEFAULT_EXCLUDE] });

  const configurationChanged = featureEvents(app, 'folderworkspace').event('configurationChanged');
  const service = new WorkspaceService({
    service: (domain) => app.service(domain),
    os: app.os,
    settings: app.settings,
    configurationChanged,
    i18n: app.i18n,
    panels: app.panels,
    notifications: app.notifications,
    dialogs: app.dialogs,
    t: (key, options) => app.t(key, options),
  });
  const provided = app.provide(FOLDER_WORKSPACE, service);
  const docs = (): WorkspaceDocs | null => app.docs ?? null;
  const operations = loadOnce(
    async () =>
      new (await import('./operations')).WorkspaceOperations(service, {
        dialogs: app.dialogs,
        commands: app.commands,
        docs,
        writeClipboard: (text) => navigator.clipboard.writeText(text),
      }),
  );
  const watch = new WorkspaceWatch(service);
  const disposables: Array<{ dispose(): void }> = [service.tree.onDidChange(() => updateKeys())];
  const activePath = (): string | null => docs()?.active()?.path ?? null;
  const { tree } = service;

  const updateKeys = () => app.context.set('workspaceHasFolders', tree.roots.length > 0);
  updateKeys();
  app.context.set('workspaceCanFindInFiles', () => app.commands.has('search.findInFiles'));

  const folderOfArg = async (args: unknown) => (await operations()).folderFor(pathArg(args));
  const chooseFolders = async (): Promise<string[] | null> => {
    const chosen = await app.service(WINDOW).showOpenDialog({
      title: app.t('workspace:dialog.openFolderTitle'),
      directory: true,
      multiple: true,
      defaultPath: app.lastDirectory() ?? app.homeDir,
    });
    return chosen && chosen.length > 0 ? chosen : null;
  };
  const addAndFocus = async (paths: string[]) => {
    app.panels.open(PANEL_ID);
    await service.addFolders(paths);
    service.reveal(true);
  };

  const osLabel = (mac: string, win: string, linux: string) =>
    app.os === 'macos' ? mac : app.os === 'windows' ? win : linux;
  const revealTitle = osLabel(
    'workspace:commands.revealMac',
    'workspace:commands.revealWindows',
    'workspace:commands.revealLinux',
  );
  const trashTitle = app.os === 'windows' ? 'workspace:commands.trashWindows' : 'workspace:commands.trash';
  const has = 'workspaceHasFolders';

  const command = (
    id: string,
    when: string | undefined,
    run: Command['run'],
    extra: Partial<Command> = {},
  ): Command => ({
    id: `workspace.${id}`,
    title: `workspace:commands.${id}`,
    category: CATEGORY,
    recordable: false,
    ...(when ? { when } : {}),
    run,
    ...extra,
  });

  const commands: Command[] = [
    command('openFolder', undefined, async () => {
      const paths = await chooseFolders();
      if (paths) await addAndFocus(paths);
    }),
    command('addFolder', undefined, async (args) => {
      const given: string[] = [];
      const list = (args as { paths?: unknown } | undefined)?.paths;
      if (Array.isArray(list)) given.push(...list.filter((p): p is string => typeof p === 'string'));
      const one = pathArg(args);
      if (one) given.push(one);
      if (given.length > 0) {
        app.panels.open(PANEL_ID);
        await service.addFolders(given);
        return;
      }
      const paths = await chooseFolders();
      if (paths) await addAndFocus(paths);
    }),
    command('togglePanel', undefined, () => app.panels.toggle(PANEL_ID), {
      checked: () => app.panels.isOpen(PANEL_ID),
    }),
    command('foldAll', has, () => service.foldAll()),
    command('unfoldAll', has, () => service.unfoldAll()),
    command('locateCurrentFile', `${has} && hasFilePath`, async (args) => {
      const path = pathArg(args) ?? activePath();
      if (path) await service.locate(path, { focus: true });
    }),
    command('refresh', has, (args) => {
      const path = pathArg(args);
      return service.refresh(path ? tree.find(path) : null);
    }),
    command('removeAllFolders', has, () => service.removeAll()),
    command('removeFolder', has, async (args) => {
      const path = (await operations()).targetPath(pathArg(args));
      const root = path ? tree.rootFor(path) : null;
      if (root) service.removeRoot(root);
    }),
    command('newFile', has, async (args) => (await operations()).create('file', pathArg(args))),
    command('newFolder', has, async (args) => (await operations()).create('folder', pathArg(args))),
    command('rename', has, async (args) => (await operations()).rename(pathArg(args))),
    command(
      'trash',
      has,
      async (args) =>
        (await operations()).trash(pathArg(args), { ask: (args as { ask?: unknown } | undefined)?.ask !== false }),
      {
        title: trashTitle,
      },
    ),
    command('copyPath', has, async (args) => {
      const ops = await operations();
      const path = ops.targetPath(pathArg(args));
      if (path) return ops.copy(path);
    }),
    command('copyName', has, async (args) => {
      const ops = await operations();
      const path = ops.targetPath(pathArg(args));
      if (path) return ops.copy(baseName(path));
    }),
    command('findInFiles', `${has} && workspaceCanFindInFiles`, async (args) => {
      const folder = await folderOfArg(args);
      if (folder) await app.commands.execute('search.findInFiles', { directory: folder });
    }),
    command(
      'reveal',
      has,
      async (args) => {
        const ops = await operations();
        const path = ops.targetPath(pathArg(args));
        if (path) return ops.reveal(path);
      },
      { title: revealTitle },
    ),
    command('openTerminal', has, async (args) => {
      const folder = await folderOfArg(args);
      if (folder) await (await operations()).openTerminal(folder);
    }),
    command(
      'openFile',
      undefined,
      async (args) => {
        const path = pathArg(args);
        if (path) return (await operations()).openFile(path);
      },
      { palette: false },
    ),
    command('openWithDefaultApp', has, async (args) => {
      const ops = await operations();
      const path = ops.targetPath(pathArg(args));
      if (path) return ops.openWithDefaultApp(path);
    }),
    command(
      'toggleHidden',
      undefined,
      () => app.settings.set(SETTING_SHOW_HIDDEN, app.settings.get(SETTING_SHOW_HIDDEN) !== true),
      {
        checked: () => app.settings.get(SETTING_SHOW_HIDDEN) === true,
      },
    ),
    command(
      'terminalForActiveFile',
      'hasFilePath',
      async () => {
        const path = activePath();
        const folder = path ? parentPath(path) : null;
        if (folder) await (await operations()).openTerminal(folder);
      },
      { category: 'common:menu.file' },
    ),
    command(
      'activeFileFolderAsWorkspace',
      'hasFilePath',
      async () => {
        const path = activePath();
        if (!path) return;
        if (tree.rootFor(path)) app.panels.open(PANEL_ID);
        else {
          const folder = parentPath(path);
          if (!folder) return;
          app.panels.open(PANEL_ID);
          await service.addFolders([folder]);
        }
        await service.locate(path, { quiet: true });
      },
      { category: 'common:menu.file' },
    ),
  ];
  disposables.push(app.commands.registerAll(commands));

  // Menus.
  const ws = (id: string, group: string, order: number, extra: Partial<MenuItem> = {}): MenuItem => ({
    command: `workspace.${id}`,
    group,
    order,
    ...extra,
  });
  disposables.push(
    app.menus.addSubmenu('file/openContaining', 'workspace:menu.openContaining', { group: '1_new', order: 10 }, 'file'),
    app.menus.add(
      'file/openContaining',
      {
        command: 'file.revealInFolder',
        label: osLabel('workspace:menu.finder', 'workspace:menu.explorer', 'workspace:menu.fileManager'),
        group: '1_open',
        order: 1,
      },
      ws('terminalForActiveFile', '1_open', 2, {
        label: app.os === 'windows' ? 'workspace:menu.cmd' : 'workspace:menu.terminal',
      }),
      ws('activeFileFolderAsWorkspace', '1_open', 3, { label: 'workspace:menu.folderAsWorkspace' }),
    ),
    app.menus.add('file', ws('openFolder', '1_new', 20)),
    app.menus.add('view', ws('togglePanel', '7_panels', 10)),
    app.menus.add(
      'workspace/root',
      ws('removeFolder', '1_root', 1),
      ws('removeAllFolders', '1_root', 2),
      ws('refresh', '1_root', 3),
      ws('newFile', '2_new', 1),
      ws('newFolder', '2_new', 2),
      ws('copyPath', '3_copy', 1),
      ws('findInFiles', '4_find', 1, { when: 'workspaceCanFindInFiles' }),
      ws('reveal', '5_os', 1),
      ws('openTerminal', '5_os', 2),
      ws('toggleHidden', '9_options', 1),
    ),
    app.menus.add(
      'workspace/folder',
      ws('newFile', '2_new', 1),
      ws('newFolder', '2_new', 2),
      ws('rename', '3_edit', 1),
      ws('trash', '3_edit', 2),
      ws('copyPath', '4_copy', 1),
      ws('copyName', '4_copy', 2),
      ws('findInFiles', '5_find', 1, { when: 'workspaceCanFindInFiles' }),
      ws('reveal', '6_os', 1),
      ws('openTerminal', '6_os', 2),
    ),
    app.menus.add(
      'workspace/file',
      ws('openFile', '1_open', 1),
      ws('openWithDefaultApp', '1_open', 2),
      ws('rename', '3_edit', 1),
      ws('trash', '3_edit', 2),
      ws('copyPath', '4_copy', 1),
      ws('copyName', '4_copy', 2),
      ws('reveal', '6_os', 1),
      ws('openTerminal', '6_os', 2),
    ),
    app.menus.add(
      'workspace/empty',
      ws('addFolder', '1_folders', 1),
      ws('removeAllFolders', '1_folders', 2),
      ws('refresh', '1_folders', 3),
      ws('toggleHidden', '9_options', 1),
    ),
  );

  // The panel.
  const panelCommands: PanelCommands = {
    title: (id) => app.i18n.label(app.commands.get(id)?.title ?? id),
    keyLabel: (id) => app.keybindings.labelFor(id),
    isEnabled: (id) => app.commands.isEnabled(id),
    run: (id) => void app.commands.execute(id, undefined, 'toolbar'),
  };
  const actions: TreeViewActions = {
    openFile: (path) => void app.commands.execute('workspace.openFile', { path }),
    rename: (path) => void app.commands.execute('workspace.rename', { path }),
    trash: (path) => void app.commands.execute('workspace.trash', { path }),
    contextMenu: (menuId, x, y, anchor) => app.contextMenu.show(menuId, x, y, anchor),
    t: (key, options) => app.t(key, options),
    os: app.os,
    locale: () => app.i18n.locale,
  };
  disposables.push(
    app.panels.register({
      id: PANEL_ID,
      title: 'workspace:title',
      region: 'left',
      toggleCommand: 'workspace.togglePanel',
      // The tree and its styles arrive when the panel first shows.
      render: lazyView(async () => {
        const { WorkspacePanel } = await import('./WorkspacePanel');
        return () => createElement(WorkspacePanel, { service, commands: panelCommands, actions });
      }),
    }),
  );

  // The panel's open state drives the folder watch.
  let open = app.panels.isOpen(PANEL_ID);
  const onLayout = () => {
    const now = app.panels.isOpen(PANEL_ID);
    if (now === open) return;
    open = now;
    watch.setActive(now);
    if (now && service.restored) {
      service.queueRefresh(service.visibleLoadedFolders());
      void service.save();
    }
  };
  const unsubscribeLayout = app.panels.layout.subscribe(onLayout);
  disposables.push({ dispose: unsubscribeLayout });
  if (open) watch.setActive(true);

  // Quick open.
  disposables.push(
    registerQuickOpenSource(app, {
      id: 'workspace',
      onOpen: () => service.index.ensureFresh(),
      items: (query, { limit, isListed }) => {
        if (query.trim() === '' || tree.roots.length === 0) return [];
        const several = tree.roots.length > 1;
        return service.index.search(query, limit, isListed).map((match) => {
          const baseAt = match.rel.lastIndexOf('/') + 1;
          const prefix = several ? `${baseName(match.root) || match.root}/` : '';
          const label = match.rel.slice(baseAt);
          return {
            key: `workspace:${match.path}`,
            kind: 'file',
            group: app.t('workspace:quickOpen.group'),
            label,
            labelMatches: match.positions.filter((p) => p >= baseAt).map((p) => p - baseAt),
            description: prefix + match.rel,
            descriptionMatches: match.positions.map((p) => p + prefix.length),
            action: { type: 'source' as const, source: 'workspace', value: match.path },
            completion: label,
          };
        });
      },
      accept: (value) => app.commands.execute('workspace.openFile', { path: value }, 'palette'),
    }),
    service.index.onDidChange(() => notifyQuickOpenSources(app)),
  );

  // Restore at start-up; save before quitting and when the page is hidden.
  // The saved workspace is the feature's part of the session: start-up reads it, and asks for this
  // code when there is one.
  // A saved workspace that cannot be read is left as it is: without a restore nothing saves over it.
  void sessionPart(app, WORKSPACE_FILE).then(
    (text) => service.restore(text),
    () => undefined,
  );
  disposables.push(app.onBeforeQuit(() => service.save()));
  if (typeof document !== 'undefined') {
    const onHide = () => {
      if (document.visibilityState === 'hidden') void service.save();
    };
    document.addEventListener('visibilitychange', onHide);
    disposables.push({ dispose: () => document.removeEventListener('visibilitychange', onHide) });
  }

  return {
    service,
    operations,
    watch,
    dispose: () => {
      for (const d of disposables.reverse()) d.dispose();
      watch.dispose();
      service.dispose();
      provided.dispose();
    },
  };
}
