// The feature registration `run`: the Run menu and dialog, saved run commands with their
// shortcuts, and the Run Output panel.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { keyLabelFor, type KeyOs } from '../../services/keybindings/keys';
import { BackendError } from '../../backend/errors';
import { conflictNames, confirmShortcutConflict } from '../../services/keybindings/shortcut-conflicts';
import { registerShortcutMapperTab } from '../../services/keybindings/mapper-tabs';
import { quoteForInsertion, UnsafeExpansion } from './expand';
import english from './locales/en.json';
import { RunDialog, type RunChoice } from './RunDialog';
import { RunPanel } from './RunPanel';
import { SaveWithShortcutDialog, type SaveChoice } from '../../services/ui/react/SaveWithShortcutDialog';
import { PANEL_ID, RunService } from './service';
import { defaultRunCommands, nameProblemKey, RunCommandStore } from './store';
import { RUN_COMMANDS } from '../../services/points/run-commands';
import './run.css';

const CATEGORY = 'common:menu.run';
const NOT_MODAL = '!runModalOpen';

export interface RunFeature {
  service: RunService;
  store: RunCommandStore;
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
  const service = new RunService(app);
  const store = new RunCommandStore(app.backend, app.os, (key) => app.t(`run:defaults.${key}`));

  app.context.set('runProcessRunning', () => service.running);
  app.context.set('runHasLast', () => service.hasLast);
  app.context.set('runModalOpen', () => app.dialogs.isOpen);
  app.dialogs.stack.subscribe(() => app.menus.invalidate());

  const conflictsFor = (name: string) => (key: string) =>
    conflictNames(app, key, { command: 'run.command', args: { name } });

  const saveCommand = async (command: string, capture: boolean): Promise<void> => {
    const choice = await app.dialogs.show<SaveChoice | null>(
      (close) =>
        createElement(SaveWithShortcutDialog, {
          os,
          className: 'vl-run-save',
          texts: {
            title: app.t('run:save.title'),
            name: app.t('run:save.name'),
            shortcut: app.t('run:save.shortcut'),
            hint: app.t('run:save.hint'),
          },
          preface: createElement('code', { className: 'vl-run-save-command' }, command),
          nameProblem: (name: string) => {
            const problem = nameProblemKey(name);
            return problem ? app.t(problem) : null;
          },
          replaces: (name: string) => (store.get(name) !== undefined ? app.t('run:save.replaces', { name }) : null),
          conflicts: (key: string) => conflictsFor('')(key),
          close,
        }),
      null,
    );
    if (!choice) return;
    if (
      choice.shortcut &&
      !(await confirmShortcutConflict(app, choice.shortcut, conflictsFor(choice.name)(choice.shortcut), choice.name))
    )
      return;
    try {
      await store.save({
        name: choice.name,
        command,
        ...(choice.shortcut ? { shortcut: choice.shortcut } : {}),
        ...(capture ? { capture: true as const } : {}),
      });
      app.notifications.success(app.t('run:save.saved', { name: choice.name }));
    } catch (error) {
      app.notifications.error(app.t('run:errors.saveFailed', { message: BackendError.from(error).message }));
    }
  };

  let dialogOpen = false;
  const openRunDialog = async (): Promise<boolean> => {
    if (dialogOpen) return false;
    dialogOpen = true;
    let choice: RunChoice | null;
    try {
      const history = app.settings.get<unknown>('run.history');
      const values = service.context();
      choice = await app.dialogs.show<RunChoice | null>(
        (close) =>
          createElement(RunDialog, {
            history: Array.isArray(history) ? history.filter((h): h is string => typeof h === 'string') : [],
            capture: app.settings.get('run.captureOutput') !== false,
            values,
            expand: (text: string) => {
              try {
                return service.expand(text, values);
              } catch (error) {
                if (!(error instanceof UnsafeExpansion)) throw error;
                return app.t('run:errors.unsafeVariable', { name: error.variable });
              }
            },
            browse: async (before: string) => {
              const chosen = await app.backend.showOpenDialog({
                title: app.t('run:dialog.browseTitle'),
                ...(app.lastDirectory() ? { defaultPath: app.lastDirectory()! } : {}),
              });
              const path = chosen?.[0];
              if (!path) return null;
              app.rememberDirectory(path);
              try {
                return quoteForInsertion(before, path, service.shellFlavor());
              } catch (error) {
                if (!(error instanceof UnsafeExpansion)) throw error;
                app.notifications.error(app.t('run:errors.unsafeVariable', { name: error.variable }));
                return null;
              }
            },
            save: saveCommand,
            close,
          }),
        null,
      );
    } finally {
      dialogOpen = false;
      app.docs.activeView()?.focus();
    }
    if (!choice) return false;
    service.remember(choice.text);
    app.settings.set('run.captureOutput', choice.capture);
    return service.run(choice.text, { capture: choice.capture });
  };

  const runSaved = (args: unknown): Promise<boolean> | boolean => {
    const name = args && typeof args === 'object' ? (args as { name?: unknown }).name : undefined;
    const saved = typeof name === 'string' ? store.get(name) : undefined;
    if (!saved) {
      app.notifications.error(app.t('run:errors.notFound', { name: String(name ?? '') }));
      return false;
    }
    return service.run(saved.command, { capture: saved.capture === true });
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
    command('run', 'run', () => openRunDialog(), { when: NOT_MODAL, keys: [{ key: 'F5' }] }),
    command(
      'execute',
      'execute',
      (args) => {
        const a = args && typeof args === 'object' ? (args as { command?: unknown; capture?: unknown }) : {};
        if (typeof a.command !== 'string' || !a.command.trim()) return false;
        return service.run(a.command, { capture: a.capture !== false });
      },
      { palette: false },
    ),
    command('command', 'command', runSaved, { when: NOT_MODAL, palette: false }),
    command('rerun', 'rerun', () => service.rerun(), { when: `runHasLast && ${NOT_MODAL}` }),
    command('stop', 'stop', () => service.stop(), { when: 'runProcessRunning' }),
    command('clearOutput', 'clearOutput', () => service.clear()),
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
    command('toggleAutoScroll', 'toggleAutoScroll', () => service.output.setFollow(!service.output.follow.get()), {
      checked: () => service.output.follow.get(),
    }),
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
  service.status.subscribe(() => app.menus.invalidate());
  service.output.follow.subscribe(() => app.menus.invalidate());

  app.settings.onDidChange(({ keys }) => {
    if (keys.includes('run.outputWrap')) service.output.setWrap(app.settings.get('run.outputWrap') === true);
  });
  app.keybindings.onDidChange(() => service.output.refreshKeymap());
  app.i18n.onDidChangeLocale(() => service.output.refreshLabel());

  app.panels.register({
    id: PANEL_ID,
    title: 'run:panel.title',
    region: 'bottom',
    toggleCommand: 'run.toggleOutput',
    render: () => createElement(RunPanel, { app, service }),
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

  app.onStartup(6, () => store.load());
  app.onBeforeQuit(() => service.dispose());

  return { service, store };
}
