// Which engine compares the two sequences: the page's for small inputs, run to the end under a
// small budget; the back end's for large inputs or when the page's run was cut short. After an
// edit, only the region around the changed lines is compared again.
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

/** The line hunks of the last compare with the sequences they were found on. */
export interface DiffedSequences {
  seqA: Uint32Array;
  seqB: Uint32Array;
  diff: LineHunks;
}

/** Re-diffed regions larger than this many lines (both sides) go to a whole compare instead. */
const REGION_MAX_LINES = 20_000;

/** How many entries at each end two sequences are known to share, from where one was patched. */
export interface KnownEnds {
  prefix: number;
  suffix: number;
}

/**
 * Positions where `before` and `after` first and last differ: the common prefix and suffix
 * lengths. The scans start past what `known` says they share.
 */
export function commonEnds(before: Uint32Array, after: Uint32Array, known?: KnownEnds): KnownEnds {
  if (before === after) return { prefix: before.length, suffix: 0 };
  const shorter = Math.min(before.length, after.length);
  let prefix = Math.min(known?.prefix ?? 0, shorter);
  while (prefix < shorter && before[prefix] === after[prefix]) prefix++;
  const last = shorter - prefix;
  let suffix = Math.min(known?.suffix ?? 0, last);
  while (suffix < last && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++;
  return { prefix, suffix };
}

/**
 * The hunks of `seqA`/`seqB` worked out from an earlier compare of sequences that differ from
 * them in one stretch per side (what typing does): the hunks around the stretches are diffed
 * again from the end of the hunk before them to the start of the hunk after them, in equal
 * lines the earlier compare aligned, and every other hunk is kept, moved by the lines added or
 * taken out. Null when that region would be large or the earlier compare was cut short: then
 * a whole compare is due.
 */
export function rediffAround(
  previous: DiffedSequences,
  seqA: Uint32Array,
  seqB: Uint32Array,
  known: readonly [KnownEnds | undefined, KnownEnds | undefined] = [undefined, undefined],
): LineHunks | null {
  if (previous.diff.approximate) return null;
  const ends = [commonEnds(previous.seqA, seqA, known[0]), commonEnds(previous.seqB, seqB, known[1])] as const;
  const oldLength = [previous.seqA.length, previous.seqB.length] as const;
  const shift = [seqA.length - oldLength[0], seqB.length - oldLength[1]] as const;
  // A side without a change puts no bound on the region.
  const changed = [0, 1].map(
    (s) => ends[s]!.prefix + ends[s]!.suffix < Math.max(oldLength[s]!, oldLength[s]! + shift[s]!),
  );
  const hunks = previous.diff.hunks;
  if (!changed[0] && !changed[1]) return { hunks: hunks.map((h) => ({ ...h })), approximate: false };
  const startA = changed[0] ? ends[0].prefix : Infinity;
  const startB = changed[1] ? ends[1].prefix : Infinity;
  const endA = changed[0] ? oldLength[0] - ends[0].suffix : -Infinity;
  const endB = changed[1] ? oldLength[1] - ends[1].suffix : -Infinity;
  // Hunks [first, last) reach or touch the changed stretches; the region runs between their
  // neighbours, from and to an equal line on both sides, so new hunks never touch kept ones.
  let first = 0;
  while (first < hunks.length && hunks[first]!.toA < startA && hunks[first]!.toB < startB) first++;
  let last = first;
  while (last < hunks.length && !(hunks[last]!.fromA > endA && hunks[last]!.fromB > endB)) last++;
  const fromA = first > 0 ? hunks[first - 1]!.toA : 0;
  const fromB = first > 0 ? hunks[first - 1]!.toB : 0;
  const toA = (last < hunks.length ? hunks[last]!.fromA : oldLength[0]) + shift[0];
  const toB = (last < hunks.length ? hunks[last]!.fromB : oldLength[1]) + shift[1];
  if (toA - fromA + (toB - fromB) > REGION_MAX_LINES) return null;
  const differ = new LineDiffer(seqA.subarray(fromA, toA), seqB.subarray(fromB, toB), PAGE_BUDGET);
  differ.step();
  if (differ.truncated) return null;
  const out: Hunk[] = hunks.slice(0, first).map((h) => ({ ...h }));
  for (const h of differ.result())
    out.push({ fromA: h.fromA + fromA, toA: h.toA + fromA, fromB: h.fromB + fromB, toB: h.toB + fromB });
  for (let i = last; i < hunks.length; i++) {
    const h = hunks[i]!;
    out.push({ fromA: h.fromA + shift[0], toA: h.toA + shift[0], fromB: h.fromB + shift[1], toB: h.toB + shift[1] });
  }
  return { hunks: out, approximate: false };
}
