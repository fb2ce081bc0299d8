// Which engine compares the two sequences: the page's for small inputs, run to the end under a
// small budget; the back end's for large inputs or when the page's run was cut short.
import { LineDiffer, type Hunk } from '../../../base/line-diff';
import type { CompareBackend } from '../../../backend/domains/compare';
import type { PreparedInput } from './line-index';

export const PAGE_MAX_CHARS = 5_242_880;
export const PAGE_MAX_LINES = 100_000;
export const PAGE_BUDGET = 2_000_000;

export interface LineHunks {
  hunks: Hunk[];
  approximate: boolean;
}

export async function diffPrepared(
  input: PreparedInput,
  chars: number,
  compare: CompareBackend,
  signal?: AbortSignal,
): Promise<LineHunks> {
  const { seq: seqA } = input.a;
  const { seq: seqB } = input.b;
  if (chars <= PAGE_MAX_CHARS && seqA.length + seqB.length <= PAGE_MAX_LINES) {
    const differ = new LineDiffer(seqA, seqB, PAGE_BUDGET);
    differ.step();
    if (!differ.truncated) return { hunks: differ.result(), approximate: false };
  }
  signal?.throwIfAborted();
  const answer = await compare.diffLines(seqA, seqB, { signal });
  return { hunks: answer.hunks.map((h) => ({ ...h })), approximate: answer.truncated };
}
