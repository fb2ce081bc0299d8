// Playing a step list back on the active document, once, many times or to the end of the file.
import type { EditorView } from '@codemirror/view';
import { isFailureShown } from '../../services/commands/commands';
import type { MacroStep } from './store';

export const MAX_RUNS = 100_000;
export const YIELD_EVERY_MS = 40;

export type FailureReason = 'unknown' | 'disabled' | 'noDocument' | 'readOnly' | 'error' | 'otherDocument';

export interface StepFailure {
  step: number;
  reason: FailureReason;
  command?: string;
  message?: string;
  /** The failed command already showed its error: the macro stops without a message of its own. */
  shown?: boolean;
}

export type PlaybackEnd =
  | { kind: 'finished' }
  | { kind: 'limit'; runs: number }
  | { kind: 'failed'; failure: StepFailure }
  | { kind: 'cancelled' };

/** What playback needs of the application: the target document, its view and the commands. */
export interface PlaybackHost<D> {
  activeDocument(): D | null;
  viewOf(doc: D): EditorView | null;
  isReadOnly(doc: D): boolean;
  hasCommand(id: string): boolean;
  isEnabled(id: string): boolean;
  execute(id: string, args: unknown): Promise<unknown>;
  now(): number;
  yieldToPage(): Promise<void>;
}

export interface PlaybackOptions {
  times?: number;
  untilEof?: boolean;
  /** A smaller limit of runs until the end of the file. */
  limit?: number;
}

export function runCount(options: PlaybackOptions): number {
  if (options.untilEof) {
    const limit = options.limit;
    return typeof limit === 'number' && Number.isFinite(limit)
      ? Math.max(1, Math.min(MAX_RUNS, Math.floor(limit)))
      : MAX_RUNS;
  }
  const times = typeof options.times === 'number' && Number.isFinite(options.times) ? Math.floor(options.times) : 1;
  return Math.max(1, Math.min(MAX_RUNS, times));
}

/**
 * Tells after each run whether playing to the end of the file is done: from the main cursor's
 * line and the line count, compared with the run before.
 */
export class EndOfFileTest {
  private line: number;
  private count: number;
  private lastIndex: number;
  private movedUpBefore = false;

  constructor(line: number, count: number) {
    this.line = line;
    this.count = count;
    this.lastIndex = count - 1;
  }

  /** 'finished', 'stalled' (nothing progresses) or null to go on. */
  next(line: number, count: number): 'finished' | 'stalled' | null {
    const removed = this.count - count;
    const movedUp = line < this.line;
    const onLast = line === count - 1;
    let verdict: 'finished' | 'stalled' | null = null;
    if ((line === this.line && count === this.count) || count > this.count) {
      verdict = onLast ? 'finished' : 'stalled';
    } else if ((removed > 0 && movedUp && onLast) || (line === 0 && this.line === 0 && this.movedUpBefore)) {
      verdict = 'finished';
    } else {
      this.movedUpBefore = movedUp;
      if (removed > Math.abs(line - this.line)) this.lastIndex -= removed;
      if (line > this.lastIndex) verdict = 'finished';
    }
    this.line = line;
    this.count = count;
    return verdict;
  }
}

export interface PlaybackHooks<D> {
  /** Whether a stop was asked for or the target was lost. */
  cancelled(): boolean;
  /** The target document now (it follows the active document while a command step runs). */
  target(): D | null;
  setTarget(doc: D | null): void;
  setStepRunning(running: boolean): void;
  checkpoint(): void;
}

function cursorOf(view: EditorView): { line: number; count: number } {
  const state = view.state;
  return { line: state.doc.lineAt(state.selection.main.head).number - 1, count: state.doc.lines };
}

/** Runs the steps; the caller owns grouping, notifications and the target's tracking. */
export async function playSteps<D>(
  steps: readonly MacroStep[],
  options: PlaybackOptions,
  host: PlaybackHost<D>,
  hooks: PlaybackHooks<D>,
): Promise<PlaybackEnd> {
  const runs = runCount(options);
  const startView = hooks.target() ? host.viewOf(hooks.target()!) : null;
  const start = startView ? cursorOf(startView) : null;
  const eof = options.untilEof && start ? new EndOfFileTest(start.line, start.count) : null;
  let sliceStart = host.now();
  for (let run = 0; run < runs; run++) {
    for (let i = 0; i < steps.length; i++) {
      const failure = await playStep(steps[i], i + 1, host, hooks);
      if (failure) return { kind: 'failed', failure };
      hooks.checkpoint();
      if (host.now() - sliceStart >= YIELD_EVERY_MS) {
        await host.yieldToPage();
        sliceStart = host.now();
      }
      if (hooks.cancelled()) return { kind: 'cancelled' };
    }
    if (options.untilEof) {
      const target = hooks.target();
      const view = target ? host.viewOf(target) : null;
      if (!view || !eof) return { kind: 'finished' };
      const now = cursorOf(view);
      if (eof.next(now.line, now.count)) return { kind: 'finished' };
    }
  }
  return options.untilEof ? { kind: 'limit', runs } : { kind: 'finished' };
}

async function playStep<D>(
  step: MacroStep,
  index: number,
  host: PlaybackHost<D>,
  hooks: PlaybackHooks<D>,
): Promise<StepFailure | null> {
  const target = hooks.target();
  const active = host.activeDocument();
  if (step.type === 'text') {
    if (!target) return { step: index, reason: 'noDocument' };
    if (target !== active) return { step: index, reason: 'otherDocument' };
    if (host.isReadOnly(target)) return { step: index, reason: 'readOnly' };
    const view = host.viewOf(target);
    if (!view) return { step: index, reason: 'noDocument' };
    view.dispatch(view.state.replaceSelection(step.text), { userEvent: 'input.type', scrollIntoView: true });
    return null;
  }
  if (!host.hasCommand(step.id)) return { step: index, reason: 'unknown', command: step.id };
  if (target && target !== active) return { step: index, reason: 'otherDocument', command: step.id };
  if (!host.isEnabled(step.id)) return { step: index, reason: 'disabled', command: step.id };
  hooks.setStepRunning(true);
  try {
    await host.execute(step.id, step.args);
  } catch (error) {
    return {
      step: index,
      reason: 'error',
      command: step.id,
      message: error instanceof Error ? error.message : String(error),
      ...(isFailureShown(error) ? { shown: true } : {}),
    };
  } finally {
    hooks.setStepRunning(false);
  }
  return null;
}
