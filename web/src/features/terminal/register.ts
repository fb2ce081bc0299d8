// The feature registration `terminal`: the built-in extension "vl.terminal" with its panel,
// commands, menus, keys and preferences.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { defineExtension } from '../../services/extensions/registry';
import { FOLDER_WORKSPACE } from '../../services/points/folderworkspace';
import { TERMINAL_EXTENSION_ID, TERMINAL_SERVICE } from '../../services/points/terminal';
import { toDisposable, type Disposable } from '../../base/events';
import { addPreferencePage } from '../../services/preferences/model';
import english from './locales/en.json';
import { PANEL_ID, TerminalService } from './service';
import { TerminalPanel } from './TerminalPanel';
import './terminal.css';

const CATEGORY = 'terminal:category';
const RUN_IDLE_QUIET_MS = 300;
const RUN_IDLE_LIMIT_MS = 5000;
const ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="4" width="18" height="16" rx="2"/><path d="m7 9 3 3-3 3M12 15h5"/></svg>';

/** The selection, else the current line; CRLF and CR become LF and trailing line feeds go. */
export function selectionToRun(app: App): string {
  const doc = app.docs.active();
  if (!doc) return '';
  const { state } = doc;
  const main = state.selection.main;
  const text = main.empty ? state.doc.lineAt(main.head).text : state.sliceDoc(main.from, main.to);
  return text.replace(/\r\n?/g, '\n').replace(/\n+$/, '');
}

