// The tokeniser of a user-defined language as a CodeMirror stream parser: a stack of open regions
// (comments and delimiters, at most 16 deep) and the "continued" flag of line comments.
import type { StreamParser, StringStream } from '@codemirror/language';
import { charAt, matchSet, type CompiledUdl, type Mode, type Opener } from './compile';
import { NEST } from './model';
import { udlTokenTable } from './tags';

export const MAX_DEPTH = 16;

export interface UdlState {
  /** Open regions, innermost last: the opener index (0 line comment, 1 block, 2.. delimiters). */
  stack: number[];
  continued: boolean;
}

const BLANKS = new Set([' ', '\t', '\v', '\f', '\r', '\u00a0', '\ufeff']);
const isBlank = (ch: string) => BLANKS.has(ch);
const isDigit = (ch: string) => ch >= '0' && ch <= '9';

const FOLD_NAMES = ['Open', 'Middle', 'Close'] as const;

function modeOf(c: CompiledUdl, region: number | undefined): Mode {
  if (region === undefined) return c.top;
  if (region === 0) return c.lineComment;
  if (region === 1) return c.blockComment;
  return c.delimiters[region - 2]!;
}

const allows = (mode: Mode, bit: number) => mode.kind === 'top' || (mode.nesting & bit) !== 0;

function openerAllowed(mode: Mode, o: Opener): boolean {
  if (mode.kind === 'top') return true;
  const bit = o.kind === 'line' ? NEST.lineComment : o.kind === 'block' ? NEST.comment : NEST.delimiter(o.index + 1);
  return (mode.nesting & bit) !== 0;
}

function regionOf(o: Opener): number {
  return o.kind === 'line' ? 0 : o.kind === 'block' ? 1 : o.index + 2;
}

/** Runs the tokeniser over one line of text; kept apart from the stream so tests can drive it. */
export class UdlLexer {
  constructor(readonly c: CompiledUdl) {}

  startState(): UdlState {
    return { stack: [], continued: false };
  }

  /** Line start: the flag is read and cleared, regions that end with the previous line are closed. */
  startLine(state: UdlState): void {
    const continued = state.continued;
    state.continued = false;
    const cut = state.stack.findIndex((r) => {
      const mode = modeOf(this.c, r);
      return mode.endsAtEol && !(r === 0 && continued);
    });
    if (cut >= 0) state.stack.length = cut;
  }

  /** The longest opener allowed here, or null; on equal length the earlier one. */
  opener(state: UdlState, mode: Mode, text: string, pos: number): { opener: Opener; length: number } | null {
    if (state.stack.length >= MAX_DEPTH) return null;
    let best: { opener: Opener; length: number } | null = null;
    for (const o of this.c.openers) {
      if (!openerAllowed(mode, o)) continue;
      const length = matchSet(o.set, text, pos);
      if (length === 0 || (best && length <= best.length)) continue;
      if (o.kind === 'line' && !this.lineCommentMayStart(text, pos)) continue;
      best = { opener: o, length };
    }
    return best;
  }

  private lineCommentMayStart(text: string, pos: number): boolean {
    const force = this.c.definition.forcePureLC;
    if (force === 1) return pos === 0;
    if (force === 2) {
      for (let i = 0; i < pos; i++) if (!isBlank(text[i]!)) return false;
    }
    return true;
  }

  private foldMarker(sets: CompiledUdl['code1'], text: string, pos: number): { part: number; length: number } | null {
    const lengths = [sets.open, sets.middle, sets.close].map((s) => matchSet(s, text, pos));
    let best = -1;
    lengths.forEach((l, i) => {
      if (l > 0 && (best < 0 || l > lengths[best]!)) best = i;
    });
    return best < 0 ? null : { part: best, length: lengths[best]! };
  }

  /** Whether a token of this mode ends before `pos`: something this mode recognises starts there. */
  isStop(state: UdlState, mode: Mode, text: string, pos: number): boolean {
    if (!mode.stops.has(charAt(text, pos))) return false;
    if (matchSet(mode.close, text, pos) || matchSet(mode.escape, text, pos)) return true;
    if ((mode.kind === 'line' || mode.kind === 'block') && this.foldMarker(this.c.commentFolds, text, pos)) return true;
    if (mode.kind === 'top' && this.foldMarker(this.c.code1, text, pos)) return true;
    if (allows(mode, NEST.operators1) && matchSet(this.c.operators1, text, pos)) return true;
    return this.opener(state, mode, text, pos) !== null;
  }

