// The line diff behind the change marks: it only ever sees the lines around an edit, and gives
// up early on large input so that a keystroke never pays for a big table.

export const MAX_CELLS = 250_000;
export const MAX_LINES = 2_000;
export const MAX_CHARS = 65_536;

/** Old lines a0..a1 became new lines b0..b1 (ends exclusive). */
export interface Hunk {
  a0: number;
  a1: number;
  b0: number;
  b1: number;
}

/** The hunks between two lists of lines, or null when the table would be too large. */
export function diffLines(x: readonly string[], y: readonly string[]): Hunk[] | null {
  let start = 0;
  while (start < x.length && start < y.length && x[start] === y[start]) start++;
  let end = 0;
  while (end < x.length - start && end < y.length - start && x[x.length - 1 - end] === y[y.length - 1 - end]) end++;
  const m = x.length - start - end;
  const n = y.length - start - end;
  if (m === 0 && n === 0) return [];
  if (m === 0 || n === 0) return [{ a0: start, a1: start + m, b0: start, b1: start + n }];
  if ((m + 1) * (n + 1) > MAX_CELLS) return null;
  // Lines as numbers, so the table fill compares integers.
  const ids = new Map<string, number>();
  const id = (line: string) => {
    let value = ids.get(line);
    if (value === undefined) ids.set(line, (value = ids.size));
    return value;
  };
  const xs = Int32Array.from({ length: m }, (_, i) => id(x[start + i]!));
  const ys = Int32Array.from({ length: n }, (_, j) => id(y[start + j]!));
  // table[i * w + j]: the common subsequence length of xs[i..] and ys[j..].
  const w = n + 1;
  const table = new Uint16Array((m + 1) * w);
  for (let i = m - 1; i >= 0; i--) {
    for (let j = n - 1; j >= 0; j--) {
      table[i * w + j] =
        xs[i] === ys[j] ? table[(i + 1) * w + j + 1]! + 1 : Math.max(table[(i + 1) * w + j]!, table[i * w + j + 1]!);
    }
  }
  const hunks: Hunk[] = [];
  let open: Hunk | null = null;
  let i = 0;
  let j = 0;
  while (i < m || j < n) {
    if (i < m && j < n && xs[i] === ys[j]) {
      if (open) {
        open.a1 = start + i;
        open.b1 = start + j;
        hunks.push(open);
        open = null;
      }
      i++;
      j++;
      continue;
    }
    open ??= { a0: start + i, a1: 0, b0: start + j, b1: 0 };
    if (j >= n || (i < m && table[(i + 1) * w + j]! >= table[i * w + j + 1]!)) i++;
    else j++;
  }
  if (open) {
    open.a1 = start + m;
    open.b1 = start + n;
    hunks.push(open);
  }
  return hunks;
}

/** A change mark within a span: new lines b0..b1 (exclusive) and the old lines they replaced. */
export interface SpanMark {
  b0: number;
  b1: number;
  former: string | null;
}

const formerOf = (lines: readonly string[]) => (lines.length === 0 ? null : lines.join('\n'));

/**
 * The marks of one edited span: `former` is the span's rebuilt former lines (null for none),
 * `lines` its new lines; `comparable` tells whether the span may be compared and diffed.
 */
export function spanMarks(former: readonly string[] | null, lines: readonly string[], comparable: boolean): SpanMark[] {
  const old = former ?? [];
  if (comparable && former !== null && old.length === lines.length && old.every((line, i) => line === lines[i]))
    return [];
  if (comparable && lines.length <= MAX_LINES && old.length <= MAX_LINES) {
    const hunks = diffLines(old, lines);
    if (hunks) return hunkMarks(hunks, old, lines.length);
  }
  return trimmedMark(old, lines);
}

function hunkMarks(hunks: readonly Hunk[], old: readonly string[], newCount: number): SpanMark[] {
  const joined: Hunk[] = [];
  for (const hunk of hunks) {
    const h = { ...hunk };
    if (h.b0 === h.b1) {
      // A pure deletion marks the line that took the deleted lines' place.
      if (h.b1 < newCount) {
        h.b1++;
        h.a1++;
      } else {
        h.b0--;
        h.a0--;
      }
    }
    const last = joined[joined.length - 1];
    if (last && h.b0 < last.b1) {
      last.a1 = Math.max(last.a1, h.a1);
      last.b1 = Math.max(last.b1, h.b1);
    } else joined.push(h);
  }
  return joined.map((h) => ({ b0: h.b0, b1: h.b1, former: formerOf(old.slice(h.a0, h.a1)) }));
}

function trimmedMark(old: readonly string[], lines: readonly string[]): SpanMark[] {
  let lead = 0;
  while (lead < MAX_LINES && lead < lines.length - 1 && lead < old.length && old[lead] === lines[lead]) lead++;
  let trail = 0;
  while (
    trail < MAX_LINES &&
    trail < lines.length - lead - 1 &&
    trail < old.length - lead &&
    old[old.length - 1 - trail] === lines[lines.length - 1 - trail]
  ) {
    trail++;
  }
  return [{ b0: lead, b1: lines.length - trail, former: formerOf(old.slice(lead, old.length - trail)) }];
}
