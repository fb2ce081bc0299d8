// Running a command line with its output captured; its events follow the reply.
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
  runProcess(id: string, request: JsonObject, onEvent: (event: ProcessEvent) => void): Promise<unknown>;
  killProcess(id: string): Promise<void>;
}
