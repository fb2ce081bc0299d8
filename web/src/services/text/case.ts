// Case conversion: single-code-point mappings (so "ß" stays), Turkish dotted and dotless i.
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { asText, editAnnotations } from './line-block';

/** The setting that picks the case rules: "invariant", "tr" or "auto" (the UI language's). */
export const SETTING_CASE_LOCALE = 'edit.caseLocale';

export type CaseKind =
  'upper' | 'lower' | 'proper' | 'properBlend' | 'sentence' | 'sentenceBlend' | 'invert' | 'random';
export type CaseLocale = 'invariant' | 'tr' | 'auto';

const SENTENCE_END = new Set(['.', '!', '?', '…', '。', '！', '？']);
const APOSTROPHES = new Set(["'", '’']);

const LETTER_CLASS = 1;
const NUMBER_CLASS = 2;
const MARK_CLASS = 4;
/** Unicode general categories of the characters seen, cached: a regex per character is slow. */
const classes = new Map<string, number>();

function charClass(ch: string): number {
  let found = classes.get(ch);
  if (found === undefined) {
    found =
      (/\p{L}/u.test(ch) ? LETTER_CLASS : 0) |
      (/\p{N}/u.test(ch) ? NUMBER_CLASS : 0) |
      (/\p{M}/u.test(ch) ? MARK_CLASS : 0);
    classes.set(ch, found);
  }
  return found;
}

export const isLetter = (ch: string) => (charClass(ch) & LETTER_CLASS) !== 0;
/** A letter, number or mark. */
export const isWordChar = (ch: string) => charClass(ch) !== 0;
const isLetterOrDigit = (ch: string) => (charClass(ch) & (LETTER_CLASS | NUMBER_CLASS)) !== 0;

function singleCodePoint(text: string): boolean {
  const first = text.codePointAt(0);
  return first !== undefined && text.length === (first > 0xffff ? 2 : 1);
}

export class CaseRules {
  private readonly upperCache = new Map<string, string>();
  private readonly lowerCache = new Map<string, string>();

  constructor(readonly turkish: boolean) {}

  upper(ch: string): string {
    let result = this.upperCache.get(ch);
    if (result === undefined) {
      if (this.turkish && ch === 'i') result = 'İ';
      else if (this.turkish && ch === 'ı') result = 'I';
      else {
        const mapped = ch.toUpperCase();
        result = singleCodePoint(mapped) ? mapped : ch;
      }
      this.upperCache.set(ch, result);
    }
    return result;
  }

  lower(ch: string): string {
    let result = this.lowerCache.get(ch);
    if (result === undefined) {
      if (this.turkish && ch === 'I') result = 'ı';
      else if (ch === 'İ') result = 'i';
      else {
        const mapped = ch.toLowerCase();
        result = singleCodePoint(mapped) ? mapped : ch;
      }
      this.lowerCache.set(ch, result);
    }
    return result;
  }
}

/** Whether a UI locale asks for Turkish rules: "tr" or "az", alone or with a region. */
export function isTurkishLocale(locale: string): boolean {
  return /^(tr|az)([-_].*)?$/i.test(locale);
}

/** Whether the case rules setting ("invariant", "tr" or "auto") resolves to Turkish rules. */
export function turkishRulesChosen(chosen: unknown, uiLocale: string): boolean {
  return chosen === 'tr' || (chosen === 'auto' && isTurkishLocale(uiLocale));
}

/** Collects UTF-16 code units; joining millions of one-character strings is far slower. */
class TextBuilder {
  private units: Uint16Array;
  private length = 0;

  constructor(capacity: number) {
    this.units = new Uint16Array(Math.max(16, capacity));
  }

  push(text: string): void {
    if (this.length + text.length > this.units.length) {
      const grown = new Uint16Array(2 * (this.length + text.length));
      grown.set(this.units.subarray(0, this.length));
      this.units = grown;
    }
    for (let i = 0; i < text.length; i++) this.units[this.length++] = text.charCodeAt(i);
  }

  toString(): string {
    const parts: string[] = [];
    for (let at = 0; at < this.length; at += 4096) {
      parts.push(String.fromCharCode(...this.units.subarray(at, Math.min(this.length, at + 4096))));
    }
    return parts.join('');
  }
}

