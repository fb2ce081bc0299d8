// One ranking for every completion option: how well a word completes the typed text.
export const COMPLETION_WEIGHTS = { exact: 50, prefix: 0, folded: -100, wordStart: -300, substring: -700, subsequence: -1100 } as const;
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

export function foldText(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) out += foldUnit(text[i]!);
  return out;
}

const isLmn = (ch: string | undefined) => ch !== undefined && LMN.test(ch);

function isWordStart(word: string, p: number): boolean {
  if (p === 0) return true;
  const ch = word[p]!;
  const prev = word[p - 1]!;
  if (!isLmn(ch)) return false;
  if (!isLmn(prev)) return true;
  if (UPPER.test(ch) && LOWER.test(prev)) return true;
  return (DIGIT.test(ch) && LETTER.test(prev)) || (LETTER.test(ch) && DIGIT.test(prev));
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
        if (fw[q] === c && (isWordStart(word, q) || !isLmn(word[q]))) {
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

export function completionScore(typed: string, word: string): CompletionMatch | null {
  if (typed === '') return { score: W.prefix, ranges: [] };
  if (word.length < typed.length) return null;
  if (word.startsWith(typed)) return { score: word.length === typed.length ? W.exact : W.prefix, ranges: [[0, typed.length]] };
  const ft = foldText(typed);
  const fw = foldText(word);
  if (fw.startsWith(ft)) return { score: W.prefix + W.folded, ranges: [[0, typed.length]] };
  if (typed.length === 1) return null;
  const sameFirst = fw[0] === ft[0];
  if (sameFirst) {
    const positions = alignWordStarts(ft, word, fw, true) ?? alignWordStarts(ft, word, fw, false);
    if (positions) {
      const caseDiffers = positions.some((p, k) => word[p] !== typed[k]);
      return { score: W.wordStart + (caseDiffers ? W.folded : 0), ranges: runsOf(positions) };
    }
  }
  const at = fw.indexOf(ft, 1);
  if (at >= 1) return { score: W.substring, ranges: [[at, at + typed.length]] };
  if (typed.length >= 3 && sameFirst) {
    const positions: number[] = [];
    let from = 0;
    for (const c of ft) {
      const p = fw.indexOf(c, from);
      if (p < 0) return null;
      positions.push(p);
      from = p + 1;
    }
    return { score: W.subsequence, ranges: runsOf(positions) };
  }
  return null;
}
