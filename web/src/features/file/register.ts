// The file feature: new, open, reload, the save commands, rename, the close commands,
// reveal and exit, with their menus, the tab context menu, the toolbar and the save-key guard.
import { FilePlus, FolderOpen, Save, SaveAll, X, XSquare } from 'lucide-react';
import { createElement } from 'react';
import type { Command } from '../../services/commands/commands';
import { revealFailureMessage } from '../../services/reveal-error';
import type { FrameApp, FrameDocument, PaneId } from '../../frame/deps';
import { installSaveKeyGuard } from './save-keys';
import { WINDOW } from '../../services/backend-domains';

const CATEGORY = 'common:menu.file';
const SAVE_WHEN = 'hasDocument && !pagedDocument && !dialogOpen';
const icon = (component: typeof Save) => createElement(component, { size: 16, strokeWidth: 1.75, 'aria-hidden': true });

interface Target {
  doc: FrameDocument;
  pane: PaneId;
}

/** The document named by `docId` (else the active one) and its pane. */
export function commandTarget(app: FrameApp, args: unknown): Target | null {
  const a = (args ?? {}) as { docId?: unknown; pane?: unknown };
  const doc = typeof a.docId === 'string' ? app.docs.get(a.docId) : app.docs.active();
  if (!doc) return null;
  const state = app.docs.state.get();
  let pane: PaneId;
  if (a.pane === 'main' || a.pane === 'sub') pane = a.pane;
  else if (state.panes.main.tabs.includes(doc.id)) pane = 'main';
  else if (state.panes.sub.tabs.includes(doc.id)) pane = 'sub';
  else pane = 'main';
  return { doc, pane };
}

function tabsOf(app: FrameApp, pane: PaneId): FrameDocument[] {
  return app.docs.state
    .get()
    .panes[pane].tabs.map((id) => app.docs.get(id))
    .filter((doc): doc is FrameDocument => doc !== undefined);
}

/** Closes the tabs of the target's pane chosen by position relative to the target. */
function closeRelative(
  app: FrameApp,
  args: unknown,
  pick: (index: number, at: number) => boolean,
): Promise<boolean> | void {
  const target = commandTarget(app, args);
  if (!target) return;
  const tabs = tabsOf(app, target.pane);
  const at = tabs.indexOf(target.doc);
  if (at < 0) return;
  const chosen = tabs.filter((_, i) => pick(i, at));
  if (chosen.length === 0) return;
  return app.docs.closeMany(chosen, false, target.pane);
}

async function openFiles(app: FrameApp): Promise<void> {
  const start = app.lastDirectory();
  const options: { title: string; multiple: boolean; defaultPath?: string } = {
    title: app.t('common:dialogs.open'),
    multiple: true,
  };
  if (start) options.defaultPath = start;
  const paths = await app.service(WINDOW).showOpenDialog(options);
  if (!paths || paths.length === 0) return;
  app.rememberDirectory(paths[0]!);
  await app.docs.openMany(paths);
}

