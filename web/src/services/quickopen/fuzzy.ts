// The front end's fuzzy matcher: a query against a prepared target gives a score and the
// matched positions, folding case and accents while keeping every index in place.

const W = {
  char: 1,
  exactCase: 0.25,
  start: 8,
  separator: 6,
  pathSeparator: 7,
  camel: 6,
  digitBoundary: 3,
  consecutive: 5,
  gap: 0.5,
  leading: 0.3,
  leadingCap: 12,
  prefix: 6,
  exact: 10,
  length: 0.05,
  basename: 0.5,
} as const;

const SUBSTITUTIONS: Record<string, string> = {
  '\u2026': '...',
  '\u2192': '->',
  '\u2190': '<-',
  '\u2194': '<->',
  '\u21d2': '=>',
  '\u2013': '-',
  '\u2014': '-',
  '\u2212': '-',
  '\u2018': "'",
  '\u2019': "'",
  '\u201c': '"',
  '\u201d': '"',
};
const SUBSTITUTED = /[\u2026\u2192\u2190\u2194\u21d2\u2013\u2014\u2212\u2018\u2019\u201c\u201d]/;

/** Replaces typographic characters by their typed forms; `map` gives source indices when anything changed. */
export function substituteTypography(text: string): { typed: string; map: number[] | null } {
  if (!SUBSTITUTED.test(text)) return { typed: text, map: null };
  let typed = '';
  const map: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    const sub = SUBSTITUTIONS[c] ?? c;
    for (let k = 0; k < sub.length; k++) map.push(i);
    typed += sub;
  }
  return { typed, map };
}

const foldCache = new Map<number, string>();

function foldUnit(code: number): string {
  if (code < 0x80) {
    if (code >= 65 && code <= 90) return String.fromCharCode(code + 32);
    return String.fromCharCode(code);
  }
  if (code === 0x130 || code === 0x131) return 'i';
  let folded = foldCache.get(code);
  if (folded === undefined) {
    const c = String.fromCharCode(code);
    const lower = c.toLowerCase().normalize('NFD');
    folded = lower.length > 0 ? lower[0]! : c;
    foldCache.set(code, folded);
  }
  return folded;
}

/** Lower-cases and strips diacritics one UTF-16 unit at a time; the length stays the same. */
export function foldForSearch(text: string): string {
  let ascii = true;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0x80 || (code >= 65 && code <= 90)) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text;
  let out = '';
  for (let i = 0; i < text.length; i++) out += foldUnit(text.charCodeAt(i));
  return out;
}

export interface FuzzyTarget {
  /** The text as typed (after the typographic substitution). */
  text: string;
  folded: string;
  compact?: string;
  /** Typed-text index to source index, when the substitution changed anything. */
  map?: number[] | null;
}

export interface FuzzyMatch {
  score: number;
  positions: number[];
}

/** The exact form of a text: substituted, folded and without white space. */
export function foldForMatch(text: string): string {
  return foldForSearch(substituteTypography(text).typed).replace(/\s+/g, '');
}

export function prepareFuzzyTarget(source: string): FuzzyTarget {
  const { typed, map } = substituteTypography(source);
  const folded = foldForSearch(typed);
  return { text: typed, folded, compact: folded.replace(/\s+/g, ''), map };
}

// Characters after which a position starts a word: 1 separator, 2 path separator.
const AFTER = new Uint8Array(128);
for (const c of ' \t-_.:,;()[]{}<>"\'') AFTER[c.charCodeAt(0)] = 1;
AFTER[47] = 2;
AFTER[92] = 2;

function isUpper(c: string): boolean {
  return c !== c.toLowerCase() && c === c.toUpperCase();
}
function isLower(c: string): boolean {
  return c !== c.toUpperCase() && c === c.toLowerCase();
}
function isCased(c: string): boolean {
  return c.toLowerCase() !== c.toUpperCase();
}

/** Classes of ASCII codes: 1 lower-case letter, 2 upper-case letter, 3 digit, 0 other. */
export const ASCII_CLASS = new Uint8Array(128);
for (let c = 97; c <= 122; c++) ASCII_CLASS[c] = 1;
for (let c = 65; c <= 90; c++) ASCII_CLASS[c] = 2;
for (let c = 48; c <= 57; c++) ASCII_CLASS[c] = 3;

function charClass(text: string, i: number): number {
  const code = text.charCodeAt(i);
  if (code < 128) return ASCII_CLASS[code]!;
  const c = text[i]!;
  if (isUpper(c)) return 2;
  if (isLower(c)) return 1;
  return isCased(c) ? 4 : 0;
}

function positionBonus(text: string, p: number, basenameFrom: number): number {
  let bonus = 0;
  if (p === 0) bonus = W.start;
  else {
    const prevCode = text.charCodeAt(p - 1);
    const after = prevCode < 128 ? AFTER[prevCode]! : 0;
    if (after === 2) bonus = W.pathSeparator;
    else if (after === 1) bonus = W.separator;
    else {
      const now = charClass(text, p);
      const before = charClass(text, p - 1);
      if (now === 2 && before === 1) bonus = W.camel;
      else if ((now === 3 && before !== 0 && before !== 3) || (before === 3 && now !== 0 && now !== 3))
        bonus = W.digitBoundary;
    }
  }
  if (basenameFrom >= 0 && p > basenameFrom) bonus += W.basename;
  return bonus;
}

export interface PreparedQuery {
  typed: string;
  folded: string;
}

export function prepareFuzzyQuery(query: string): PreparedQuery {
  const typed = substituteTypography(query).typed.replace(/\s+/g, '');
  return { typed, folded: foldForSearch(typed) };
}