  private ends(state: UdlState, mode: Mode, text: string, pos: number): boolean {
    return pos >= text.length || isBlank(charAt(text, pos)) || this.isStop(state, mode, text, pos);
  }

  /** The end of a number starting at `pos`, or -1. */
  number(text: string, pos: number, links = 1): number {
    const n = this.c.numbers;
    let j = pos;
    const prefixed = (prefix: number, extras: typeof n.extras1) => {
      let k = pos + prefix;
      for (;;) {
        if (k < text.length && isDigit(text[k]!)) k++;
        else {
          const e = matchSet(extras, text, k);
          if (e === 0) break;
          k += e;
        }
      }
      return k > pos + prefix ? k : -1;
    };
    const p1 = matchSet(n.prefix1, text, pos);
    const p2 = p1 ? 0 : matchSet(n.prefix2, text, pos);
    if (p1 || p2) {
      j = p1 ? prefixed(p1, n.extras1) : prefixed(p2, n.extras2);
      if (j < 0) return -1;
    } else {
      while (j < text.length && isDigit(text[j]!)) j++;
      const sep = this.c.definition.decimalSeparator;
      const ch = text[j];
      const separator = (ch === '.' && sep !== 1) || (ch === ',' && sep !== 0);
      if (separator && j + 1 < text.length && isDigit(text[j + 1]!)) {
        j += 2;
        while (j < text.length && isDigit(text[j]!)) j++;
      }
      if (j === pos) return -1;
      if (text[j] === 'e' || text[j] === 'E') {
        let k = j + 1;
        if (text[k] === '+' || text[k] === '-') k++;
        if (k < text.length && isDigit(text[k]!)) {
          while (k < text.length && isDigit(text[k]!)) k++;
          j = k;
        }
      }
    }
    j += matchSet(n.suffix, text, j);
    if (links < 4) {
      const r = matchSet(n.range, text, j);
      if (r > 0) {
        const end = this.number(text, j + r, links + 1);
        if (end > 0) j = end;
      }
    }
    return j;
  }

  /** The end of a keyword phrase of several words at `pos`, or -1. */
  private phrase(state: UdlState, mode: Mode, text: string, pos: number, words: readonly string[]): number {
    let j = pos;
    for (let w = 0; w < words.length; w++) {
      if (w > 0) {
        const start = j;
        while (j < text.length && isBlank(text[j]!)) j++;
        if (j === start) return -1;
      }
      if (!text.startsWith(words[w]!, j)) return -1;
      j += words[w]!.length;
    }
    return this.ends(state, mode, text, j) ? j : -1;
  }

  private classifyWord(mode: Mode, word: string): string {
    const c = this.c;
    if (mode.kind === 'top') {
      const sets = [c.code2.open, c.code2.middle, c.code2.close];
      const part = sets.findIndex((s) => s.has(word));
      if (part >= 0) return `udlFold2${FOLD_NAMES[part]}`;
    }
    if (allows(mode, NEST.operators2) && c.operators2.has(word)) return 'udlOperator';
    for (let g = 0; g < 8; g++) {
      if (!allows(mode, NEST.keyword(g + 1))) continue;
      const group = c.keywords[g]!;
      if (group.words.has(word) || group.prefixes.some((p) => word.startsWith(p))) return `udlKeyword${g + 1}`;
    }
    return mode.style;
  }

