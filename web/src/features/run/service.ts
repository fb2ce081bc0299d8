// Running command lines from the editor: captured runs stream into the Run Output panel,
// detached runs only report an early failure. One captured run is current at a time.
import { Observable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { ProcessEvent, ProcessExit, RunRequest } from '../../backend/types';
import type { App } from '../../services/app';
import { isUri } from '../../services/documents/paths';
import {
  expandCommand,
  folderOf,
  shellFlavor,
  UnsafeExpansion,
  variableValues,
  type ShellFlavor,
  type VariableValues,
} from './expand';
import { RunOutput } from './output-view';
import { PROCESSES } from '../../services/backend-domains';

import { PANEL_ID } from './panel-id';
export const HISTORY_LIMIT = 20;
const STOP_WAIT_MS = 5000;
const EARLY_EXIT_MS = 3000;
const TEXT_CAP = 32_768;
const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export type RunState = 'idle' | 'running' | 'finished' | 'terminated' | 'failed';

export interface RunStatus {
  state: RunState;
  command: string;
  cwd: string;
  exitCode: number | null;
  durationMs: number | null;
}

interface RunRecord {
  id: string;
  command: string;
  cwd: string;
  stopRequested: boolean;
  done: Promise<void>;
  settle(): void;
}

/** "run-", the time in base 36, "-", and 16 hexadecimal digits from the platform's secure random source. */
export function newRunId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `run-${Date.now().toString(36)}-${hex}`;
}

