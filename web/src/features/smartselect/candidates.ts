// The spans a selection range can grow to, from a word up to the whole document, and the bracket
// and quote pairs around a range.

export interface Span {
  from: number;
  to: number;
}

export interface Pair {
  inside: Span;
  outside: Span;
}

/** How far bracket and backtick scans look on each side of a range. */
const SCAN_WINDOW = 100_000;
const OPENERS: Record<string, string> = { '(': ')', '[': ']', '{': '}', '<': '>' };
const CLOSERS: Record<string, string> = { ')': '(', ']': '[', '}': '{', '>': '<' };

const WORD = /[\p{L}\p{N}_]/u;
const DOTTED_WORD = /[\p{L}\p{N}_.-]/u;

function grow(text: string, range: Span, char: RegExp): Span {
  let from = range.from;
  let to = range.to;
  while (from > 0 && char.test(text[from - 1]!)) from--;
  while (to < text.length && char.test(text[to]!)) to++;
  return { from, to };
}

function escaped(text: string, at: number): boolean {
  let count = 0;
  for (let i = at - 1; i >= 0 && text[i] === '\\'; i--) count++;
  return count % 2 === 1;
}

const lineStart = (text: string, at: number) => text.lastIndexOf('\n', at - 1) + 1;
function lineEnd(text: string, at: number): number {
  const end = text.indexOf('\n', at);
  const to = end < 0 ? text.length : end;
  return to > 0 && text[to - 1] === '\r' && to > at ? to - 1 : to;
}

const contains = (outer: Span, inner: Span) => outer.from <= inner.from && inner.to <= outer.to;

/** Quote pairs around the range, paired from the left within the region searched. */
export function quotePairs(text: string, range: Span): Pair[] {
  const pairs: Pair[] = [];
  for (const quote of ['"', "'", '`']) {
    const lo = quote === '`' ? Math.max(0, range.from - SCAN_WINDOW) : lineStart(text, range.from);
    const hi = quote === '`' ? Math.min(text.length, range.to + SCAN_WINDOW) : lineEnd(text, range.to);
    let open = -1;
    for (let i = lo; i < hi; i++) {
      if (text[i] !== quote || escaped(text, i)) continue;
      if (open < 0) open = i;
      else {
        const pair = { inside: { from: open + 1, to: i }, outside: { from: open, to: i + 1 } };
        if (contains(pair.outside, range)) pairs.push(pair);
        open = -1;
      }
    }
  }
  return pairs;
}

/** Bracket pairs around the range, quoted text skipped. */
export function bracketPairs(text: string, range: Span): Pair[] {
  const lo = Math.max(0, range.from - SCAN_WINDOW);
  const hi = Math.min(text.length, range.to + SCAN_WINDOW);
  const stack: Array<{ ch: string; at: number }> = [];
  const pairs: Pair[] = [];
  for (let i = lo; i < hi; i++) {
    const ch = text[i]!;
    if (ch === '"' || ch === "'" || ch === '`') {
      let j = i + 1;
      while (j < hi && !(text[j] === ch && !escaped(text, j)) && (ch === '`' || text[j] !== '\n')) j++;
      i = j;
      continue;
    }
    if (ch in OPENERS) {
      if (ch === '<' && (text[i + 1] === ' ' || text[i + 1] === '\t')) continue;
      stack.push({ ch, at: i });
    } else if (ch in CLOSERS) {
      const opener = CLOSERS[ch]!;
      let k = stack.length - 1;
      while (k >= 0 && stack[k]!.ch !== opener) k--;
      if (k < 0) continue;
      const open = stack[k]!.at;
      stack.length = k;
      const pair = { inside: { from: open + 1, to: i }, outside: { from: open, to: i + 1 } };
      if (contains(pair.outside, range)) pairs.push(pair);
    }
  }
  return pairs;
}

/** The tightest pair whose inside holds the range; when the range is that inside, its outside. */
export function enclosing(pairs: Pair[], range: Span): Span | null {
  const holding = pairs.filter((pair) => contains(pair.inside, range));
  if (holding.length === 0) return null;
  const best = holding.reduce((a, b) => (b.inside.to - b.inside.from < a.inside.to - a.inside.from ? b : a));
  return best.inside.from === range.from && best.inside.to === range.to ? best.outside : best.inside;
}

function isBlank(text: string, from: number, to: number): boolean {
  return /^[ \t\r]*$/.test(text.slice(from, to));
}

/** The smallest span holding the range and larger than it, or null at the whole document. */
export function expandRange(text: string, range: Span): Span | null {
  const candidates: Span[] = [grow(text, range, WORD), grow(text, range, DOTTED_WORD)];
  for (const pair of [...quotePairs(text, range), ...bracketPairs(text, range)])
    candidates.push(pair.inside, pair.outside);

  const first = lineStart(text, range.from);
  const endAt = range.to > range.from && range.to > 0 && text[range.to - 1] === '\n' ? range.to - 1 : range.to;
  const last = lineEnd(text, endAt);
  candidates.push({ from: first, to: last });
  let trimmedFrom = first;
  let trimmedTo = last;
  while (trimmedFrom < trimmedTo && (text[trimmedFrom] === ' ' || text[trimmedFrom] === '\t')) trimmedFrom++;
  while (trimmedTo > trimmedFrom && (text[trimmedTo - 1] === ' ' || text[trimmedTo - 1] === '\t')) trimmedTo--;
  candidates.push({ from: trimmedFrom, to: trimmedTo });

  let paragraphFrom = first;
  while (paragraphFrom > 0) {
    const previous = lineStart(text, paragraphFrom - 1);
    if (isBlank(text, previous, paragraphFrom - 1)) break;
    paragraphFrom = previous;
  }
  let paragraphTo = last;
  while (paragraphTo < text.length) {
    const nextStart = text.indexOf('\n', paragraphTo) + 1;
    if (nextStart === 0) break;
    const nextEnd = lineEnd(text, nextStart);
    if (isBlank(text, nextStart, nextEnd)) break;
    paragraphTo = nextEnd;
  }
  candidates.push({ from: paragraphFrom, to: paragraphTo }, { from: 0, to: text.length });

  let best: Span | null = null;
  for (const candidate of candidates) {
    if (!contains(candidate, range) || candidate.to - candidate.from <= range.to - range.from) continue;
    if (!best || candidate.to - candidate.from < best.to - best.from) best = candidate;
  }
  return best;
}
