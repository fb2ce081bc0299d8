// Tab and window commands, the Window menu and the document switcher's commands.
import type { Command } from '../../services/commands/commands';
import type { FrameApp, FrameDocument, PaneId } from '../../frame/deps';
import { frameServices } from '../../frame/frame-services';

const CATEGORY = 'common:menu.window';
const TABS_WHEN = 'hasDocument && !dialogOpen';

/** Doubles each "&" before a word character, so a title shows literally in a menu. */
export function escapeMnemonic(title: string): string {
  return title.replace(/&(?=[\p{L}\p{N}_])/gu, '&&');
}

function activePaneTabs(app: FrameApp): { pane: PaneId; tabs: string[]; active: string | null } {
  const state = app.docs.state.get();
  const pane = state.activePane;
  return { pane, tabs: state.panes[pane].tabs, active: state.panes[pane].active };
}

function stepTab(app: FrameApp, direction: 1 | -1): void {
  const { pane, tabs, active } = activePaneTabs(app);
  if (tabs.length < 2) return;
  const at = active === null ? -1 : tabs.indexOf(active);
  const next = at < 0 ? 0 : (at + direction + tabs.length) % tabs.length;
  app.docs.activate(tabs[next]!, pane);
}

function moveTab(app: FrameApp, direction: 1 | -1): void {
  const { pane, tabs, active } = activePaneTabs(app);
  if (active === null) return;
  const at = tabs.indexOf(active);
  const to = at + direction;
  if (at < 0 || to < 0 || to >= tabs.length) return;
  app.docs.moveTab(active, pane, to, pane);
}

export function goToTab(app: FrameApp, args: unknown): void {
  const index = (args as { index?: unknown } | undefined)?.index;
  if (typeof index !== 'number' || !Number.isInteger(index) || index < 1) return;
  const { pane, tabs } = activePaneTabs(app);
  if (tabs.length === 0) return;
  const target = index >= 9 ? tabs.length - 1 : index - 1;
  if (target >= tabs.length) return;
  app.docs.activate(tabs[target]!, pane);
}

function docArg(app: FrameApp, args: unknown): FrameDocument | null {
  const id = (args as { docId?: unknown } | undefined)?.docId;
  return typeof id === 'string' ? (app.docs.get(id) ?? null) : app.docs.active();
}

