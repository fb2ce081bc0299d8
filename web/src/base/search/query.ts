// The query of the find actions and its compilation into an expression of the page's engine.
// Literal modes become escaped sources; mode regex goes through the dialect translation.
import { translateRegex } from './dialect';
import { escapeLiteral, hasLookbehind, normalizeNewlines, WORD_CLASS, WORD_SET } from './regex-text';

export type SearchMode = 'normal' | 'extended' | 'regex';

export interface SearchForm {
  search: string;
  replace: string;
  mode: SearchMode;
  matchCase: boolean;
  wholeWord: boolean;
  wrapAround: boolean;
  backward: boolean;
  inSelection: boolean;
  dotAll: boolean;
  purge: boolean;
  bookmarkLine: boolean;
}

export const defaultSearchForm: Readonly<SearchForm> = Object.freeze({
  search: '',
  replace: '',
  mode: 'normal',
  matchCase: false,
  wholeWord: false,
  wrapAround: true,
  backward: false,
  inSelection: false,
  dotAll: false,
  purge: false,
  bookmarkLine: false,
});

const MODES: readonly SearchMode[] = ['normal', 'extended', 'regex'];

/** Takes the well-typed fields of an untrusted value over a base form. */
export function normalizeQuery(value: unknown, base: Readonly<SearchForm> = defaultSearchForm): SearchForm {
  const out: SearchForm = { ...base };
  if (!value || typeof value !== 'object') return out;
  const v = value as Record<string, unknown>;
  for (const key of Object.keys(base) as (keyof SearchForm)[]) {
    const field = v[key];
    if (key === 'mode') {
      if (typeof field === 'string' && (MODES as readonly string[]).includes(field)) out.mode = field as SearchMode;
    } else if (typeof base[key] === 'string') {
      if (typeof field === 'string') (out as unknown as Record<string, unknown>)[key] = field;
    } else if (typeof field === 'boolean') (out as unknown as Record<string, unknown>)[key] = field;
  }
  return out;
}

export type ReducedQuery = Pick<SearchForm, 'search' | 'mode' | 'matchCase' | 'wholeWord'>;
export const reducedQuery = (form: SearchForm): ReducedQuery => ({
  search: form.search,
  mode: form.mode,
  matchCase: form.matchCase,
  wholeWord: form.wholeWord,
});

export interface CompiledQuery {
  regex: boolean;
  /** The literal after escapes, or the translated source. */
  pattern: string;
  source: string;
  ignoreCase: boolean;
  wholeWord: boolean;
}

export type CompileResult =
  { ok: true; query: CompiledQuery } | { ok: false; reason: 'empty' } | { ok: false; reason: 'regex'; message: string };

export const sameQuery = (a: CompiledQuery | null, b: CompiledQuery | null): boolean =>
  a === b ||
  (!!a &&
    !!b &&
    a.regex === b.regex &&
    a.source === b.source &&
    a.ignoreCase === b.ignoreCase &&
    a.wholeWord === b.wholeWord);

export function compileQuery(
  form: Pick<SearchForm, 'search' | 'mode' | 'matchCase' | 'wholeWord' | 'dotAll'>,
): CompileResult {
  if (form.search === '') return { ok: false, reason: 'empty' };
  if (form.mode !== 'regex') {
    const literal = form.mode === 'extended' ? unescapeExtended(form.search) : normalizeNewlines(form.search);
    if (literal === '') return { ok: false, reason: 'empty' };
    const source = form.wholeWord ? wholeWordSource(literal) : escapeLiteral(literal);
    return {
      ok: true,
      query: { regex: false, pattern: literal, source, ignoreCase: !form.matchCase, wholeWord: form.wholeWord },
    };
  }
  const { source, ignoreCase } = translateRegex(form.search, { matchCase: form.matchCase, dotAll: form.dotAll });
  const message = checkRegExp(source, ignoreCase);
  if (message !== null) return { ok: false, reason: 'regex', message };
  return { ok: true, query: { regex: true, pattern: source, source, ignoreCase, wholeWord: false } };
}

export const regExpFlags = (ignoreCase: boolean): string => (ignoreCase ? 'gmui' : 'gmu');

