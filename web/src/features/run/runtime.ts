// The Run code that arrives with the first run or the first look at its output: the service that
// runs commands and shows their output, and the Run and Save dialogs.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { KeyOs } from '../../services/keybindings/keys';
import { BackendError } from '../../backend/errors';
import { conflictNames, confirmShortcutConflict } from '../../services/keybindings/shortcut-conflicts';
import { SaveWithShortcutDialog, type SaveChoice } from '../../services/ui/react/SaveWithShortcutDialog';
import { quoteForInsertion, UnsafeExpansion } from './expand';
import { RunDialog, type RunChoice } from './RunDialog';
import { RunService } from './service';
import { nameProblemKey, type RunCommandStore } from './store';
import { WINDOW } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export interface RunRuntime {
  service: RunService;
  /** Asks for a command line and runs it; false when the dialog was cancelled or already open. */
  openRunDialog(): Promise<boolean>;
}

export function startRun(app: App, store: RunCommandStore): RunRuntime {
  const os = app.os as KeyOs;
  const service = new RunService(app);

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
              const chosen = await app.service(WINDOW).showOpenDialog({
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

  service.status.subscribe(() => app.menus.invalidate());
  service.output.follow.subscribe(() => app.menus.invalidate());
  featureEvents(app, 'run').on('configurationChanged', ({ keys }) => {
    if (keys.includes('run.outputWrap')) service.output.setWrap(app.settings.get('run.outputWrap') === true);
  });
  app.keybindings.onDidChange(() => service.output.refreshKeymap());
  app.i18n.onDidChangeLocale(() => service.output.refreshLabel());

  return { service, openRunDialog };
}
