// Result lines of a search: matches grouped by line, each line cut to an excerpt around its
// first match with the same rules as the back end's folder search.
import type { Text } from '@codemirror/state';
import type { Range } from './matching';

export interface Hit {
  line: number;
  col: number;
  len: number;
  from: number;
  to: number;
  text: string;
  ranges: [number, number][];
}

const EXCERPT = 300;
const CONTEXT = 60;
const MAX_SKIPPED_BLANKS = 200;
const ELLIPSIS = '\u2026';

const isBlank = (c: number) =>
  (c >= 0x09 && c <= 0x0d) ||
  c === 0x20 ||
  c === 0xa0 ||
  c === 0x1680 ||
  (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 ||
  c === 0x2029 ||
  c === 0x202f ||
  c === 0x205f ||
  c === 0x3000 ||
  c === 0xfeff;
const isLow = (c: number) => c >= 0xdc00 && c < 0xe000;

/** Cuts a line to its excerpt; `matches` are [start, end) pairs relative to the line. */
export function excerpt(
  line: string,
  matches: readonly [number, number][],
): { text: string; ranges: [number, number][] } {
  const firstStart = matches[0]?.[0] ?? 0;
  let lead = 0;
  const blankLimit = Math.min(MAX_SKIPPED_BLANKS, firstStart, line.length);
  while (lead < blankLimit && isBlank(line.charCodeAt(lead))) lead++;
  let start = firstStart - lead > CONTEXT ? firstStart - CONTEXT : lead;
  // Neither end splits a surrogate pair: the start moves before it, the end after it.
  if (start > 0 && isLow(line.charCodeAt(start))) start--;
  let end = Math.min(line.length, start + EXCERPT);
  if (end < line.length && isLow(line.charCodeAt(end))) end++;
  const front = start > lead ? ELLIPSIS : '';
  const back = end < line.length ? ELLIPSIS : '';
  const shift = front.length - start;
  const ranges: [number, number][] = [];
  for (const [s, e] of matches) {
    const cs = Math.max(s, start);
    if (s === e) {
      if (cs <= end) ranges.push([cs + shift, cs + shift]);
      continue;
    }
    const ce = Math.min(e, end);
    if (cs < ce) ranges.push([cs + shift, ce + shift]);
  }
  return { text: front + line.slice(start, end) + back, ranges };
}

// A line of a text, and a slice of it, can point into a far larger string (a chunk of the text,
// or all of it) that the engine keeps whole while they live. Hits outlive their document in the
// results panel, so each keeps only its excerpt, in a string of its own: a concatenation is
// flattened into new memory when sliced.
const ownCopy = (text: string): string => ` ${text}`.slice(1);

export function groupHits(
  doc: Text,
  matches: readonly Range[],
  budget: number,
): { hits: Hit[]; matches: number; truncated: boolean } {
  const hits: Hit[] = [];
  let truncated = false;
  let i = 0;
  while (i < matches.length) {
    const line = doc.lineAt(matches[i]!.from);
    let j = i;
    while (j < matches.length && matches[j]!.from <= line.to && (j === i || matches[j]!.from >= line.from)) j++;
    if (hits.length >= budget) {
      truncated = true;
      i = j;
      continue;
    }
    const first = matches[i]!;
    const rel = matches
      .slice(i, j)
      .map((m): [number, number] => [m.from - line.from, Math.min(m.to, line.to) - line.from]);
    const { text, ranges } = excerpt(line.text, rel);
    hits.push({
      line: line.number,
      col: first.from - line.from,
      len: first.to - first.from,
      from: first.from,
      to: first.to,
      text: ownCopy(text),
      ranges,
    });
    i = j;
  }
  return { hits, matches: matches.length, truncated };
}