async function reload(app: FrameApp, args: unknown): Promise<void> {
  const target = commandTarget(app, args);
  if (!target || target.doc.isUntitled) return;
  const { doc } = target;
  if (doc.isDirty()) {
    const answer = await app.dialogs.message({
      kind: 'warning',
      title: app.t('common:actions.reload'),
      message: app.t('common:dialogs.reloadDirty', { name: app.docs.title(doc) }),
      buttons: [
        { id: 'reload', label: app.t('common:actions.reload'), primary: true },
        { id: 'cancel', label: app.t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    if (answer !== 'reload') return;
  }
  await app.docs.reload(doc);
}

async function rename(app: FrameApp, args: unknown): Promise<void> {
  const target = commandTarget(app, args);
  if (!target) return;
  const { doc } = target;
  if (!doc.isUntitled) {
    await app.docs.renameOnDisk(doc);
    return;
  }
  const required = app.t('common:dialogs.nameRequired');
  const answer = await app.dialogs.prompt({
    title: app.t('common:dialogs.rename'),
    label: app.t('common:dialogs.newName'),
    value: app.docs.title(doc),
    validate: (value) => (value.trim() === '' ? required : null),
  });
  if (answer === null || answer.trim() === '') return;
  doc.untitledName = answer.trim();
  app.docs.refreshInfo(doc);
  app.docs.updateTitle();
}

export function fileCommands(app: FrameApp): Command[] {
  const withTarget = (fn: (t: Target) => unknown) => (args: unknown) => {
    const target = commandTarget(app, args);
    return target ? fn(target) : undefined;
  };
  const cmd = (id: string, rest: Omit<Command, 'id' | 'title' | 'category'>): Command => ({
    id,
    title: `common:commands.file.${id.slice('file.'.length)}`,
    category: CATEGORY,
    recordable: false,
    ...rest,
  });
  return [
    { ...cmd('file.new', { keys: [{ key: 'Mod-n' }], run: () => app.docs.newDocument() }), recordable: true },
    cmd('file.open', { keys: [{ key: 'Mod-o' }], run: () => openFiles(app) }),
    cmd('file.openPath', {
      palette: false,
      run: (args) => {
        const path = (args as { path?: unknown } | undefined)?.path;
        if (typeof path === 'string' && path !== '') return app.docs.open(path);
        return undefined;
      },
    }),
    cmd('file.reload', { when: 'hasFilePath', run: (args) => reload(app, args) }),
    cmd('file.save', { keys: [{ key: 'Mod-s' }], when: SAVE_WHEN, run: withTarget((t) => app.docs.save(t.doc)) }),
    cmd('file.saveAs', {
      keys: [{ key: 'Mod-Alt-s', mac: 'Mod-Shift-s' }],
      when: SAVE_WHEN,
      run: withTarget((t) => app.docs.saveAs(t.doc)),
    }),
    cmd('file.saveCopyAs', { when: SAVE_WHEN, run: withTarget((t) => app.docs.saveCopyAs(t.doc)) }),
    cmd('file.saveAll', {
      keys: [{ key: 'Mod-Shift-s', mac: 'Mod-Alt-s' }],
      when: '!dialogOpen',
      run: () => app.docs.saveAll(),
    }),
    cmd('file.rename', { when: SAVE_WHEN, run: (args) => rename(app, args) }),
    cmd('file.close', {
      keys: [{ key: 'Mod-w' }, { key: 'Mod-F4', mac: '' }],
      when: 'hasDocument && !dialogOpen',
      run: withTarget((t) => app.docs.close(t.doc, false, t.pane)),
    }),
    cmd('file.closeAll', {
      keys: [{ key: 'Mod-Shift-w' }],
      when: '!dialogOpen',
      run: () => app.docs.closeMany(app.docs.all()),
    }),
    cmd('file.closeOthers', { when: '!dialogOpen', run: (args) => closeRelative(app, args, (i, at) => i !== at) }),
    cmd('file.closeLeft', { when: '!dialogOpen', run: (args) => closeRelative(app, args, (i, at) => i < at) }),
    cmd('file.closeRight', { when: '!dialogOpen', run: (args) => closeRelative(app, args, (i, at) => i > at) }),
    cmd('file.closeUnchanged', {
      when: '!dialogOpen',
      run: () => {
        const unchanged = app.docs.all().filter((doc) => !doc.isDirty());
        return unchanged.length > 0 ? app.docs.closeMany(unchanged) : undefined;
      },
    }),
    cmd('file.revealInFolder', {
      when: 'hasFilePath && isDesktop',
      run: withTarget(async (t) => {
        if (!t.doc.path) return;
        try {
          await app.service(WINDOW).revealInFolder(t.doc.path);
        } catch (error) {
          const message = revealFailureMessage(app.t, error, t.doc.path);
          if (message) app.notifications.error(message);
          else app.docs.reportError(error, t.doc.path);
        }
      }),
    }),
    cmd('file.exit', { keys: [{ key: 'Alt-F4', mac: 'Mod-q' }], run: () => app.quit() }),
  ];
}

export function registerFileCommands(app: FrameApp): void {
  app.commands.registerAll(fileCommands(app));
  const { menus } = app;
  menus.add(
    'file',
    { command: 'file.new', group: '1_new', order: 10 },
    { command: 'file.open', group: '1_new', order: 20 },
    { command: 'file.reload', group: '1_new', order: 30 },
    { command: 'file.save', group: '2_save', order: 1 },
    { command: 'file.saveAs', group: '2_save', order: 2 },
    { command: 'file.saveCopyAs', group: '2_save', order: 3 },
    { command: 'file.saveAll', group: '2_save', order: 4 },
    { command: 'file.rename', group: '2_save', order: 5 },
    { command: 'file.close', group: '3_close', order: 1 },
    { command: 'file.closeAll', group: '3_close', order: 2 },
    { command: 'file.exit', group: '9_exit', order: 1 },
  );
  menus.addSubmenu('file/closeMultiple', 'common:menu.closeMultiple', { group: '3_close', order: 10 });
  menus.add(
    'file/closeMultiple',
    { command: 'file.closeOthers', order: 1 },
    { command: 'file.closeLeft', order: 2 },
    { command: 'file.closeRight', order: 3 },
    { command: 'file.closeUnchanged', order: 4 },
  );
  menus.add(
    'tab/context',
    { command: 'file.close', group: '1_close', order: 1 },
    { command: 'file.closeOthers', group: '1_close', order: 2 },
    { command: 'file.closeLeft', group: '1_close', order: 3 },
    { command: 'file.closeRight', group: '1_close', order: 4 },
    { command: 'file.closeUnchanged', group: '1_close', order: 5 },
    { command: 'file.save', group: '2_save', order: 1 },
    { command: 'file.saveAs', group: '2_save', order: 2 },
    { command: 'file.rename', group: '2_save', order: 3 },
    { command: 'file.reload', group: '2_save', order: 4 },
    { command: 'file.revealInFolder', group: '3_path', order: 1 },
  );
  app.toolbar.add(
    { group: '1_file', order: 1, command: 'file.new', icon: icon(FilePlus) },
    { group: '1_file', order: 2, command: 'file.open', icon: icon(FolderOpen) },
    { group: '1_file', order: 3, command: 'file.save', icon: icon(Save) },
    { group: '1_file', order: 4, command: 'file.saveAll', icon: icon(SaveAll) },
    { group: '1_file', order: 5, command: 'file.close', icon: icon(X) },
    { group: '1_file', order: 6, command: 'file.closeAll', icon: icon(XSquare) },
  );
  if (typeof window !== 'undefined') {
    const remove = installSaveKeyGuard(window, app);
    app.onWillQuit(() => remove());
  }
}
