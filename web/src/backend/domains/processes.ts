// Running a command line with its output captured; its events follow the reply.
import { arg, command } from '../contract';
import type { JsonObject } from './common';

/** How a run ended: `code` when it exited, `signal` when it was killed. */
export type ProcessExit = {
  type: 'exit';
  code: number | null;
  signal?: number;
  durationMs: number;
};

/** "exit" is the last event of every run. */
export type ProcessEvent =
  { type: 'stdout' | 'stderr'; text: string } | { type: 'skipped'; bytes: number } | ProcessExit;

export interface ProcessesBackend {
  /** Resolves once the run has started; its events follow until "exit". */
  runProcess(id: string, request: JsonObject, onEvent: (event: ProcessEvent) => void): Promise<void>;
  killProcess(id: string): Promise<void>;
}

export const processesCommands = {
  /** Answers once the run has started; its events follow until "exit". */
  process_run: command<null, ProcessEvent>()(
    { id: arg.string, request: arg.object<JsonObject>(), onEvent: arg.channel },
    { cancel: 'process_kill' },
  ),
  process_kill: command<null>()({ id: arg.string }),
  /** Acknowledges `count` events, so the run sends more. */
  process_ack: command<null>()({ id: arg.string, count: arg.u32 }),
};
