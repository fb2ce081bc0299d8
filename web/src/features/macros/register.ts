// The feature registration `macros`: recording, playback as one undo step, saving macros with
// their shortcuts. Until this loads, the saved macros' keys and menu entries are the declared ones
// read at start (its contributes.json), and the importers' calls to its service wait for it.
import { Circle, Play, Repeat, Save, Square } from 'lucide-react';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { keyLabelFor, type KeyOs } from '../../services/keybindings/keys';
import { confirmShortcutConflict, conflictNames } from '../../services/keybindings/shortcut-conflicts';
import { registerShortcutMapper } from './mapper/register';
import { registerShortcutMapperTab } from '../../services/keybindings/mapper-tabs';
import { SaveWithShortcutDialog, type SaveChoice } from '../../services/ui/react/SaveWithShortcutDialog';
import { loadOnce } from '../../base/load-once';
import type { UndoGrouping } from './grouping';
import english from './locales/en.json';
import type { PlaybackEnd, PlaybackOptions, StepFailure } from './playback';
import { MacroRecorder } from './recorder';
import type { RunChoice } from './RunMacroDialog';
import './macros.css';
import type { Macro, MacroStep } from './store';
import { savedMacros, startSavedMacros } from './saved-macros';
import { EditorView } from '@codemirror/view';
import { history } from '@codemirror/commands';
import { formatHistory } from '../../services/documents/format';
import { featureEvents } from '../../services/contributions/registry';

const CATEGORY = 'common:menu.macro';
const R = '!macroRecording && !macroPlaying && !macroModalOpen';
const NOTICE_AFTER_MS = 1000;
export const MAX_NAME = 100;
const icon = (component: typeof Circle, className?: string) =>
  createElement(component, { size: 16, strokeWidth: 1.75, 'aria-hidden': true, className });

function optionsOf(args: unknown): PlaybackOptions & { name?: string } {
  const a = args && typeof args === 'object' ? (args as Record<string, unknown>) : {};
  const result: PlaybackOptions & { name?: string } = {};
  if (typeof a.times === 'number') result.times = a.times;
  if (a.untilEof === true) result.untilEof = true;
  if (typeof a.name === 'string') result.name = a.name;
  return result;
}

export interface MacrosFeature {
  recorder: MacroRecorder;
  macros(): readonly Macro[];
  current(): readonly MacroStep[];
  play(steps: readonly MacroStep[], options: PlaybackOptions): Promise<boolean>;
  /** Settles once the saved macros are read and their keys and menu entries are this code's. */
  loaded: Promise<void>;
}

