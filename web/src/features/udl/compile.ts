// Turns a definition into the sets the tokeniser matches: markers longest first with their first
// characters, whole-word sets, keyword groups and the four kinds of region.
import { EOL_MARKER, NEST, type UdlDefinition } from './model';

/** Entries split at blanks; a double-quoted phrase is one entry, its closing quote optional. */
export function splitEntries(text: string): string[] {
  const out: string[] = [];
  let i = 0;
  while (i < text.length) {
    while (i < text.length && /\s/.test(text[i]!)) i++;
    if (i >= text.length) break;
    if (text[i] === '"') {
      const end = text.indexOf('"', i + 1);
      const phrase = text.slice(i + 1, end < 0 ? text.length : end).trim();
      if (phrase !== '') out.push(phrase);
      i = end < 0 ? text.length : end + 1;
    } else {
      const start = i;
      while (i < text.length && !/\s/.test(text[i]!)) i++;
      out.push(text.slice(start, i));
    }
  }
  return out;
}

/** Lower case character by character, keeping any character whose lower case has another length. */
export function foldCase(text: string): string {
  let out = '';
  for (const ch of text) {
    const lower = ch.toLowerCase();
    out += lower.length === ch.length ? lower : ch;
  }
  return out;
}

export interface MarkerSet {
  /** Distinct, longest first. */
  readonly entries: readonly string[];
  readonly first: ReadonlySet<string>;
  /** "((EOL))" was among the entries. */
  readonly eol: boolean;
}

export const EMPTY_SET: MarkerSet = { entries: [], first: new Set(), eol: false };

