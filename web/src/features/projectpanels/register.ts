// The three project panels, registered by the "panels" feature: commands, menus, keys, the
// panels themselves, the state file, the restore at start-up and the quit guard.
import './projects.css';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command, KeyEntry } from '../../services/commands/commands';
import type { MenuItem } from '../../services/ui/menus';
import { isContainer, walkNodes, type ProjectNode } from './model';
import { PANEL_NUMBERS, type PanelNumber, type ProjectPanel } from './panel';
import type { PanelViewActions } from './ProjectPanelView';
import { lazyView } from '../../services/ui/react/lazy-view';
import type { ScanRequest } from './scan';
import { panelId, ProjectPanels, type WriteClipboard } from './service';
import english from './locales/en.json';
import { WINDOW } from '../../services/backend-domains';

const CATEGORY = 'panels:project.category';
const FOCUS_DELAY_MS = 500;
const FOCUS_INTERVAL_MS = 10_000;

type Target = { n: PanelNumber; panel: ProjectPanel; node: ProjectNode | null };

const CONTAINER = "projectNodeKind == 'project' || projectNodeKind == 'folder'";
const ANY_NODE = `${CONTAINER} || projectNodeKind == 'file'`;
const FILE = "projectNodeKind == 'file'";

export function registerProjectPanels(app: App, writeClipboard: WriteClipboard): ProjectPanels {
  app.i18n.addBundle('panels', { en: english });
  const service = new ProjectPanels(app, writeClipboard);
  const text = (key: string, values?: Record<string, unknown>) => app.t(`panels:project.${key}`, values);
  let treeFocus = false;
  // The code loads once start-up is done (or with a panel's first show, or a command): the state
  // file is read with start-up's deferred work.
  const restored = app.whenStarted(() => service.restore());

  const target = (args: unknown): Target => {
    const given = (args && typeof args === 'object' ? args : {}) as { panel?: unknown; node?: unknown };
    const n = PANEL_NUMBERS.find((p) => p === given.panel) ?? service.lastUsed;
    const panel = service.panels[n];
    const node = (typeof given.node === 'string' ? panel.find(given.node) : null) ?? panel.selected();
    return { n, panel, node };
  };

  app.context.set('projectNodeKind', () => service.panel().selected()?.kind ?? '');
  app.context.set('projectCanMoveUp', () => service.panel().canMove(service.panel().selected(), -1));
  app.context.set('projectCanMoveDown', () => service.panel().canMove(service.panel().selected(), 1));
  app.context.set('projectWorkspaceHasFile', () => service.panel().file !== null);
  app.context.set('projectTreeFocus', () => treeFocus);

  const command = (
    id: string,
    when: string | undefined,
    run: (t: Target, args: unknown) => unknown,
    extra: Partial<Command> = {},
  ): Command => ({
    id: `project.${id}`,
    title: `panels:project.commands.${id}`,
    category: CATEGORY,
    recordable: false,
    ...(when ? { when } : {}),
    // A command run before the saved panels are back waits for them, rather than acting on an empty panel.
    run: async (args) => {
      await restored;
      return run(target(args), args);
    },
    ...extra,
  });
  const focusKeys = (key: string, mac: string): KeyEntry[] => [{ key, mac, when: 'projectTreeFocus' }];
  const pathArg = (args: unknown) => {
    const path = (args as { path?: unknown } | undefined)?.path;
    return typeof path === 'string' && path !== '' ? path : undefined;
  };

  const fromDirectory = async ({ n, node }: Target) => {
    if (!node || !isContainer(node) || node.kind === 'root') return;
    const initial: ScanRequest = service.fromDirectory ?? {
      directory: app.lastDirectory() ?? app.homeDir,
      filters: '*.*',
      inSubfolders: true,
      inHiddenFolders: false,
    };
    const { FromDirectoryDialog } = await import('./FromDirectoryDialog');
    const request = await app.dialogs.show<ScanRequest | null>(
      (close) =>
        createElement(FromDirectoryDialog, {
          initial,
          t: (key) => text(`fromDirectory.${key}`),
          cancelLabel: app.t('common:actions.cancel'),
          browse: async (current) =>
            (await app.service(WINDOW).showOpenDialog({ directory: true, defaultPath: current || app.homeDir }))?.[0] ??
            null,
          close,
        }),
      null,
    );
    if (request) await service.addFromDirectory(n, node, request);
  };

  const commands: Command[] = [
    ...PANEL_NUMBERS.map((n) =>
      command(`togglePanel${n}`, undefined, () => app.panels.toggle(panelId(n)), {
        checked: () => app.panels.isOpen(panelId(n)),
      }),
    ),
    command('newWorkspace', undefined, ({ n }) => service.newWorkspace(n)),
    command('openWorkspace', undefined, ({ n }, args) => service.openWorkspace(n, pathArg(args))),
    command('reloadWorkspace', 'projectWorkspaceHasFile', ({ n }) => service.reload(n)),
    command('saveWorkspace', undefined, ({ n }) => service.save(n)),
    command('saveWorkspaceAs', undefined, ({ n }, args) => service.saveAs(n, pathArg(args))),
    command('saveWorkspaceCopyAs', undefined, ({ n }, args) => service.saveCopyAs(n, pathArg(args))),
    command('addProject', undefined, ({ n }) => service.addProject(n)),
    command('rename', ANY_NODE, ({ n, node }) => node && service.rename(n, node)),
    command('addFolder', CONTAINER, ({ n, node }) => node && service.addFolder(n, node)),
    command('addFiles', CONTAINER, async ({ n, node }, args) => {
      if (!node) return;
      const paths = (args as { paths?: unknown } | undefined)?.paths;
      if (Array.isArray(paths))
        return service.addFilePaths(
          n,
          node,
          paths.filter((p): p is string => typeof p === 'string'),
        );
      return service.addFiles(n, node);
    }),
    command('addFilesFromDirectory', CONTAINER, fromDirectory),
    command('remove', ANY_NODE, ({ n, node }) => node && service.remove(n, node), {
      keys: [...focusKeys('Delete', 'Delete'), { key: '', mac: 'Mod-Backspace', when: 'projectTreeFocus' }],
    }),
    command('moveUp', 'projectCanMoveUp', ({ panel, node }) => node && panel.move(node, -1), {
      keys: focusKeys('Ctrl-ArrowUp', 'Alt-ArrowUp'),
    }),
    command('moveDown', 'projectCanMoveDown', ({ panel, node }) => node && panel.move(node, 1), {
      keys: focusKeys('Ctrl-ArrowDown', 'Alt-ArrowDown'),
    }),
    command('open', FILE, ({ node }) => node && service.openFile(node), {
      keys: [{ key: 'Enter', when: 'projectTreeFocus' }],
    }),
    command('openAll', `${CONTAINER} || projectNodeKind == 'root'`, ({ node }) => node && service.openAll(node)),
    command('copyPath', FILE, ({ node }) => node && service.copyPath(node)),
    command('modifyFilePath', FILE, ({ n, node }, args) => node && service.modifyFilePath(n, node, pathArg(args))),
  ];
  app.commands.registerAll(commands);

  // Menus.
  const item = (id: string, group: string, order: number, extra: Partial<MenuItem> = {}): MenuItem => ({
    command: `project.${id}`,
    group,
    order,
    ...extra,
  });
  const rename = (group: string) => item('rename', group, 1, { keyLabel: 'F2' });
  const workspaceItems = [
    item('newWorkspace', '1_workspace', 1),
    item('openWorkspace', '1_workspace', 2),
    item('reloadWorkspace', '1_workspace', 3),
    item('saveWorkspace', '2_save', 1),
    item('saveWorkspaceAs', '2_save', 2),
    item('saveWorkspaceCopyAs', '2_save', 3),
  ];
  const containerItems = [
    rename('1_edit'),
    item('addFolder', '2_add', 1),
    item('addFiles', '2_add', 2),
    item('addFilesFromDirectory', '2_add', 3),
    item('remove', '3_remove', 1),
    item('moveUp', '4_move', 1),
    item('moveDown', '4_move', 2),
    item('openAll', '5_open', 1),
  ];
  app.menus.addSubmenu('view/project', 'panels:project.menu', { group: '7_panels', order: 5 });
  app.menus.add('view/project', ...PANEL_NUMBERS.map((n) => item(`togglePanel${n}`, '1_panels', n)));
  app.menus.add('project/root', item('addProject', '0_project', 1), ...workspaceItems, item('openAll', '5_open', 1));
  app.menus.add('project/project', ...containerItems);
  app.menus.add('project/folder', ...containerItems);
  app.menus.add(
    'project/file',
    item('open', '0_open', 1),
    rename('1_edit'),
    item('modifyFilePath', '1_edit', 2),
    item('remove', '3_remove', 1),
    item('moveUp', '4_move', 1),
    item('moveDown', '4_move', 2),
    item('copyPath', '5_copy', 1),
  );
  app.menus.add('project/workspaceMenu', ...workspaceItems, item('addProject', '3_project', 1));
  app.menus.addProvider('project/editMenu', () => {
    const node = service.panel().selected();
    if (!node || node.kind === 'root') return [item('addProject', '0_project', 1)];
    const items = [item('moveUp', '1_move', 1), item('moveDown', '1_move', 2), rename('2_edit')];
    if (isContainer(node))
      items.push(
        item('addFolder', '3_add', 1),
        item('addFiles', '3_add', 2),
        item('addFilesFromDirectory', '3_add', 3),
      );
    items.push(item('remove', '4_remove', 1));
    if (node.kind === 'file') items.push(item('modifyFilePath', '5_file', 1));
    return items;
  });

  // The panels, registered again whenever their title changes.
  const registered = new Map<PanelNumber, { title: string; dispose(): void }>();
  const registerPanel = (n: PanelNumber) => {
    const title = service.title(n);
    const current = registered.get(n);
    if (current?.title === title) return;
    const panel = service.panels[n];
    const actions: PanelViewActions = {
      run: (id, node) => {
        service.lastUsed = n;
        void app.commands.execute(id, { panel: n, node: node.id });
      },
      contextMenu: (node, x, y, anchor) => {
        service.lastUsed = n;
        panel.select(node);
        app.contextMenu.show(`project/${node.kind}`, x, y, anchor);
      },
      menu: (menuId, x, y, anchor) => {
        service.lastUsed = n;
        app.contextMenu.show(menuId, x, y, anchor);
      },
      shown: (nodes) => void service.checkMissing(panel, nodes),
      focusChanged: (focused) => {
        treeFocus = focused;
        if (focused) service.lastUsed = n;
      },
      t: text,
      locale: () => app.i18n.locale,
    };
    const disposable = app.panels.register({
      id: panelId(n),
      title,
      region: 'left',
      toggleCommand: `project.togglePanel${n}`,
      render: lazyView(async () => {
        const { ProjectPanelView } = await import('./ProjectPanelView');
        return () => createElement(ProjectPanelView, { panel, actions });
      }),
    });
    // The new definition replaces the old one first, so disposing the old one keeps the panel open.
    current?.dispose();
    registered.set(n, { title, dispose: () => disposable.dispose() });
  };
  for (const n of PANEL_NUMBERS) {
    registerPanel(n);
    service.panels[n].onDidChange(() => registerPanel(n));
  }
  app.i18n.onDidChangeLocale(() => {
    for (const n of PANEL_NUMBERS) {
      registered.get(n)!.title = '';
      registerPanel(n);
    }
  });

  // Opening a panel checks its shown rows and is remembered in the state file.
  const wasOpen = new Map(PANEL_NUMBERS.map((n) => [n, app.panels.isOpen(panelId(n))]));
  app.panels.layout.subscribe(() => {
    for (const n of PANEL_NUMBERS) {
      const open = app.panels.isOpen(panelId(n));
      if (open === wasOpen.get(n)) continue;
      wasOpen.set(n, open);
      if (open) void service.checkShownRows(service.panels[n]);
      service.scheduleState();
    }
  });

  // Coming back to the window re-checks the open panels, at most once per 10 s.
  if (typeof window !== 'undefined') {
    let lastCheck = -Infinity;
    window.addEventListener('focus', () => {
      setTimeout(() => {
        const now = Date.now();
        if (now - lastCheck < FOCUS_INTERVAL_MS) return;
        lastCheck = now;
        for (const n of PANEL_NUMBERS) {
          if (app.panels.isOpen(panelId(n)))
            void service.checkMissing(service.panels[n], [...walkNodes(service.panels[n].root)]);
        }
      }, FOCUS_DELAY_MS);
    });
  }

  app.addQuitGuard(() => service.canQuit(), { replacesDocumentCheck: false });
  app.onBeforeQuit(() => service.flushState());
  if (typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') void service.flushState();
    });
  }
  return service;
}