export function convertCase(
  text: string,
  kind: CaseKind,
  rules: CaseRules,
  random: () => number = Math.random,
): string {
  const chars = [...text];
  const out = new TextBuilder(text.length);
  switch (kind) {
    case 'upper':
      for (const ch of chars) out.push(rules.upper(ch));
      break;
    case 'lower':
      for (const ch of chars) out.push(rules.lower(ch));
      break;
    case 'invert':
      for (const ch of chars) {
        if (!isLetter(ch)) out.push(ch);
        else {
          const lower = rules.lower(ch);
          out.push(lower !== ch ? lower : rules.upper(ch));
        }
      }
      break;
    case 'random':
      for (const ch of chars) out.push(isLetter(ch) ? (random() < 0.5 ? rules.lower(ch) : rules.upper(ch)) : ch);
      break;
    case 'proper':
    case 'properBlend':
      for (let i = 0; i < chars.length; i++) {
        const ch = chars[i]!;
        if (!isLetter(ch)) {
          out.push(ch);
          continue;
        }
        const before = chars[i - 1];
        const inside =
          before !== undefined &&
          (isWordChar(before) || (APOSTROPHES.has(before) && i >= 2 && isLetter(chars[i - 2]!)));
        out.push(inside ? (kind === 'proper' ? rules.lower(ch) : ch) : rules.upper(ch));
      }
      break;
    case 'sentence':
    case 'sentenceBlend': {
      let pending = true;
      let afterEnd = false;
      let breaks = 0;
      for (let i = 0; i < chars.length; i++) {
        const ch = chars[i]!;
        if (isLetterOrDigit(ch)) {
          if (isLetter(ch)) out.push(pending ? rules.upper(ch) : kind === 'sentence' ? rules.lower(ch) : ch);
          else out.push(ch);
          pending = false;
          afterEnd = false;
          breaks = 0;
          continue;
        }
        out.push(ch);
        if (SENTENCE_END.has(ch)) afterEnd = true;
        if (ch === '\n' || ch === '\r') {
          if (!(ch === '\n' && chars[i - 1] === '\r')) breaks++;
          if (breaks >= 2) pending = true;
        }
        if (afterEnd && isSpace(ch)) {
          pending = true;
          afterEnd = false;
        }
      }
      break;
    }
  }
  return out.toString();
}

const SPACE = /^\s$/u;
const isSpace = (ch: string) => ch === ' ' || ch === '\n' || ch === '\t' || SPACE.test(ch);

/**
 * Converts every non-empty range, or the word at each cursor when all ranges are empty.
 * Selection ends inside a replaced range keep their offset into it.
 */
export function caseTransaction(
  state: EditorState,
  kind: CaseKind,
  rules: CaseRules,
  name: string,
): TransactionSpec | null {
  return caseLikeTransaction(state, (text) => convertCase(text, kind, rules), name);
}

/** A case-like conversion of every non-empty range, else of the word at each cursor. */
export function caseLikeTransaction(
  state: EditorState,
  convert: (text: string) => string,
  name: string,
): TransactionSpec | null {
  const ranges = state.selection.ranges;
  let targets: Array<{ from: number; to: number }> = ranges
    .filter((r) => !r.empty)
    .map((r) => ({ from: r.from, to: r.to }));
  if (targets.length === 0) {
    targets = [];
    for (const range of ranges) {
      const word = state.wordAt(range.head);
      if (word) targets.push({ from: word.from, to: word.to });
    }
  }
  targets.sort((x, y) => x.from - y.from);
  const merged: Array<{ from: number; to: number }> = [];
  for (const target of targets) {
    const last = merged[merged.length - 1];
    if (last && target.from <= last.to) last.to = Math.max(last.to, target.to);
    else merged.push({ ...target });
  }
  const replaced: Array<{ from: number; to: number; insert: string }> = [];
  for (const target of merged) {
    const text = state.sliceDoc(target.from, target.to);
    const converted = convert(text);
    if (converted !== text) replaced.push({ ...target, insert: converted });
  }
  if (replaced.length === 0) return null;
  const changes = state.changes(
    replaced.map((edit) => ({ from: edit.from, to: edit.to, insert: asText(edit.insert) })),
  );
  const mapEnd = (pos: number): number => {
    for (const edit of replaced) {
      if (pos >= edit.from && pos <= edit.to) {
        const start = changes.mapPos(edit.from, -1);
        if (pos === edit.to) return start + edit.insert.length;
        return start + Math.min(pos - edit.from, edit.insert.length);
      }
    }
    return changes.mapPos(pos, 1);
  };
  const selection = EditorSelection.create(
    ranges.map((range) => EditorSelection.range(mapEnd(range.anchor), mapEnd(range.head))),
    state.selection.mainIndex,
  );
  return { changes, selection, ...editAnnotations(name) };
}
