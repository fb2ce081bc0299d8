// Word characters for completion: letters, marks, numbers and "_", plus a language's extras.
export const DASH_LANGUAGES: ReadonlySet<string> = new Set(['css', 'scss', 'less', 'sass', 'stylus']);

const BASE_WORD = /[\p{L}\p{M}\p{N}_]/u;
const NUMBER = /\p{N}/u;
const WHITE = /\s/u;

// 0 unknown, 1 word, 2 not a word; one entry per UTF-16 unit outside ASCII.
const unitClass = new Uint8Array(65536);

/** Whether a letter, mark, number or "_" (no extras). */
export function isBaseWordUnit(code: number): boolean {
  if (code < 128)
    return (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || (code >= 48 && code <= 57) || code === 95;
  let c = unitClass[code]!;
  if (c === 0) {
    c = BASE_WORD.test(String.fromCharCode(code)) ? 1 : 2;
    unitClass[code] = c;
  }
  return c === 1;
}

const escapeClass = (s: string) => s.replace(/[\\\]^[-]/g, '\\$&');

export class WordCharset {
  readonly key: string;
  readonly ascii = new Uint8Array(128);
  readonly extra: ReadonlySet<string>;
  readonly dash: boolean;
  /** A whole word (global), a run at the end and at the start of a text, and one non-word character. */
  readonly word: RegExp;
  readonly atEnd: RegExp;
  readonly atStart: RegExp;
  readonly nonWord: RegExp;

  constructor(extras: readonly string[]) {
    this.key = extras.join('');
    this.dash = extras.includes('-');
    for (let c = 0; c < 128; c++) this.ascii[c] = isBaseWordUnit(c) ? 1 : 0;
    const nonAscii: string[] = [];
    for (const ch of extras) {
      const code = ch.codePointAt(0)!;
      if (code < 128) this.ascii[code] = 1;
      else nonAscii.push(ch);
    }
    this.extra = new Set(nonAscii);
    const cls = `\\p{L}\\p{M}\\p{N}_${escapeClass(this.key)}`;
    this.word = new RegExp(`[${cls}]+`, 'gu');
    this.atEnd = new RegExp(`[${cls}]+$`, 'u');
    this.atStart = new RegExp(`^[${cls}]+`, 'u');
    this.nonWord = new RegExp(`[^${cls}]`, 'u');
  }

  /** Whether the character at i is a word character; a surrogate pair counts as one. */
  isWordAt(text: string, i: number): boolean {
    const code = text.charCodeAt(i);
    if (code < 128) return this.ascii[code] === 1;
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const pair = text.slice(i, i + 2);
      return BASE_WORD.test(pair) || this.extra.has(pair);
    }
    if (code >= 0xdc00 && code <= 0xdfff && i > 0) {
      const high = text.charCodeAt(i - 1);
      if (high >= 0xd800 && high <= 0xdbff) return this.isWordAt(text, i - 1);
    }
    return isBaseWordUnit(code) || this.extra.has(text[i]!);
  }
}

const byRaw = new Map<string, WordCharset>();
const byKey = new Map<string, WordCharset>();
const MAX_CACHED = 64;

/** The charset of a language: "-" for the dash languages plus the language's extra word characters. */
export function charsetFor(dash: boolean, extraChars: string): WordCharset {
  const raw = (dash ? '-' : '') + extraChars;
  const known = byRaw.get(raw);
  if (known) return known;
  const extras = [...new Set([...raw].filter((ch) => !WHITE.test(ch) && !BASE_WORD.test(ch)))].sort();
  const key = extras.join('');
  let charset = byKey.get(key);
  if (!charset) charset = new WordCharset(extras);
  if (byRaw.size >= MAX_CACHED) {
    byRaw.clear();
    byKey.clear();
  }
  byRaw.set(raw, charset);
  byKey.set(key, charset);
  return charset;
}

/** Whether a run counts as a word: 2 to 80 units, not only dashes, no leading digit with ignoreNumbers. */
export function acceptsWord(run: string, charset: WordCharset, ignoreNumbers: boolean): boolean {
  if (run.length < 2 || run.length > 80) return false;
  let first = 0;
  if (charset.dash) {
    while (first < run.length && run.charCodeAt(first) === 45) first++;
    if (first === run.length) return false;
  }
  if (!ignoreNumbers) return true;
  const code = run.charCodeAt(first);
  if (code < 128) return code < 48 || code > 57;
  return !NUMBER.test(String.fromCodePoint(run.codePointAt(first)!));
}