/** null when the engine accepts the source, else its message without the quoted expression. */
export function checkRegExp(source: string, ignoreCase: boolean): string | null {
  try {
    new RegExp(source, regExpFlags(ignoreCase));
    return null;
  } catch (e) {
    let message = e instanceof Error ? e.message : String(e);
    message = message.replace(/^Invalid regular expression: /, '');
    // V8 writes "/source/flags: reason"; drop the quoted expression.
    const quoted = `/${source}/${regExpFlags(ignoreCase)}: `;
    if (message.startsWith(quoted)) message = message.slice(quoted.length);
    return message;
  }
}

/** Reads the extended-mode escapes; works in code units, so a lone surrogate may result. */
export function unescapeExtended(text: string): string {
  if (!text.includes('\\')) return normalizeNewlines(text);
  let out = '';
  for (let i = 0; i < text.length;) {
    const c = text[i]!;
    if (c !== '\\' || i + 1 >= text.length) {
      out += c;
      i++;
      continue;
    }
    const e = text[i + 1]!;
    const simple: Record<string, string> = { n: '\n', r: '\r', t: '\t', '0': '\0', '\\': '\\' };
    if (e in simple) {
      out += simple[e];
      i += 2;
      continue;
    }
    const code = numericEscape(text, i + 2, e);
    if (code !== null) {
      out += String.fromCharCode(code.value);
      i = code.next;
      continue;
    }
    out += c;
    i++;
  }
  return normalizeNewlines(out);
}

function numericEscape(text: string, at: number, kind: string): { value: number; next: number } | null {
  const spec: Record<string, [number, RegExp, number, number]> = {
    x: [2, /^[0-9a-fA-F]{2}$/, 16, 255],
    u: [4, /^[0-9a-fA-F]{4}$/, 16, 65535],
    d: [3, /^[0-9]{3}$/, 10, 255],
    o: [3, /^[0-7]{3}$/, 8, 255],
    b: [8, /^[01]{8}$/, 2, 255],
  };
  const s = spec[kind];
  if (!s) return null;
  const digits = text.slice(at, at + s[0]);
  if (!s[1].test(digits)) return null;
  const value = parseInt(digits, s[2]);
  return value <= s[3] ? { value, next: at + s[0] } : null;
}

const PUNCT_CLASS = `[^${WORD_SET}\\p{Z}\\p{C}]`;

type CharKind = 'word' | 'blank' | 'punct';
const WORD_RE = /^[\p{L}\p{M}\p{N}_]$/u;
const BLANK_RE = /^[\p{Z}\p{C}]$/u;
export function charKind(c: string | undefined): CharKind {
  if (c === undefined || c === '') return 'blank';
  return WORD_RE.test(c) ? 'word' : BLANK_RE.test(c) ? 'blank' : 'punct';
}

const firstChar = (s: string): string => String.fromCodePoint(s.codePointAt(0)!);
const lastChar = (s: string): string => {
  const low = s.charCodeAt(s.length - 1);
  return low >= 0xdc00 && low < 0xe000 && s.length > 1 ? s.slice(-2) : s.slice(-1);
};

export function wholeWordSource(literal: string, lookbehind = hasLookbehind): string {
  const first = charKind(firstChar(literal));
  const last = charKind(lastChar(literal));
  if (first === 'blank' || last === 'blank') return '[]';
  const cls = (k: CharKind) => (k === 'word' ? WORD_CLASS : PUNCT_CLASS);
  return (lookbehind ? `(?<!${cls(first)})` : '') + escapeLiteral(literal) + `(?!${cls(last)})`;
}

/** The check that stands in for the lookbehind a whole-word source lacks without it. */
export function wholeWordAt(
  text: { sliceString(from: number, to: number): string; length: number },
  from: number,
  to: number,
): boolean {
  if (from >= to) return false;
  const match = text.sliceString(from, to);
  const first = charKind(firstChar(match));
  const last = charKind(lastChar(match));
  if (first === 'blank' || last === 'blank') return false;
  const before = from > 0 ? lastChar(text.sliceString(Math.max(0, from - 2), from)) : undefined;
  const after = to < text.length ? firstChar(text.sliceString(to, Math.min(text.length, to + 2))) : undefined;
  return charKind(before) !== first && charKind(after) !== last;
}