function activate(app: App): Disposable {
  const workspaceRoots = () => app.service(FOLDER_WORKSPACE)?.tree.roots.map((root) => root.path) ?? [];
  const service = new TerminalService(app, workspaceRoots);
  // The workspace tree's folder menus open a terminal in the folder under the menu.
  const openHereItem = (group: string) => () => {
    const target = app.service(FOLDER_WORKSPACE)?.tree.selected;
    return target?.isDir ? [{ command: 'terminal.openHere', args: { path: target.path }, group, order: 3 }] : [];
  };
  const provided = app.provide(TERMINAL_SERVICE, service);
  app.context.set('terminalFocus', () => service.hasFocus());
  app.context.set('terminalHasSession', () => service.sessions.get().length > 0);
  const invalidate = () => app.menus.invalidate();

  const toggle = () => {
    if (app.panels.isOpen(PANEL_ID) && service.hasFocus()) {
      app.panels.close(PANEL_ID);
      app.docs.activeView()?.focus();
    } else if (service.sessions.get().length === 0) service.open();
    else {
      app.panels.open(PANEL_ID);
      service.focus();
    }
  };

  const runSelection = async () => {
    const text = selectionToRun(app);
    if (!text.trim()) return false;
    const usable = (s: ReturnType<TerminalService['active']>) => s && s.kind === 'shell' && s.live;
    let target = usable(service.active())
      ? service.active()
      : [...service.sessions.get()].reverse().find((s) => usable(s));
    if (target) {
      service.activate(target.id, false);
      app.panels.open(PANEL_ID);
    } else {
      target = service.open({ focus: false });
      await target.whenIdle(RUN_IDLE_QUIET_MS, RUN_IDLE_LIMIT_MS);
    }
    service.paste(target, text);
    service.sendText(target, '\r');
    return true;
  };

  const rename = async (args: unknown) => {
    const id = args && typeof args === 'object' ? (args as { id?: unknown }).id : undefined;
    const session = typeof id === 'string' ? service.get(id) : service.active();
    if (!session) return false;
    const title = await app.dialogs.prompt({
      title: app.t('terminal:rename.title'),
      label: app.t('terminal:rename.label'),
      value: session.title,
      validate: (text) => (text.trim() ? null : app.t('terminal:rename.empty')),
    });
    if (title !== null) service.rename(session.id, title);
    service.activate(session.id, true);
    return title !== null;
  };

  const command = (id: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `terminal.${id}`,
    title: `terminal:cmd.${id}`,
    category: CATEGORY,
    recordable: false,
    ...extra,
    run,
  });
  const has = 'terminalHasSession';

  const disposables: Disposable[] = [
    app.commands.registerAll([
      command('toggle', toggle, { keys: [{ key: 'Ctrl-`' }], checked: () => app.panels.isOpen(PANEL_ID) }),
      command('new', () => void service.open(), { keys: [{ key: 'Ctrl-Shift-`' }] }),
      command('newInFileDir', () => void service.open({ cwd: service.defaultCwd('fileDir') })),
      command(
        'openHere',
        (args) => {
          const path = args && typeof args === 'object' ? (args as { path?: unknown }).path : undefined;
          if (typeof path !== 'string' || !path) return false;
          service.open({ cwd: path });
          return true;
        },
        { palette: false },
      ),
      command('runSelection', runSelection, { when: 'hasDocument' }),
      command(
        'kill',
        () => {
          const session = service.active();
          if (session) service.close(session.id);
        },
        { when: has },
      ),
      command('clear', () => service.clear(), { when: has }),
      command('copy', () => service.copySelection(), { when: has, palette: false }),
      command('paste', () => service.pasteClipboard(), { when: has, palette: false }),
      command('rename', rename, { when: has }),
    ]),
    app.keybindings.addKeyScope({
      contains: (element) => service.root.contains(element),
      allows: (binding) => service.allowsBinding(binding),
    }),
    app.panels.register({
      id: PANEL_ID,
      title: 'terminal:panel.title',
      region: 'bottom',
      toggleCommand: 'terminal.toggle',
      render: () => createElement(TerminalPanel, { app, service }),
    }),
    app.menus.add('view', { command: 'terminal.toggle', group: '7_panels', order: 60 }),
    app.menus.addProvider('workspace/folder', openHereItem('6_os')),
    app.menus.addProvider('workspace/root', openHereItem('5_os')),
    app.menus.addSubmenu('tools/terminal', 'terminal:menu.terminal', { group: '8_terminal', order: 1 }),
    app.menus.add(
      'tools/terminal',
      { command: 'terminal.new', group: '1_new', order: 1 },
      { command: 'terminal.newInFileDir', group: '1_new', order: 2 },
      { command: 'terminal.runSelection', group: '2_run', order: 1 },
      { command: 'terminal.toggle', label: 'terminal:menu.show', group: '3_panel', order: 1 },
      { command: 'terminal.clear', group: '3_panel', order: 2 },
      { command: 'terminal.rename', group: '3_panel', order: 3 },
      { command: 'terminal.kill', group: '3_panel', order: 4 },
    ),
    app.menus.add(
      'terminal/context',
      { command: 'terminal.copy', group: '1_clipboard', order: 1 },
      { command: 'terminal.paste', group: '1_clipboard', order: 2 },
      { command: 'terminal.clear', group: '2_terminal', order: 1 },
      { command: 'terminal.rename', group: '2_terminal', order: 2 },
      { command: 'terminal.new', group: '3_session', order: 1 },
      { command: 'terminal.kill', group: '3_session', order: 2 },
    ),
    addPreferencePage(app, {
      id: TERMINAL_EXTENSION_ID,
      label: () => app.t('terminal:ext.name'),
      group: 'common:menu.plugins',
      items: [
        {
          key: 'terminal.shell',
          kind: 'string',
          labelKey: 'terminal:prefs.shell',
          hintKey: 'terminal:prefs.shellHint',
        },
        {
          key: 'terminal.shellArgs',
          kind: 'string',
          labelKey: 'terminal:prefs.shellArgs',
          hintKey: 'terminal:prefs.shellArgsHint',
        },
        {
          key: 'terminal.cwd',
          kind: 'select',
          labelKey: 'terminal:prefs.cwd',
          options: () => [
            { value: 'workspace', label: app.t('terminal:prefs.cwdWorkspace') },
            { value: 'fileDir', label: app.t('terminal:prefs.cwdFileDir') },
            { value: 'home', label: app.t('terminal:prefs.cwdHome') },
          ],
        },
        {
          key: 'terminal.fontSize',
          kind: 'number',
          labelKey: 'terminal:prefs.fontSize',
          hintKey: 'terminal:prefs.fontSizeHint',
          min: 0,
          max: 72,
        },
        {
          key: 'terminal.scrollback',
          kind: 'number',
          labelKey: 'terminal:prefs.scrollback',
          min: 0,
          max: 100_000,
          step: 100,
        },
      ],
    }),
    app.settings.onDidChange(({ keys }) => {
      if (keys.some((key) => key.startsWith('terminal.') || key === 'editor.fontFamily' || key === 'editor.fontSize'))
        service.refreshOptions();
    }),
    toDisposable(service.sessions.subscribe(invalidate)),
    app.onBeforeQuit(() => service.dispose()),
  ];
  // A theme switch changes the root's attributes; the colours are read again on the next frame.
  const themeWatch = new MutationObserver(() => requestAnimationFrame(() => service.refreshOptions()));
  themeWatch.observe(document.documentElement, { attributes: true });

  return toDisposable(() => {
    themeWatch.disconnect();
    disposables.forEach((d) => d.dispose());
    service.dispose();
    provided.dispose();
    app.context.set('terminalFocus', false);
    app.context.set('terminalHasSession', false);
    invalidate();
  });
}

export function registerTerminal(app: App): void {
  app.i18n.addBundle('terminal', { en: english });
  app.settings.registerDefaults({
    'terminal.shell': '',
    'terminal.shellArgs': '',
    'terminal.fontSize': 0,
    'terminal.scrollback': 5000,
    'terminal.cwd': 'workspace',
  });
  defineExtension(app, {
    id: TERMINAL_EXTENSION_ID,
    name: 'terminal:ext.name',
    description: 'terminal:ext.description',
    icon: ICON,
    activate,
  });
}