export function registerMacros(app: App): MacrosFeature {
  app.i18n.addBundle('macros', { en: english });
  const loaded = startSavedMacros(app);
  const recorder = new MacroRecorder(app.commands);
  let current: MacroStep[] = [];
  let playing = false;
  let stopRequested = false;
  let modalOpen = 0;
  const store = () => savedMacros(app);
  const saved = () => store().list();

  const setKeys = () => {
    app.context.set('macroRecording', recorder.recording);
    app.context.set('macroPlaying', playing);
    app.context.set('macroHasRecording', current.length > 0);
    app.context.set('macroModalOpen', modalOpen > 0);
  };
  const refreshKeys = () => {
    setKeys();
    store().setHasRecording(current.length > 0);
    showRecording();
    app.menus.invalidate();
  };
  const modal = async <T>(run: () => Promise<T>): Promise<T> => {
    modalOpen++;
    refreshKeys();
    try {
      return await run();
    } finally {
      modalOpen--;
      refreshKeys();
    }
  };
  setKeys();
  app.menus.invalidate();

  // Every transaction of every editor passes here, so the grouping of a playback sees its target's.
  // Nothing is recorded or played before the first recording or playback: the editors get it then.
  let grouping: { view: EditorView; group: UndoGrouping } | null = null;
  let watching = false;
  const watchEditors = () => {
    if (watching) return;
    watching = true;
    recorder.listen();
    app.editor.registerExtension([
      recorder.extension(),
      EditorView.updateListener.of((update) => {
        if (grouping && grouping.view === update.view) for (const tr of update.transactions) grouping.group.observe(tr);
      }),
    ]);
  };

  const startRecording = () => {
    if (recorder.recording || playing) return false;
    watchEditors();
    current = [];
    recorder.start();
    refreshKeys();
    return true;
  };
  const stopRecording = () => {
    if (!recorder.recording) return false;
    current = recorder.stop();
    refreshKeys();
    return true;
  };

  const reasonText = (failure: StepFailure) => {
    const command = failure.command
      ? app.commands.get(failure.command)
        ? app.t(app.commands.get(failure.command)!.title)
        : failure.command
      : '';
    return app.t(`macros:reason.${failure.reason}`, { command, message: failure.message ?? '' });
  };

  // The player arrives with the first playback.
  const player = loadOnce(async () => {
    const [{ playSteps }, { UndoGrouping }] = await Promise.all([import('./playback'), import('./grouping')]);
    return { playSteps, UndoGrouping };
  });
  const play = async (steps: readonly MacroStep[], options: PlaybackOptions): Promise<boolean> => {
    if (playing || recorder.recording || steps.length === 0) return false;
    watchEditors();
    playing = true;
    stopRequested = false;
    refreshKeys();
    let code: Awaited<ReturnType<typeof player>>;
    try {
      code = await player();
    } catch (error) {
      playing = false;
      refreshKeys();
      throw error;
    }
    const { playSteps, UndoGrouping } = code;
    let target: Document | null = app.docs.active();
    let lost: 'activeChanged' | 'closed' | null = null;
    let stepRunning = false;
    const subscriptions = [
      featureEvents(app, 'macros').on('activeEditorChanged', () => {
        if (stepRunning) target = app.docs.active();
        else if (target && app.docs.active() !== target && !lost) lost = 'activeChanged';
      }),
    ];
    const closedCheck = () => !!target && !app.docs.all().includes(target);
    const view = target ? app.docs.activeView() : null;
    const groupable = steps.every(
      (s) =>
        s.type === 'text' ||
        (s.id.startsWith('editor.') &&
          !['editor.undo', 'editor.redo', 'editor.undoSelection', 'editor.redoSelection'].includes(s.id)),
    );
    if (view && groupable) {
      grouping = {
        view,
        group: new UndoGrouping(view, app.editor.compartments.history, [history(), formatHistory], formatHistory),
      };
    }
    let notice: number | null = null;
    const timer = setTimeout(() => {
      notice = app.notifications.show({
        kind: 'info',
        message: app.t('macros:running'),
        actions: [{ label: app.t('macros:stop'), run: () => void (stopRequested = true) }],
        timeout: 0,
      });
    }, NOTICE_AFTER_MS);
    let end: PlaybackEnd = { kind: 'cancelled' };
    try {
      end = await playSteps(
        steps,
        options,
        {
          activeDocument: () => app.docs.active(),
          viewOf: (doc) => (doc === app.docs.active() ? app.docs.activeView() : null),
          isReadOnly: (doc) => doc.isReadOnly(),
          hasCommand: (id) => app.commands.has(id),
          isEnabled: (id) => app.commands.isEnabled(id),
          execute: (id, args) => app.commands.execute(id, args, 'macro'),
          now: () => performance.now(),
          yieldToPage: () => new Promise((resolve) => setTimeout(resolve, 0)),
        },
        {
          cancelled: () => {
            if (closedCheck() && !lost) lost = 'closed';
            return stopRequested || lost !== null;
          },
          target: () => target,
          setTarget: (doc) => void (target = doc),
          setStepRunning: (running) => void (stepRunning = running),
          checkpoint: () => grouping?.group.checkpoint(),
        },
      );
    } catch (error) {
      console.error('[vantorel] macro playback failed', error);
    } finally {
      clearTimeout(timer);
      if (notice !== null) app.notifications.dismiss(notice);
      subscriptions.forEach((s) => s.dispose());
      if (grouping) grouping.group.finish(!closedCheck());
      grouping = null;
      playing = false;
      refreshKeys();
    }
    if (lost) app.notifications.warn(app.t(lost === 'closed' ? 'macros:stoppedClosed' : 'macros:stoppedActiveChanged'));
    if (end.kind === 'limit') {
      app.notifications.warn(app.t('macros:safetyLimit', { count: end.runs }));
    }
    if (end.kind === 'failed') {
      if (!end.failure.shown) {
        app.notifications.error(app.t('macros:failedAt', { step: end.failure.step, reason: reasonText(end.failure) }));
      }
      return false;
    }
    return !lost;
  };

  const stepsNamed = (name: string | undefined) =>
    name === undefined ? current : (saved().find((m) => m.name === name)?.steps ?? []);

  const validateName = (name: string): string | null => {
    const trimmed = name.trim();
    if (!trimmed) return app.t('macros:save.nameMissing');
    if (trimmed.length > MAX_NAME) return app.t('macros:save.nameTooLong');
    if (app.t(trimmed) !== trimmed) return app.t('macros:save.nameReserved');
    return null;
  };

  const writeMacros = async (next: Macro[]): Promise<boolean> => {
    try {
      await store().write(next);
    } catch (error) {
      app.notifications.error(
        app.t('macros:save.failed', { message: error instanceof Error ? error.message : String(error) }),
      );
      return false;
    }
    return true;
  };

  const saveCurrent = async (args: unknown): Promise<boolean> => {
    if (!current.length) return false;
    const a = args && typeof args === 'object' ? (args as Record<string, unknown>) : {};
    let name: string | null = typeof a.name === 'string' ? a.name : null;
    let shortcut = typeof a.shortcut === 'string' && a.shortcut ? a.shortcut : undefined;
    if (name === null) {
      const os = app.os as KeyOs;
      const names = (key: string) => conflictNames(app, key, { command: 'macro.run' });
      let choice: SaveChoice | null;
      try {
        choice = await modal(async () => {
          const answer = await app.dialogs.show<SaveChoice | null>(
            (close) =>
              createElement(SaveWithShortcutDialog, {
                os,
                className: 'vl-macro-save',
                texts: {
                  title: app.t('macros:save.title'),
                  name: app.t('macros:save.name'),
                  shortcut: app.t('macros:save.shortcut'),
                  hint: app.t('macros:save.hint', {
                    example: keyLabelFor(os === 'macos' ? 'Ctrl-Meta-y' : 'Ctrl-Alt-y', os),
                  }),
                },
                nameProblem: validateName,
                replaces: (name: string) =>
                  saved().some((m) => m.name === name) ? app.t('macros:save.replaces', { name }) : null,
                conflicts: names,
                close,
              }),
            null,
          );
          if (
            answer?.shortcut &&
            !(await confirmShortcutConflict(app, answer.shortcut, names(answer.shortcut), answer.name))
          )
            return null;
          return answer;
        });
      } finally {
        app.docs.activeView()?.focus();
      }
      if (!choice) return false;
      name = choice.name;
      if (choice.shortcut) shortcut = choice.shortcut;
    }
    if (validateName(name)) return false;
    const macro: Macro = { name: name.trim(), steps: current.map((s) => ({ ...s })) };
    if (shortcut) macro.shortcut = shortcut;
    const list = saved();
    const at = list.findIndex((m) => m.name === macro.name);
    return writeMacros(at >= 0 ? list.map((m, i) => (i === at ? macro : m)) : [...list, macro]);
  };

  let lastRun: RunChoice = { times: '1', untilEof: false };
  const runMultiple = async (args: unknown): Promise<boolean> => {
    const options = optionsOf(args);
    if (options.times !== undefined || options.untilEof) return play(stepsNamed(options.name), options);
    const names = saved().map((m) => m.name);
    if (lastRun.name !== undefined && !names.includes(lastRun.name)) lastRun = { ...lastRun, name: undefined };
    if (lastRun.name === undefined && !current.length && names.length) lastRun = { ...lastRun, name: names[0] };
    const choice = await modal(async () => {
      const { RunMacroDialog } = await import('./RunMacroDialog');
      return app.dialogs.show<RunChoice | null>(
        (close) =>
          createElement(RunMacroDialog, {
            hasCurrent: current.length > 0,
            names,
            initial: lastRun,
            locale: app.i18n.locale,
            close,
          }),
        null,
      );
    });
    if (!choice) {
      app.docs.activeView()?.focus();
      return false;
    }
    lastRun = choice;
    app.docs.activeView()?.focus();
    return play(stepsNamed(choice.name), choice.untilEof ? { untilEof: true } : { times: Number(choice.times.trim()) });
  };

  const command = (name: string, run: Command['run'], when?: string, extra: Partial<Command> = {}): Command => ({
    id: `macro.${name}`,
    title: `macros:cmd.${name}`,
    category: CATEGORY,
    recordable: false,
    ...(when ? { when } : {}),
    ...extra,
    run,
  });

  app.commands.registerAll([
    command(
      'toggleRecording',
      () => (recorder.recording ? stopRecording() : startRecording()),
      '!macroPlaying && !macroModalOpen',
      {
        keys: [{ key: 'Mod-Shift-r' }],
      },
    ),
    command('startRecording', startRecording, R),
    command('stopRecording', stopRecording, 'macroRecording && !macroModalOpen'),
    command(
      'stopPlayback',
      () => {
        if (!playing) return false;
        stopRequested = true;
        return true;
      },
      'macroPlaying',
    ),
    command('play', (args) => play(current, optionsOf(args)), `macroHasRecording && ${R}`, {
      keys: [{ key: 'Ctrl-Shift-p' }],
    }),
    command('saveCurrent', saveCurrent, `macroHasRecording && ${R}`),
    command('runMultiple', runMultiple, `macroHasAny && ${R}`),
    command(
      'run',
      (args) => {
        const options = optionsOf(args);
        return play(stepsNamed(options.name), options);
      },
      R,
      { palette: false },
    ),
  ]);

  app.menus.add(
    'macro',
    {
      command: 'macro.toggleRecording',
      label: 'macros:cmd.startRecording',
      when: '!macroRecording',
      group: '1_record',
      order: 1,
    },
    {
      command: 'macro.toggleRecording',
      label: 'macros:cmd.stopRecording',
      when: 'macroRecording',
      group: '1_record',
      order: 1,
    },
    { command: 'macro.play', group: '1_record', order: 2 },
    { command: 'macro.stopPlayback', when: 'macroPlaying', group: '1_record', order: 2 },
    { command: 'macro.saveCurrent', group: '1_record', order: 3 },
    { command: 'macro.runMultiple', group: '1_record', order: 4 },
  );
  app.toolbar.add(
    { group: '7_macro', order: 1, command: 'macro.startRecording', icon: icon(Circle, 'vl-macro-record-icon') },
    { group: '7_macro', order: 2, command: 'macro.stopRecording', icon: icon(Square) },
    { group: '7_macro', order: 3, command: 'macro.play', icon: icon(Play) },
    { group: '7_macro', order: 4, command: 'macro.runMultiple', icon: icon(Repeat) },
    { group: '7_macro', order: 5, command: 'macro.saveCurrent', icon: icon(Save) },
  );

  let recItem: { dispose(): void } | null = null;
  function showRecording() {
    if (recorder.recording && !recItem) {
      recItem = app.statusBar.add({
        id: 'macroRecording',
        align: 'left',
        order: 1,
        render: () =>
          createElement(
            'button',
            {
              type: 'button',
              className: 'vl-status-item vl-macro-rec',
              title: app.t('macros:status.recTitle'),
              onClick: () => void app.commands.execute('macro.stopRecording', undefined, 'toolbar'),
            },
            createElement('span', { className: 'vl-macro-rec-dot', 'aria-hidden': true }, '●'),
            ' ',
            app.t('macros:status.rec'),
          ),
      });
    } else if (!recorder.recording && recItem) {
      recItem.dispose();
      recItem = null;
    }
  }

  // The mapper's "macros" tab: a shortcut or a deletion is written to "macros.json" at once.
  registerShortcutMapperTab({
    id: 'macros',
    command: 'macro.run',
    category: () => app.t('macros:mapper.macroCategory'),
    list: () => saved().map((m) => (m.shortcut ? { name: m.name, shortcut: m.shortcut } : { name: m.name })),
    setShortcut: async (name, shortcut) => {
      const next = saved().map((m) => {
        if (m.name !== name) return m;
        const { shortcut: _old, ...rest } = m;
        return shortcut ? { ...rest, shortcut } : rest;
      });
      await writeMacros(next);
    },
    remove: async (name) => void (await writeMacros(saved().filter((m) => m.name !== name))),
    nameProblem: (name) => validateName(name) ?? undefined,
    onDidChange: (listener) => store().onDidChange(listener),
  });
  registerShortcutMapper(app, modal);

  return { recorder, macros: saved, current: () => current, play, loaded };
}
