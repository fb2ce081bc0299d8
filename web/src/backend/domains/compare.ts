// Comparing two documents line by line; lines travel as ids, equal text equal id.
import { arg, command, replying, shape } from '../contract';

export interface DiffLinesResult {
  hunks: Array<{ fromA: number; toA: number; fromB: number; toB: number }>;
  truncated: boolean;
}

export interface CompareBackend {
  diffLines(
    idsA: ArrayLike<number>,
    idsB: ArrayLike<number>,
    options?: { signal?: AbortSignal; budget?: number },
  ): Promise<DiffLinesResult>;
}

export const compareCommands = {
  /** The body is the line-id frame; the reply the hunk frame (both in `wire.ts`). */
  compare_diff_lines: command<Uint8Array>()(
    { id: arg.string, budget: arg.optional(arg.integer) },
    { body: true, reply: 'bytes', cancel: 'compare_cancel' },
  ),
  compare_cancel: replying(shape.null)({ id: arg.string }),
};