// Scratch space reused across calls: scores and back pointers of the alignment, and the
// window of positions each query character can take in a full match.
let scores = new Float64Array(0);
let back = new Int32Array(0);
let lows = new Int32Array(0);
let highs = new Int32Array(0);

/** Whether the folded query occurs as a subsequence of the folded text. */
export function isSubsequence(query: string, text: string): boolean {
  let at = 0;
  for (let i = 0; i < query.length; i++) {
    at = text.indexOf(query[i]!, at);
    if (at < 0) return false;
    at++;
  }
  return true;
}

const NONE = Number.NEGATIVE_INFINITY;

export function fuzzyScore(query: string | PreparedQuery, target: FuzzyTarget): FuzzyMatch | null {
  const q = typeof query === 'string' ? prepareFuzzyQuery(query) : query;
  const m = q.folded.length;
  if (m === 0) return { score: 0, positions: [] };
  const folded = target.folded;
  const n = folded.length;
  if (m > n) return null;
  if (lows.length < m) {
    lows = new Int32Array(Math.max(m, 64));
    highs = new Int32Array(Math.max(m, 64));
  }
  // The earliest and latest position of each query character in any full match.
  let at = -1;
  for (let i = 0; i < m; i++) {
    at = folded.indexOf(q.folded[i]!, at + 1);
    if (at < 0) return null;
    lows[i] = at;
  }
  at = n;
  for (let i = m - 1; i >= 0; i--) {
    at = folded.lastIndexOf(q.folded[i]!, at - 1);
    highs[i] = at;
  }
  const text = target.text;
  const lastSep = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  if (scores.length < m * n) {
    scores = new Float64Array(Math.max(m * n, scores.length * 2));
    back = new Int32Array(scores.length);
  }
  for (let i = 0; i < m; i++) {
    const qc = q.folded.charCodeAt(i);
    const qt = q.typed.charCodeAt(i);
    const row = i * n;
    const prevRow = row - n;
    const lo = lows[i]!;
    const hi = highs[i]!;
    const prevLo = i > 0 ? lows[i - 1]! : 0;
    const prevHi = i > 0 ? highs[i - 1]! : -1;
    // Best of (previous score at q + gap * q) over prevLo <= q <= p - 2, with its position.
    let bestGapValue = NONE;
    let bestGapAt = -1;
    let nextGap = prevLo;
    for (let p = lo; p <= hi; p++) {
      if (i > 0) {
        const limit = Math.min(p - 2, prevHi);
        for (; nextGap <= limit; nextGap++) {
          const candidate = scores[prevRow + nextGap]!;
          if (candidate === NONE) continue;
          const v = candidate + W.gap * nextGap;
          if (v > bestGapValue) {
            bestGapValue = v;
            bestGapAt = nextGap;
          }
        }
      }
      if (folded.charCodeAt(p) !== qc) {
        scores[row + p] = NONE;
        continue;
      }
      const value = W.char + positionBonus(text, p, lastSep) + (text.charCodeAt(p) === qt ? W.exactCase : 0);
      if (i === 0) {
        scores[row + p] = value - W.leading * Math.min(p, W.leadingCap);
        back[row + p] = -1;
        continue;
      }
      const adjacentBase = p - 1 >= prevLo && p - 1 <= prevHi ? scores[prevRow + p - 1]! : NONE;
      const adjacent = adjacentBase === NONE ? NONE : adjacentBase + W.consecutive;
      const gapped = bestGapValue === NONE ? NONE : bestGapValue - W.gap * (p - 1);
      if (adjacent === NONE && gapped === NONE) {
        scores[row + p] = NONE;
        continue;
      }
      if (adjacent >= gapped) {
        scores[row + p] = value + adjacent;
        back[row + p] = p - 1;
      } else {
        scores[row + p] = value + gapped;
        back[row + p] = bestGapAt;
      }
    }
  }
  const lastRow = (m - 1) * n;
  let end = -1;
  let best = NONE;
  for (let p = lows[m - 1]!; p <= highs[m - 1]!; p++) {
    const s = scores[lastRow + p]!;
    if (s > best) {
      best = s;
      end = p;
    }
  }
  if (end < 0) return null;
  const positions = new Array<number>(m);
  for (let i = m - 1, p = end; i >= 0; i--) {
    positions[i] = p;
    p = back[i * n + p]!;
  }
  let score = best;
  const compact = target.compact ?? folded.replace(/\s+/g, '');
  if (compact.startsWith(q.folded)) score += W.prefix;
  if (compact === q.folded) score += W.exact;
  score -= W.length * (n - m);
  if (target.map) {
    const mapped: number[] = [];
    for (const p of positions) {
      const s = target.map[p]!;
      if (mapped[mapped.length - 1] !== s) mapped.push(s);
    }
    return { score, positions: mapped };
  }
  return { score, positions };
}

export interface MatchSegment {
  text: string;
  match: boolean;
}

/** Cuts a text into maximal runs of matched and unmatched characters, for highlighting. */
export function matchSegments(text: string, positions: readonly number[]): MatchSegment[] {
  if (text.length === 0) return [];
  if (positions.length === 0) return [{ text, match: false }];
  const marked = new Uint8Array(text.length);
  for (const p of positions) if (p >= 0 && p < text.length) marked[p] = 1;
  const out: MatchSegment[] = [];
  let start = 0;
  for (let i = 1; i <= text.length; i++) {
    if (i === text.length || marked[i] !== marked[start]) {
      out.push({ text: text.slice(start, i), match: marked[start] === 1 });
      start = i;
    }
  }
  return out;
}
