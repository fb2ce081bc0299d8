// One ranking for every completion option: how well a word completes the typed text.
import { ASCII_CLASS } from '../../services/quickopen/fuzzy';

export const COMPLETION_WEIGHTS = {
  exact: 50,
  prefix: 0,
  folded: -100,
  wordStart: -300,
  substring: -700,
  subsequence: -1100,
} as const;
const W = COMPLETION_WEIGHTS;

export interface CompletionMatch {
  score: number;
  /** Matched ranges as [from, to) pairs. */
  ranges: [number, number][];
}

const LMN = /[\p{L}\p{M}\p{N}]/u;
const UPPER = /\p{Lu}/u;
const LOWER = /\p{Ll}/u;
const DIGIT = /\p{N}/u;
const LETTER = /\p{L}/u;

/** ASCII capitals lower-cased, "İ" and "ı" as "i", others lower-cased when that keeps one unit. */
export function foldUnit(ch: string): string {
  const code = ch.charCodeAt(0);
  if (code < 128) return code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : ch;
  if (code === 0x130 || code === 0x131) return 'i';
  const lower = ch.toLowerCase();
  return lower.length === 1 ? lower : ch;
}

const ASCII = /^[\x00-\x7f]*$/;

export function foldText(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  let out = '';
  for (let i = 0; i < text.length; i++) out += foldUnit(text[i]!);
  return out;
}

/** 1 lower-case letter, 2 upper-case letter, 3 number, 4 other letter or mark, 0 none of these. */
function classOf(word: string, p: number): number {
  const code = word.charCodeAt(p);
  if (code < 128) return ASCII_CLASS[code]!;
  const ch = word[p]!;
  if (LOWER.test(ch)) return 1;
  if (UPPER.test(ch)) return 2;
  if (DIGIT.test(ch)) return 3;
  return LMN.test(ch) ? 4 : 0;
}

function isWordStart(word: string, p: number): boolean {
  if (p === 0) return true;
  const now = classOf(word, p);
  if (now === 0) return false;
  const prev = classOf(word, p - 1);
  if (prev === 0) return true;
  if (now === 2 && prev === 1) return true;
  const letter = (c: number) => c === 1 || c === 2 || (c === 4 && LETTER.test(word[p]!));
  return (
    (now === 3 && (prev === 1 || prev === 2 || (prev === 4 && LETTER.test(word[p - 1]!)))) ||
    (letter(now) && prev === 3)
  );
}

function runsOf(positions: readonly number[]): [number, number][] {
  const ranges: [number, number][] = [];
  for (const p of positions) {
    const last = ranges[ranges.length - 1];
    if (last && last[1] === p) last[1] = p + 1;
    else ranges.push([p, p + 1]);
  }
  return ranges;
}

function alignWordStarts(ft: string, word: string, fw: string, strict: boolean): number[] | null {
  const positions = [0];
  let prev = 0;
  for (let k = 1; k < ft.length; k++) {
    const c = ft[k]!;
    const next = fw[prev + 1] === c ? prev + 1 : -1;
    let found = -1;
    if (!strict && next >= 0) found = next;
    else {
      for (let q = prev + 1; q < fw.length; q++) {
        if (fw[q] === c && (isWordStart(word, q) || classOf(word, q) === 0)) {
          found = q;
          break;
        }
      }
      if (found < 0) found = next;
    }
    if (found < 0) return null;
    positions.push(found);
    prev = found;
  }
  return positions;
}

// The typed text stays the same across the words of one request.
let lastTyped = '';
let lastFolded = '';
function foldedTyped(typed: string): string {
  if (typed !== lastTyped) {
    lastTyped = typed;
    lastFolded = foldText(typed);
  }
  return lastFolded;
}

const NO_RANGES: [number, number][] = [];
// The ranges of the last match scored with ranges asked for.
let matched: [number, number][] = NO_RANGES;

/** The score of a word, or null; `withRanges` fills `matched` (skipped when only ranking). */
function score(typed: string, word: string, withRanges: boolean): number | null {
  matched = NO_RANGES;
  if (typed === '') return W.prefix;
  if (word.length < typed.length) return null;
  if (word.startsWith(typed)) {
    if (withRanges) matched = [[0, typed.length]];
    return word.length === typed.length ? W.exact : W.prefix;
  }
  const ft = foldedTyped(typed);
  const fw = foldText(word);
  if (fw.startsWith(ft)) {
    if (withRanges) matched = [[0, typed.length]];
    return W.prefix + W.folded;
  }
  if (typed.length === 1) return null;
  // Every remaining tier needs the typed letters in order.
  let from = 0;
  for (let k = 0; k < ft.length; k++) {
    from = fw.indexOf(ft[k]!, from) + 1;
    if (from === 0) return null;
  }
  const sameFirst = fw[0] === ft[0];
  if (sameFirst) {
    const positions = alignWordStarts(ft, word, fw, true) ?? alignWordStarts(ft, word, fw, false);
    if (positions) {
      if (withRanges) matched = runsOf(positions);
      return W.wordStart + (positions.some((p, k) => word[p] !== typed[k]) ? W.folded : 0);
    }
  }
  const at = fw.indexOf(ft, 1);
  if (at >= 1) {
    if (withRanges) matched = [[at, at + typed.length]];
    return W.substring;
  }
  if (typed.length >= 3 && sameFirst) {
    if (withRanges) {
      const positions: number[] = [];
      let p = -1;
      for (const c of ft) positions.push((p = fw.indexOf(c, p + 1)));
      matched = runsOf(positions);
    }
    return W.subsequence;
  }
  return null;
}

export function completionScore(typed: string, word: string): CompletionMatch | null {
  const value = score(typed, word, true);
  return value === null ? null : { score: value, ranges: matched };
}

/** The score alone, for ranking many words. */
export function completionRank(typed: string, word: string): number | null {
  return score(typed, word, false);
}
