// Running a command line with its output captured; its events follow the reply.
import { arg, replying, shape, type TypeOf } from '../contract';

/** A command line run in `cwd` by `shell` (the user's own when absent); `capture` keeps its output. */
export const runRequestShape = shape.record('RunRequest', {
  commandLine: shape.string,
  cwd: shape.optional(shape.nullable(shape.string)),
  shell: shape.optional(shape.nullable(shape.string)),
  capture: shape.boolean,
});
export type RunRequest = TypeOf<typeof runRequestShape>;

/** How a run ended: `code` when it exited, `signal` when it was killed. */
export const processExitShape = shape.record('ProcessExit', {
  type: shape.literal('exit'),
  code: shape.nullable(shape.integer),
  signal: shape.optional(shape.integer),
  durationMs: shape.number,
});
export type ProcessExit = TypeOf<typeof processExitShape>;

/** "exit" is the last event of every run. */
export const processEventShape = shape.variants(
  'ProcessEvent',
  shape.record('ProcessOutput', { type: shape.literal('stdout', 'stderr'), text: shape.string }),
  shape.record('ProcessSkipped', { type: shape.literal('skipped'), bytes: shape.integer }),
  processExitShape,
);
export type ProcessEvent = TypeOf<typeof processEventShape>;

export interface ProcessesBackend {
  /** Resolves once the run has started; its events follow until "exit". */
  runProcess(id: string, request: RunRequest, onEvent: (event: ProcessEvent) => void): Promise<void>;
  killProcess(id: string): Promise<void>;
}

export const processesCommands = {
  /** Answers once the run has started; its events follow until "exit". */
  process_run: replying(shape.null, processEventShape)(
    { id: arg.string, request: arg.record(runRequestShape), onEvent: arg.channel },
    { cancel: 'process_kill' },
  ),
  process_kill: replying(shape.null)({ id: arg.string }),
  /** Acknowledges `count` events, so the run sends more. */
  process_ack: replying(shape.null)({ id: arg.string, count: arg.u32 }),
};