export function windowCommands(app: FrameApp): Command[] {
  const { switcher } = frameServices(app);
  const switcherStep = (direction: 1 | -1, source: string) => {
    if (app.settings.get('tabs.mruSwitching') === false) {
      stepTab(app, direction);
      return;
    }
    switcher.step(direction, source);
  };
  const goToTabKeys = Array.from({ length: 9 }, (_, i) => ({ key: `Mod-${i + 1}`, args: { index: i + 1 } }));
  return [
    {
      id: 'window.nextTab',
      title: 'workbench:commands.nextTab',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: [{ key: 'Ctrl-PageDown', mac: 'Cmd-Alt-ArrowRight' }],
      run: () => stepTab(app, 1),
    },
    {
      id: 'window.previousTab',
      title: 'workbench:commands.previousTab',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: [{ key: 'Ctrl-PageUp', mac: 'Cmd-Alt-ArrowLeft' }],
      run: () => stepTab(app, -1),
    },
    {
      id: 'window.moveTabForward',
      title: 'workbench:commands.moveTabForward',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: [{ key: 'Ctrl-Shift-PageDown', mac: 'Cmd-Alt-Shift-ArrowRight' }],
      run: () => moveTab(app, 1),
    },
    {
      id: 'window.moveTabBackward',
      title: 'workbench:commands.moveTabBackward',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: [{ key: 'Ctrl-Shift-PageUp', mac: 'Cmd-Alt-Shift-ArrowLeft' }],
      run: () => moveTab(app, -1),
    },
    {
      id: 'window.goToTab',
      title: 'workbench:commands.goToTab',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: goToTabKeys,
      palette: false,
      run: (args) => goToTab(app, args),
    },
    {
      id: 'window.switchToOtherView',
      title: 'workbench:commands.switchToOtherView',
      category: CATEGORY,
      when: 'hasSubView && !dialogOpen',
      keys: [{ key: 'F8' }],
      run: () => {
        const other: PaneId = app.docs.activePane() === 'main' ? 'sub' : 'main';
        const doc = app.docs.activeIn(other);
        if (doc) app.docs.activate(doc, other);
      },
    },
    {
      id: 'window.moveToOtherView',
      title: 'workbench:commands.moveToOtherView',
      category: CATEGORY,
      when: TABS_WHEN,
      run: (args) => {
        const doc = docArg(app, args);
        if (doc) app.docs.moveToOtherView(doc);
      },
    },
    {
      id: 'window.docSwitcherNext',
      title: 'workbench:commands.docSwitcherNext',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: [{ key: 'Ctrl-Tab' }],
      recordable: false,
      run: (_args, source) => switcherStep(1, source),
    },
    {
      id: 'window.docSwitcherPrevious',
      title: 'workbench:commands.docSwitcherPrevious',
      category: CATEGORY,
      when: TABS_WHEN,
      keys: [{ key: 'Ctrl-Shift-Tab' }],
      recordable: false,
      run: (_args, source) => switcherStep(-1, source),
    },
    {
      id: 'window.activateDocument',
      title: 'workbench:commands.activateDocument',
      category: CATEGORY,
      when: '!dialogOpen',
      palette: false,
      recordable: false,
      run: (args) => {
        const id = (args as { docId?: unknown } | undefined)?.docId;
        if (typeof id === 'string' && app.docs.get(id)) app.docs.activate(id);
      },
      checked: (args) => {
        const id = (args as { docId?: unknown } | undefined)?.docId;
        return typeof id === 'string' && app.docs.active()?.id === id;
      },
    },
    {
      id: 'window.windowsDialog',
      title: 'workbench:commands.windowsDialog',
      category: CATEGORY,
      recordable: false,
      // Loaded with its first use: the first frame does not need it.
      run: async () => (await import('../../frame/dialogs/WindowsDialog')).openWindowsDialog(app),
    },
  ];
}

export function registerWindowMenus(app: FrameApp): void {
  const { menus } = app;
  menus.add(
    'window',
    { command: 'window.nextTab', group: '1_tabs', order: 1 },
    { command: 'window.previousTab', group: '1_tabs', order: 2 },
    { command: 'window.moveTabForward', group: '1_tabs', order: 3 },
    { command: 'window.moveTabBackward', group: '1_tabs', order: 4 },
    { command: 'window.switchToOtherView', group: '2_views', order: 1 },
    { command: 'window.moveToOtherView', group: '2_views', order: 2 },
    { command: 'window.docSwitcherNext', group: '3_switcher', order: 1 },
    { command: 'window.docSwitcherPrevious', group: '3_switcher', order: 2 },
    { command: 'window.windowsDialog', group: '8_windows', order: 1 },
  );
  menus.addSubmenu('window/goToTab', 'workbench:menu.goToTab', { group: '1_tabs', order: 5 });
  menus.addProvider('window/goToTab', () => [
    ...Array.from({ length: 8 }, (_, i) => ({
      command: 'window.goToTab',
      args: { index: i + 1 },
      label: app.t('workbench:tab', { n: i + 1 }),
      literal: true,
      order: i + 1,
    })),
    { command: 'window.goToTab', args: { index: 9 }, label: 'workbench:lastTab', order: 9 },
  ]);
  menus.addProvider('window', () =>
    app.docs
      .ordered()
      .slice(0, 10)
      .map((doc, i) => ({
        command: 'window.activateDocument',
        args: { docId: doc.id },
        label: `${i + 1} ${escapeMnemonic(app.docs.title(doc))}`,
        literal: true,
        group: '9_documents',
        order: i,
      })),
  );
}