export function formatDuration(ms: number, locale: string): string {
  return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(ms / 1000)} s`;
}

export function formatSize(bytes: number, locale: string): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 ? 0 : 1;
  return `${new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value)} ${SIZE_UNITS[unit]}`;
}

const messageOf = (error: unknown) => BackendError.from(error).message;
const numberOr = (value: unknown, fallback: number | null) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

export class RunService {
  readonly status = new Observable<RunStatus>({
    state: 'idle',
    command: '',
    cwd: '',
    exitCode: null,
    durationMs: null,
  });
  readonly output: RunOutput;
  current: RunRecord | null = null;
  last: { command: string; cwd: string } | null = null;

  constructor(private readonly app: App) {
    this.output = new RunOutput({
      homeDir: app.homeDir,
      wrap: app.settings.get<boolean>('run.outputWrap') === true,
      keymap: () => app.keybindings.editorKeymap(),
      label: () => app.t('run:panel.title'),
      open: (target) => void this.openLocation(target),
    });
  }

  get running(): boolean {
    return this.current !== null;
  }

  get hasLast(): boolean {
    return this.last !== null;
  }

  /** The variable values of the active document at this moment. */
  context(): VariableValues {
    const doc = this.app.docs.active();
    const info = this.app.info;
    const common = { appDir: info.appDir ?? '', exePath: info.exePath ?? '' };
    if (!doc) return variableValues({ path: null, title: '', word: '', line: 1, column: 1, lineText: '', ...common });
    const state = doc.state;
    const main = state.selection.main;
    let word = '';
    if (!main.empty) word = state.sliceDoc(main.from, Math.min(main.to, main.from + TEXT_CAP));
    else {
      const range = state.wordAt(main.head);
      if (range) word = state.sliceDoc(range.from, range.to);
    }
    const line = state.doc.lineAt(main.head);
    return variableValues({
      path: doc.path ?? null,
      title: this.app.docs.title(doc),
      word,
      line: line.number,
      column: main.head - line.from + 1,
      lineText: line.text.slice(0, TEXT_CAP),
      ...common,
    });
  }

  shellFlavor(): ShellFlavor {
    return shellFlavor(String(this.app.settings.get('run.shell') ?? ''), this.app.os);
  }

  expand(text: string, values: VariableValues = this.context()): string {
    return expandCommand(text, values, this.shellFlavor());
  }

  workingDirectory(): string {
    const path = this.app.docs.active()?.path;
    if (this.app.settings.get('run.workingDirectory') !== 'home' && path && !isUri(path)) {
      const folder = folderOf(path);
      if (folder) return folder;
    }
    return this.app.homeDir;
  }

  remember(text: string): void {
    const entry = text.trim();
    if (!entry) return;
    const history = this.app.settings.get<unknown>('run.history');
    const list = Array.isArray(history) ? history.filter((h): h is string => typeof h === 'string' && h !== entry) : [];
    this.app.settings.set('run.history', [entry, ...list].slice(0, HISTORY_LIMIT));
  }

  /** Saves first when asked to; false when that failed or was cancelled. */
  private async saveBeforeRun(): Promise<boolean> {
    if (this.app.settings.get('run.saveBeforeRun') !== true) return true;
    const doc = this.app.docs.active();
    if (!doc || !doc.isDirty() || doc.isReadOnly()) return true;
    return this.app.docs.save(doc);
  }

  async run(text: string, options: { capture: boolean }): Promise<boolean> {
    if (!text.trim()) return false;
    if (!(await this.saveBeforeRun())) return false;
    let command: string;
    try {
      command = this.expand(text);
    } catch (error) {
      if (!(error instanceof UnsafeExpansion)) throw error;
      this.app.notifications.error(this.app.t('run:errors.unsafeVariable', { name: error.variable }), text);
      return false;
    }
    const folder = this.workingDirectory();
    return options.capture ? this.start(command, folder) : this.launch(command, folder);
  }

  async rerun(): Promise<boolean> {
    const last = this.last;
    if (!last) return false;
    if (!(await this.saveBeforeRun())) return false;
    return this.start(last.command, last.cwd);
  }

  request(commandLine: string, folder: string, capture: boolean): RunRequest {
    const request: RunRequest = { commandLine, cwd: folder, capture };
    const shell = String(this.app.settings.get('run.shell') ?? '').trim();
    if (shell) request.shell = shell;
    return request;
  }

  /**
   * Runs `attempt` in the folder; when the back end says that very folder is missing, once more
   * in the home folder. Answers the folder that was replaced, if any.
   */
  async startIn(
    folder: string,
    attempt: (folder: string, replaced: string | null) => Promise<unknown>,
  ): Promise<string | null> {
    try {
      await attempt(folder, null);
      return null;
    } catch (error) {
      const failure = BackendError.from(error);
      const home = this.app.homeDir;
      if (failure.code !== 'notFound' || failure.path !== folder || !home || folder === home) throw failure;
      await attempt(home, folder);
      return folder;
    }
  }

  /** A run without capture: only an early failure is reported. */
  async launch(command: string, folder: string): Promise<boolean> {
    const id = newRunId();
    const flavor = this.shellFlavor();
    const onEvent = (event: ProcessEvent) => {
      if (event.type !== 'exit' || numberOr(event.durationMs, 0)! > EARLY_EXIT_MS) return;
      const code = numberOr(event.code, null);
      const signal = numberOr(event.signal, null);
      let key: string | null = null;
      if (code === null) key = signal === null ? null : 'run:errors.exitedSignal';
      else if ((flavor === 'posix' && code === 127) || (flavor === 'cmd' && code === 9009))
        key = 'run:errors.exitedNotFound';
      else if (flavor === 'posix' && code === 126) key = 'run:errors.exitedNotExecutable';
      else if (code !== 0) key = 'run:errors.exitedEarly';
      if (key) this.app.notifications.error(this.app.t(key, { code, signal }), command);
    };
    try {
      const replaced = await this.startIn(folder, (used) =>
        this.app.service(PROCESSES).runProcess(id, this.request(command, used, false), onEvent),
      );
      if (replaced !== null) {
        this.app.notifications.show({
          kind: 'info',
          message: this.app.t('run:output.missingFolder', { folder: replaced }),
          detail: command,
        });
      }
      return true;
    } catch (error) {
      this.app.notifications.error(this.app.t('run:errors.startFailed', { message: messageOf(error) }), command);
      return false;
    }
  }

  /** A captured run; a run in progress is stopped first when the user agrees. */
  async start(command: string, folder: string): Promise<boolean> {
    const running = this.current;
    if (running) {
      const answer = await this.app.dialogs.message({
        kind: 'question',
        title: this.app.t('run:confirmStop.title'),
        message: this.app.t('run:confirmStop.message', { command: running.command }),
        buttons: [
          { id: 'stop', label: this.app.t('run:confirmStop.stop'), primary: true },
          { id: 'cancel', label: this.app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'stop') return false;
      await this.stopAndWait();
      if (this.current) return false;
    }
    let settle = () => undefined as void;
    const done = new Promise<void>((resolve) => (settle = resolve));
    const record: RunRecord = { id: newRunId(), command, cwd: folder, stopRequested: false, done, settle };
    this.current = record;
    this.last = { command, cwd: folder };
    this.app.panels.open(PANEL_ID);
    this.changed();
    try {
      await this.startIn(folder, async (used, replaced) => {
        record.cwd = used;
        this.last = { command, cwd: used };
        this.output.clear();
        this.output.cwd = used;
        this.output.info('header', `> ${command}  (${used})`);
        if (replaced !== null) this.output.info('notice', this.app.t('run:output.missingFolder', { folder: replaced }));
        this.setStatus({ state: 'running', command, cwd: used, exitCode: null, durationMs: null });
        await this.app
          .service(PROCESSES)
          .runProcess(record.id, this.request(command, used, true), (event) => this.onEvent(record, event));
      });
    } catch (error) {
      if (this.current === record) this.current = null;
      this.output.info('error', this.app.t('run:output.startFailed', { message: messageOf(error) }));
      this.setStatus({ state: 'failed', command, cwd: record.cwd, exitCode: null, durationMs: null });
      record.settle();
      return false;
    }
    // A stop that raced the start may have reached the back end before the run existed.
    if (record.stopRequested && this.current === record) this.kill(record);
    return true;
  }

  private onEvent(record: RunRecord, event: ProcessEvent): void {
    if (this.current !== record) return;
    try {
      if (event.type === 'stdout' || event.type === 'stderr') {
        this.output.write(event.type, typeof event.text === 'string' ? event.text : '');
      } else if (event.type === 'skipped') {
        const size = formatSize(numberOr(event.bytes, 0)!, this.app.i18n.locale);
        this.output.info('notice', this.app.t('run:output.skipped', { size }));
      } else if (event.type === 'exit') {
        this.finish(record, event);
      }
    } catch (error) {
      console.error('[vantorel] could not show run output', error);
      if (event.type === 'exit' && this.current === record) {
        this.current = null;
        record.settle();
        this.changed();
      }
    }
  }

  private finish(record: RunRecord, event: ProcessExit): void {
    this.current = null;
    const code = numberOr(event.code, null);
    const signal = numberOr(event.signal, null);
    const durationMs = numberOr(event.durationMs, 0)!;
    const terminated = record.stopRequested || code === null;
    if (terminated) {
      const bySignal = signal !== null && !record.stopRequested;
      this.output.info(
        'terminated',
        bySignal ? this.app.t('run:output.terminatedSignal', { signal }) : this.app.t('run:output.terminated'),
      );
    } else {
      const duration = formatDuration(durationMs, this.app.i18n.locale);
      this.output.info(code === 0 ? 'success' : 'failure', this.app.t('run:output.finished', { code, duration }));
    }
    this.setStatus({
      state: terminated ? 'terminated' : 'finished',
      command: record.command,
      cwd: record.cwd,
      exitCode: code,
      durationMs,
    });
    record.settle();
  }

  private kill(record: RunRecord): void {
    this.app
      .service(PROCESSES)
      .killProcess(record.id)
      .catch((error) => console.warn('[vantorel] could not stop the process', error));
  }

  stop(): void {
    const record = this.current;
    if (!record) return;
    record.stopRequested = true;
    this.kill(record);
  }

  async stopAndWait(): Promise<void> {
    const record = this.current;
    if (!record) return;
    this.stop();
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([record.done, new Promise<void>((resolve) => (timer = setTimeout(resolve, STOP_WAIT_MS)))]);
    clearTimeout(timer);
    if (this.current !== record) return;
    this.current = null;
    this.output.info('terminated', this.app.t('run:output.terminated'));
    this.setStatus({ ...this.status.get(), state: 'terminated' });
    record.settle();
  }

  clear(): void {
    this.output.clear();
  }

  async openLocation(target: { path: string; line: number; column?: number }): Promise<void> {
    await this.app.docs.open({
      path: target.path,
      line: target.line,
      ...(target.column !== undefined ? { column: target.column } : {}),
    });
  }

  dispose(): void {
    this.stop();
    this.output.destroy();
  }

  private setStatus(status: RunStatus): void {
    this.status.set(status);
    this.changed();
  }

  /** Menus follow the current run and the last command. */
  private changed(): void {
    this.app.menus.invalidate();
  }
}
