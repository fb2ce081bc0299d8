// The feature registration `run`: the Run menu and dialog, saved run commands with their
// shortcuts, and the Run Output panel. It loads once start-up is done: until then the declared
// saved commands of "runCommands.json" stand in for its keys and menu entries.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { loadOnce, type LoadOnce } from '../../base/load-once';
import type { Command } from '../../services/commands/commands';
import { keyLabelFor, type KeyOs } from '../../services/keybindings/keys';
import { registerShortcutMapperTab } from '../../services/keybindings/mapper-tabs';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';
import type { RunRuntime } from './runtime';
import { PANEL_ID } from './panel-id';
import { defaultRunCommands, nameProblemKey, RunCommandStore } from './store';
import { RUN_COMMANDS } from '../../services/points/run-commands';
import { CONFIG } from '../../services/backend-domains';
import './run.css';

const CATEGORY = 'common:menu.run';
const NOT_MODAL = '!runModalOpen';

export interface RunFeature {
  /** The service and dialogs, loaded with the first run or the first look at the output. */
  runtime: LoadOnce<RunRuntime>;
  store: RunCommandStore;
  /** Settles once the saved commands are read and offered to the importers. */
  loaded: Promise<void>;
}

export function registerRun(app: App): RunFeature {
  app.i18n.addBundle('run', { en: english });
  app.settings.registerDefaults({
    'run.history': [],
    'run.captureOutput': true,
    'run.saveBeforeRun': false,
    'run.workingDirectory': 'document',
    'run.shell': '',
    'run.outputWrap': false,
  });
  const os = app.os as KeyOs;
  const store = new RunCommandStore(app.service(CONFIG), app.os, (key) => app.t(`run:defaults.${key}`));
  const runtime = loadOnce(async () => (await import('./runtime')).startRun(app, store));
  const loaded = () => runtime.loaded?.service;

  app.context.set('runProcessRunning', () => loaded()?.running ?? false);
  app.context.set('runHasLast', () => loaded()?.hasLast ?? false);
  app.context.set('runModalOpen', () => app.dialogs.isOpen);
  app.dialogs.stack.subscribe(() => app.menus.invalidate());

  const runSaved = (args: unknown): Promise<boolean> | boolean => {
    const name = args && typeof args === 'object' ? (args as { name?: unknown }).name : undefined;
    const saved = typeof name === 'string' ? store.get(name) : undefined;
    if (!saved) {
      app.notifications.error(app.t('run:errors.notFound', { name: String(name ?? '') }));
      return false;
    }
    return runtime.use(({ service }) => service.run(saved.command, { capture: saved.capture === true }))();
  };

  const command = (id: string, title: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `run.${id}`,
    title: `run:cmd.${title}`,
    category: CATEGORY,
    recordable: false,
    ...extra,
    run,
  });

  app.commands.registerAll([
    command(
      'run',
      'run',
      runtime.use((r) => r.openRunDialog()),
      { when: NOT_MODAL, keys: [{ key: 'F5' }] },
    ),
    command(
      'execute',
      'execute',
      (args) => {
        const a = args && typeof args === 'object' ? (args as { command?: unknown; capture?: unknown }) : {};
        if (typeof a.command !== 'string' || !a.command.trim()) return false;
        const line = a.command;
        return runtime.use(({ service }) => service.run(line, { capture: a.capture !== false }))();
      },
      { palette: false },
    ),
    command('command', 'command', runSaved, { when: NOT_MODAL, palette: false }),
    command(
      'rerun',
      'rerun',
      runtime.use(({ service }) => service.rerun()),
      { when: `runHasLast && ${NOT_MODAL}` },
    ),
    command('stop', 'stop', () => loaded()?.stop(), { when: 'runProcessRunning' }),
    command('clearOutput', 'clearOutput', () => loaded()?.clear()),
    command('toggleOutput', 'toggleOutput', () => app.panels.toggle(PANEL_ID), {
      checked: () => app.panels.isOpen(PANEL_ID),
    }),
    command(
      'toggleWrap',
      'toggleWrap',
      () => app.settings.set('run.outputWrap', app.settings.get('run.outputWrap') !== true),
      {
        checked: () => app.settings.get('run.outputWrap') === true,
      },
    ),
    command(
      'toggleAutoScroll',
      'toggleAutoScroll',
      runtime.use(({ service }) => service.output.setFollow(!service.output.follow.get())),
      // The output follows its end until the user scrolls away.
      { checked: () => loaded()?.output.follow.get() ?? true },
    ),
    command('modifyCommands', 'modify', () => app.commands.execute('settings.shortcutMapper', { tab: 'run' }, 'api'), {
      when: NOT_MODAL,
    }),
  ]);

  app.menus.add(
    'run',
    { command: 'run.run', group: '1_run', order: 1 },
    { command: 'run.rerun', group: '1_run', order: 2 },
    { command: 'run.stop', group: '1_run', order: 3 },
    { command: 'run.modifyCommands', group: '3_manage', order: 1 },
  );
  app.menus.addProvider('run', () =>
    store.list().map((saved, i) => ({
      command: 'run.command',
      args: { name: saved.name },
      label: saved.name,
      literal: true,
      group: '2_saved',
      order: i + 1,
      ...(saved.shortcut ? { keyLabel: keyLabelFor(saved.shortcut, os) } : {}),
    })),
  );
  app.menus.addSubmenu('run/output', 'run:menu.output', { group: '4_output', order: 1 });
  app.menus.add(
    'run/output',
    { command: 'run.toggleOutput', label: 'run:menu.showPanel', group: '1_panel', order: 1 },
    { command: 'run.clearOutput', label: 'run:menu.clear', group: '1_panel', order: 2 },
    { command: 'run.toggleWrap', label: 'run:menu.wrap', group: '2_view', order: 1 },
    { command: 'run.toggleAutoScroll', label: 'run:menu.autoScroll', group: '2_view', order: 2 },
  );

  store.onDidChange(() => {
    app.keybindings.setExtraBindings(
      'run',
      store
        .list()
        .filter((saved) => saved.shortcut)
        .map((saved) => ({ key: saved.shortcut!, command: 'run.command', args: { name: saved.name } })),
    );
    app.menus.invalidate();
  });
  app.panels.register({
    id: PANEL_ID,
    title: 'run:panel.title',
    region: 'bottom',
    toggleCommand: 'run.toggleOutput',
    render: lazyView(async () => {
      const [{ service }, { RunPanel }] = await Promise.all([runtime(), import('./RunPanel')]);
      return () => createElement(RunPanel, { app, service });
    }),
  });

  registerShortcutMapperTab({
    id: 'run',
    command: 'run.command',
    category: () => app.t('run:mapper.category'),
    list: () => store.list(),
    setShortcut: async (name, shortcut) => void (await store.setShortcut(name, shortcut ?? null)),
    rename: async (oldName, newName) => void (await store.rename(oldName, newName)),
    remove: async (name) => void (await store.remove(name)),
    nameProblem: (name, current) => {
      const problem = nameProblemKey(name);
      if (problem) return app.t(problem);
      return name.trim() !== current && store.get(name.trim()) ? app.t('run:save.error.exists') : undefined;
    },
    onDidChange: store.onDidChange,
  });

  // The importers add to the list once it is read, so none writes over commands not read yet.
  const listRead = store.load().then(() => {
    app.provide(RUN_COMMANDS, {
      list: () => store.list(),
      get: (name) => store.get(name),
      save: (entry) => store.save(entry),
      presets: (system) =>
        defaultRunCommands(system, (key) => key).map((preset) => ({
          ...preset,
          key: preset.name,
          name: app.t(`run:defaults.${preset.name}`),
        })),
    });
  });

  app.onBeforeQuit(() => loaded()?.dispose());

  return { runtime, store, loaded: listRead };
}