  /**
   * One token of `text` (already case-folded when the definition ignores case) from `pos`:
   * its end and its name.
   */
  token(state: UdlState, text: string, pos: number): { end: number; type: string } {
    const c = this.c;
    const mode = modeOf(c, state.stack[state.stack.length - 1]);
    if (mode.kind !== 'top') {
      const esc = matchSet(mode.escape, text, pos);
      if (esc > 0 && pos + esc < text.length) {
        const closeHere = matchSet(mode.close, text, pos) > 0;
        if (!closeHere || matchSet(mode.close, text, pos + esc) > 0)
          return { end: pos + esc + charAt(text, pos + esc).length, type: mode.style };
      }
      const close = matchSet(mode.close, text, pos);
      if (close > 0) {
        state.stack.pop();
        return { end: pos + close, type: mode.kind === 'block' ? 'udlCommentClose' : mode.style };
      }
      if (mode.kind === 'line' || mode.kind === 'block') {
        const f = this.foldMarker(c.commentFolds, text, pos);
        if (f) return { end: pos + f.length, type: `udlFoldComment${FOLD_NAMES[f.part]}` };
      }
    }
    if (mode.words && isBlank(charAt(text, pos))) {
      let j = pos;
      while (j < text.length && isBlank(text[j]!)) j++;
      return { end: j, type: mode.style };
    }
    if (mode.stops.has(charAt(text, pos))) {
      const found = this.opener(state, mode, text, pos);
      if (found) {
        const o = found.opener;
        state.stack.push(regionOf(o));
        const type =
          o.kind === 'line' ? 'udlLineComment' : o.kind === 'block' ? 'udlCommentOpen' : `udlDelimiter${o.index + 1}`;
        return { end: pos + found.length, type };
      }
    }
    if (mode.words) {
      if (allows(mode, NEST.numbers)) {
        const end = this.number(text, pos);
        if (end > pos && this.ends(state, mode, text, end)) return { end, type: 'udlNumber' };
      }
      if (mode.kind === 'top') {
        const f = this.foldMarker(c.code1, text, pos);
        if (f) return { end: pos + f.length, type: `udlFold1${FOLD_NAMES[f.part]}` };
      }
      if (allows(mode, NEST.operators1)) {
        const op = matchSet(c.operators1, text, pos);
        if (op > 0) return { end: pos + op, type: 'udlOperator' };
      }
      for (let g = 0; g < 8; g++) {
        if (!allows(mode, NEST.keyword(g + 1))) continue;
        for (const words of c.keywords[g]!.phrases) {
          const end = this.phrase(state, mode, text, pos, words);
          if (end > 0) return { end, type: `udlKeyword${g + 1}` };
        }
      }
      let j = pos + charAt(text, pos).length;
      while (j < text.length && !isBlank(charAt(text, j)) && !this.isStop(state, mode, text, j))
        j += charAt(text, j).length;
      return { end: j, type: this.classifyWord(mode, text.slice(pos, j)) };
    }
    let j = pos + charAt(text, pos).length;
    while (j < text.length && !this.isStop(state, mode, text, j)) j += charAt(text, j).length;
    return { end: j, type: mode.style };
  }

  /** At the end of a line inside a line comment: whether it carries on into the next line. */
  endLine(state: UdlState, text: string): void {
    if (!state.stack.includes(0)) return;
    state.continued = this.c.lineContinue.entries.some((m) => text.endsWith(m));
  }
}

export function udlStreamParser(c: CompiledUdl, languageData: Record<string, unknown>): StreamParser<UdlState> {
  const lexer = new UdlLexer(c);
  let lastRaw = '';
  let lastFolded = '';
  const folded = (raw: string) => {
    if (raw !== lastRaw) {
      lastRaw = raw;
      lastFolded = c.fold(raw);
    }
    return lastFolded;
  };
  return {
    name: 'udl',
    startState: () => lexer.startState(),
    copyState: (s) => ({ stack: [...s.stack], continued: s.continued }),
    blankLine: (state) => {
      lexer.startLine(state);
      lexer.endLine(state, '');
    },
    token: (stream: StringStream, state: UdlState) => {
      if (stream.sol()) lexer.startLine(state);
      const text = folded(stream.string);
      const { end, type } = lexer.token(state, text, stream.pos);
      stream.pos = Math.max(end, stream.pos + 1);
      if (stream.eol()) lexer.endLine(state, text);
      return type;
    },
    tokenTable: udlTokenTable,
    // Folding counts every marker, also two of a kind side by side.
    mergeTokens: false,
    languageData,
  };
}
