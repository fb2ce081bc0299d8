// The feature registration `terminal`: the built-in extension "vl.terminal" with its panel,
// commands, menus, keys and preferences.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { defineExtension } from '../../services/extensions/registry';
import { FOLDER_WORKSPACE } from '../../services/points/folderworkspace';
import { TERMINAL_EXTENSION_ID, TERMINAL_PANEL_ID as PANEL_ID, TERMINAL_SERVICE } from '../../services/points/terminal';
import { lazyView } from '../../services/ui/react/lazy-view';
import { loadOnce } from '../../base/load-once';
import { toDisposable, type Disposable } from '../../base/events';
import { addPreferencePage } from '../../services/preferences/model';
import english from './locales/en.json';

const CATEGORY = 'terminal:category';
const ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="4" width="18" height="16" rx="2"/><path d="m7 9 3 3-3 3M12 15h5"/></svg>';

function activate(app: App): Disposable {
  // The service and its panel load when a command first needs them; until then nothing runs.
  let stopped = false;
  const runtime = loadOnce(async () => {
    const { TerminalRuntime } = await import('./runtime');
    const started = new TerminalRuntime(app);
    if (stopped) started.dispose();
    return started;
  });
  const loaded = () => (stopped ? undefined : runtime.loaded);
  const service = loadOnce(async () => (await runtime()).service);
  // The workspace tree's folder menus open a terminal in the folder under the menu.
  const openHereItem = (group: string) => () => {
    const target = app.service(FOLDER_WORKSPACE)?.tree.selected;
    return target?.isDir ? [{ command: 'terminal.openHere', args: { path: target.path }, group, order: 3 }] : [];
  };
  const provided = app.provide(TERMINAL_SERVICE, service);
  app.context.set('terminalFocus', () => loaded()?.service.hasFocus() ?? false);
  app.context.set('terminalHasSession', () => (loaded()?.service.sessions.get().length ?? 0) > 0);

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
      command(
        'toggle',
        runtime.use((r) => r.toggle()),
        { keys: [{ key: 'Ctrl-`' }], checked: () => app.panels.isOpen(PANEL_ID) },
      ),
      command(
        'new',
        service.use((s) => void s.open()),
        { keys: [{ key: 'Ctrl-Shift-`' }] },
      ),
      command(
        'newInFileDir',
        service.use((s) => void s.open({ cwd: s.defaultCwd('fileDir') })),
      ),
      command(
        'openHere',
        async (args) => {
          const path = args && typeof args === 'object' ? (args as { path?: unknown }).path : undefined;
          if (typeof path !== 'string' || !path) return false;
          (await service()).open({ cwd: path });
          return true;
        },
        { palette: false },
      ),
      command(
        'runSelection',
        runtime.use((r) => r.runSelection()),
        { when: 'hasDocument' },
      ),
      command(
        'kill',
        service.use((s) => {
          const session = s.active();
          if (session) s.close(session.id);
        }),
        { when: has },
      ),
      command(
        'clear',
        service.use((s) => s.clear()),
        { when: has },
      ),
      command(
        'copy',
        service.use((s) => s.copySelection()),
        { when: has, palette: false },
      ),
      command(
        'paste',
        service.use((s) => s.pasteClipboard()),
        { when: has, palette: false },
      ),
      command(
        'rename',
        runtime.use((r, args: unknown) => r.rename(args)),
        { when: has },
      ),
    ]),
    app.keybindings.addKeyScope({
      contains: (element) => loaded()?.service.root.contains(element) ?? false,
      allows: (binding) => loaded()?.service.allowsBinding(binding) ?? true,
    }),
    app.panels.register({
      id: PANEL_ID,
      title: 'terminal:panel.title',
      region: 'bottom',
      toggleCommand: 'terminal.toggle',
      render: lazyView(runtime.use((r) => () => r.panel())),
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
  ];

  return toDisposable(() => {
    stopped = true;
    disposables.forEach((d) => d.dispose());
    runtime.loaded?.dispose();
    provided.dispose();
    app.context.set('terminalFocus', false);
    app.context.set('terminalHasSession', false);
    app.menus.invalidate();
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