/** The code point starting at `pos`, as a string of one or two units. */
export function charAt(text: string, pos: number): string {
  const code = text.charCodeAt(pos);
  if (code >= 0xd800 && code <= 0xdbff && pos + 1 < text.length) {
    const next = text.charCodeAt(pos + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return text.slice(pos, pos + 2);
  }
  return text.charAt(pos);
}

export function markerSet(list: readonly string[], fold: (s: string) => string): MarkerSet {
  let eol = false;
  const seen = new Set<string>();
  const entries: string[] = [];
  for (const raw of list) {
    if (raw.toLowerCase() === EOL_MARKER.toLowerCase()) {
      eol = true;
      continue;
    }
    const entry = fold(raw);
    const key = entry.toLowerCase();
    if (entry === '' || seen.has(key)) continue;
    seen.add(key);
    entries.push(entry);
  }
  entries.sort((a, b) => b.length - a.length);
  return { entries, first: new Set(entries.map((e) => charAt(e, 0))), eol };
}

/** The length of the longest entry found at `pos`, or 0. */
export function matchSet(set: MarkerSet, text: string, pos: number): number {
  if (set.entries.length === 0 || !set.first.has(charAt(text, pos))) return 0;
  for (const e of set.entries) if (text.startsWith(e, pos)) return e.length;
  return 0;
}

export interface KeywordGroup {
  readonly words: ReadonlySet<string>;
  /** In prefix mode, longest first. */
  readonly prefixes: readonly string[];
  /** Entries of several words, each split into its words. */
  readonly phrases: readonly (readonly string[])[];
}

export type RegionKind = 'top' | 'line' | 'block' | 'delimiter';

export interface Mode {
  readonly kind: RegionKind;
  /** Delimiter index 0..7. */
  readonly index: number;
  /** The style of the region's text. */
  readonly style: string;
  readonly nesting: number;
  readonly close: MarkerSet;
  readonly escape: MarkerSet;
  readonly endsAtEol: boolean;
  readonly words: boolean;
  readonly stops: ReadonlySet<string>;
}

export interface Opener {
  readonly kind: 'line' | 'block' | 'delimiter';
  readonly index: number;
  readonly set: MarkerSet;
}

export interface FoldSets {
  readonly open: MarkerSet;
  readonly middle: MarkerSet;
  readonly close: MarkerSet;
}

export interface CompiledUdl {
  readonly definition: UdlDefinition;
  readonly fold: (s: string) => string;
  readonly top: Mode;
  readonly lineComment: Mode;
  readonly blockComment: Mode;
  readonly delimiters: readonly Mode[];
  /** In precedence order on equal length: line comment, block comment, delimiters 1 to 8. */
  readonly openers: readonly Opener[];
  readonly lineContinue: MarkerSet;
  readonly operators1: MarkerSet;
  readonly operators2: ReadonlySet<string>;
  readonly code1: FoldSets;
  readonly code2: { open: ReadonlySet<string>; middle: ReadonlySet<string>; close: ReadonlySet<string> };
  readonly commentFolds: FoldSets;
  readonly keywords: readonly KeywordGroup[];
  readonly numbers: {
    prefix1: MarkerSet;
    prefix2: MarkerSet;
    extras1: MarkerSet;
    extras2: MarkerSet;
    suffix: MarkerSet;
    range: MarkerSet;
  };
}

// The eight keyword bits, both operator bits and the number bit.
const ANY_WORD_BIT = NEST.keyword(1) * 0xff + NEST.operators1 + NEST.operators2 + NEST.numbers;

/** Whether a region with this nesting recognises words, operators or numbers. */
export function tokenisesWords(nesting: number): boolean {
  return (nesting & ANY_WORD_BIT) !== 0;
}

export function compileUdl(def: UdlDefinition): CompiledUdl {
  const fold = def.caseIgnored ? foldCase : (s: string) => s;
  const set = (list: readonly string[]) => markerSet(list, fold);
  const setOf = (text: string) => set(splitEntries(text));
  const wordsOf = (text: string) => new Set(splitEntries(text).map(fold));

  const c = def.comments;
  const openers: Opener[] = [
    { kind: 'line', index: 0, set: set(c.lineOpen) },
    { kind: 'block', index: 0, set: set(c.blockOpen) },
    ...def.delimiters.map((d, i): Opener => ({ kind: 'delimiter', index: i, set: set(d.open) })),
  ];
  const commentFolds: FoldSets = {
    open: setOf(def.folds.comment.open),
    middle: setOf(def.folds.comment.middle),
    close: setOf(def.folds.comment.close),
  };
  const code1: FoldSets = {
    open: setOf(def.folds.code1.open),
    middle: setOf(def.folds.code1.middle),
    close: setOf(def.folds.code1.close),
  };
  const operators1 = setOf(def.operators1);

  const allowedOpeners = (nesting: number | null) =>
    openers.filter(
      (o) =>
        nesting === null ||
        (o.kind === 'line'
          ? nesting & NEST.lineComment
          : o.kind === 'block'
            ? nesting & NEST.comment
            : nesting & NEST.delimiter(o.index + 1)),
    );

  const mode = (
    kind: RegionKind,
    index: number,
    style: string,
    nesting: number | null,
    close: MarkerSet,
    escape: MarkerSet,
  ): Mode => {
    const stops = new Set<string>([...close.first, ...escape.first]);
    if (kind === 'line' || kind === 'block')
      for (const s of [commentFolds.open, commentFolds.middle, commentFolds.close])
        s.first.forEach((f) => stops.add(f));
    if (kind === 'top') for (const s of [code1.open, code1.middle, code1.close]) s.first.forEach((f) => stops.add(f));
    for (const o of allowedOpeners(nesting)) o.set.first.forEach((f) => stops.add(f));
    if (nesting === null || nesting & NEST.operators1) operators1.first.forEach((f) => stops.add(f));
    return {
      kind,
      index,
      style,
      nesting: nesting ?? -1,
      close,
      escape,
      endsAtEol: close.entries.length === 0 || close.eol,
      words: nesting === null || tokenisesWords(nesting),
      stops,
    };
  };

  const styles = def.styles;
  return {
    definition: def,
    fold,
    top: mode('top', 0, 'udlDefault', null, EMPTY_SET, EMPTY_SET),
    lineComment: mode('line', 0, 'udlLineComment', styles['LINE COMMENTS'].nesting, set(c.lineClose), EMPTY_SET),
    blockComment: mode('block', 0, 'udlComment', styles['COMMENTS'].nesting, set(c.blockClose), EMPTY_SET),
    delimiters: def.delimiters.map((d, i) =>
      mode(
        'delimiter',
        i,
        `udlDelimiter${i + 1}`,
        styles[`DELIMITERS${i + 1}` as 'DELIMITERS1'].nesting,
        set(d.close),
        set(d.escape),
      ),
    ),
    openers,
    lineContinue: set(c.lineContinue),
    operators1,
    operators2: wordsOf(def.operators2),
    code1,
    code2: {
      open: wordsOf(def.folds.code2.open),
      middle: wordsOf(def.folds.code2.middle),
      close: wordsOf(def.folds.code2.close),
    },
    commentFolds,
    keywords: def.keywords.map((text, i) => {
      const entries = splitEntries(text).map(fold);
      const single = entries.filter((e) => !/\s/.test(e));
      return {
        words: new Set(def.prefix[i] ? [] : single),
        prefixes: def.prefix[i] ? [...single].sort((a, b) => b.length - a.length) : [],
        phrases: entries.filter((e) => /\s/.test(e)).map((e) => e.split(/\s+/)),
      };
    }),
    numbers: {
      prefix1: setOf(def.numbers.prefix1),
      prefix2: setOf(def.numbers.prefix2),
      extras1: setOf(def.numbers.extras1),
      extras2: setOf(def.numbers.extras2),
      suffix: set([...splitEntries(def.numbers.suffix1), ...splitEntries(def.numbers.suffix2)]),
      range: setOf(def.numbers.range),
    },
  };
}
