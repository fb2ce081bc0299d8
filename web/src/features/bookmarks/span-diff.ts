// The line diff behind the change marks: it only ever sees the lines around an edit, and gives
// up early on large input so that a keystroke never pays for a big table.
import { Text } from '@codemirror/state';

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

/**
 * A change mark within a span: new lines b0..b1 (exclusive) and the old lines they replaced, as
 * a string or, when they may be a whole document, as a text that shares the old document's nodes.
 */
export interface SpanMark {
  b0: number;
  b1: number;
  former: string | Text | null;
}

/**
 * Lines read one at a time: a whole-document replacement has millions, and only those near its two
 * ends are ever compared, so they are never all split out into strings.
 */
export interface Lines {
  readonly count: number;
  line(i: number): string;
  /**
   * Lines i..j (j exclusive) as a text; null when there are none. A document's lines give a
   * slice of it, which copies no characters: a replaced document's former text is kept by it.
   */
  slice(i: number, j: number): Text | null;
}

export function listLines(list: readonly string[]): Lines {
  return {
    count: list.length,
    line: (i) => list[i]!,
    slice: (i, j) => (i >= j ? null : Text.of(list.slice(i, j))),
  };
}

/** `count` lines of `doc` from line number `first`. */
export function textLines(doc: Text, first: number, count: number): Lines {
  return {
    count,
    line: (i) => doc.line(first + i).text,
    slice: (i, j) => (i >= j ? null : doc.slice(doc.line(first + i).from, doc.line(first + j - 1).to)),
  };
}

/** Runs of lines one after another, read as one. */
export function joinedLines(parts: readonly Lines[]): Lines {
  const starts: number[] = [];
  let count = 0;
  for (const part of parts) {
    starts.push(count);
    count += part.count;
  }
  /** The part holding line i (the last whose start is at most i, skipping empty parts). */
  const partOf = (i: number) => {
    let lo = 0;
    let hi = parts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid]! <= i) lo = mid;
      else hi = mid - 1;
    }
    while (parts[lo]!.count === 0) lo--;
    return lo;
  };
  return {
    count,
    line: (i) => {
      const p = partOf(i);
      return parts[p]!.line(i - starts[p]!);
    },
    slice: (i, j) => {
      if (i >= j) return null;
      let text: Text | null = null;
      for (let p = partOf(i); p < parts.length && starts[p]! < j; p++) {
        const piece = parts[p]!.slice(Math.max(0, i - starts[p]!), Math.min(parts[p]!.count, j - starts[p]!));
        if (piece !== null) text = text === null ? piece : text.append(LINE_BREAK).append(piece);
      }
      return text;
    },
  };
}

const NO_LINES = listLines([]);
const LINE_BREAK = Text.of(['', '']);

const toList = (lines: Lines) => Array.from({ length: lines.count }, (_, i) => lines.line(i));

function sameLines(x: Lines, y: Lines): boolean {
  if (x.count !== y.count) return false;
  for (let i = 0; i < x.count; i++) if (x.line(i) !== y.line(i)) return false;
  return true;
}

const asLines = (lines: Lines | readonly string[]): Lines =>
  Array.isArray(lines) ? listLines(lines) : (lines as Lines);

/**
 * The marks of one edited span: `former` is the span's rebuilt former lines (null for none),
 * `lines` its new lines; `comparable` tells whether the span may be compared and diffed.
 */
export function spanMarks(
  former: Lines | readonly string[] | null,
  lines: Lines | readonly string[],
  comparable: boolean,
): SpanMark[] {
  const old = former === null ? NO_LINES : asLines(former);
  const now = asLines(lines);
  if (comparable && former !== null && sameLines(old, now)) return [];
  if (comparable && now.count <= MAX_LINES && old.count <= MAX_LINES) {
    const oldList = toList(old);
    const hunks = diffLines(oldList, toList(now));
    if (hunks) return hunkMarks(hunks, oldList, now.count);
  }
  return trimmedMark(old, now);
}

const formerOf = (lines: readonly string[]) => (lines.length === 0 ? null : lines.join('\n'));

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

function trimmedMark(old: Lines, lines: Lines): SpanMark[] {
  let lead = 0;
  while (lead < MAX_LINES && lead < lines.count - 1 && lead < old.count && old.line(lead) === lines.line(lead)) lead++;
  let trail = 0;
  while (
    trail < MAX_LINES &&
    trail < lines.count - lead - 1 &&
    trail < old.count - lead &&
    old.line(old.count - 1 - trail) === lines.line(lines.count - 1 - trail)
  ) {
    trail++;
  }
  return [{ b0: lead, b1: lines.count - trail, former: old.slice(lead, old.count - trail) }];
}
