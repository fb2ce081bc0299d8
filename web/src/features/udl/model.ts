// A user-defined language in the shape of Notepad++'s user-language files, with what the file
// held that we do not interpret kept for writing back.

export const UDL_STYLE_NAMES = [
  'DEFAULT',
  'COMMENTS',
  'LINE COMMENTS',
  'NUMBERS',
  'KEYWORDS1',
  'KEYWORDS2',
  'KEYWORDS3',
  'KEYWORDS4',
  'KEYWORDS5',
  'KEYWORDS6',
  'KEYWORDS7',
  'KEYWORDS8',
  'OPERATORS',
  'FOLDER IN CODE1',
  'FOLDER IN CODE2',
  'FOLDER IN COMMENT',
  'DELIMITERS1',
  'DELIMITERS2',
  'DELIMITERS3',
  'DELIMITERS4',
  'DELIMITERS5',
  'DELIMITERS6',
  'DELIMITERS7',
  'DELIMITERS8',
] as const;
export type UdlStyleName = (typeof UDL_STYLE_NAMES)[number];

/** Nesting bits, as the file format numbers them. */
export const NEST = {
  delimiter: (n: number) => 1 << (n - 1),
  comment: 256,
  lineComment: 512,
  keyword: (n: number) => 1024 << (n - 1),
  operators1: 16777216,
  operators2: 33554432,
  numbers: 67108864,
} as const;

export const UDL_VERSION = '2.1';
export const EOL_MARKER = '((EOL))';

export interface UdlStyle {
  fgColor: string;
  bgColor: string;
  /** Bit 1: use the foreground colour, bit 2: the background colour; absent means both. */
  colorStyle?: number;
  /** Bit 1 bold, 2 italic, 4 underline. */
  fontStyle: number;
  nesting: number;
  fontName?: string;
  /** Further attributes, in file order. */
  extra: [string, string][];
}

export interface FoldMarkers {
  open: string;
  middle: string;
  close: string;
}

export interface CommentMarkers {
  lineOpen: string[];
  lineContinue: string[];
  lineClose: string[];
  blockOpen: string[];
  blockClose: string[];
}

export interface DelimiterMarkers {
  open: string[];
  escape: string[];
  close: string[];
}

export interface NumberSyntax {
  prefix1: string;
  prefix2: string;
  extras1: string;
  extras2: string;
  suffix1: string;
  suffix2: string;
  range: string;
}

/** A node of the file we do not interpret: its XML text and the known element it followed. */
export interface KeptNode {
  after: string | null;
  xml: string;
}

export interface UdlExtras {
  userLangAttrs: [string, string][];
  globalAttrs: [string, string][];
  prefixAttrs: [string, string][];
  userLang: KeptNode[];
  settings: KeptNode[];
  keywordLists: KeptNode[];
  styles: KeptNode[];
}

export interface UdlDefinition {
  name: string;
  ext: string;
  udlVersion: string;
  darkModeTheme?: boolean;
  caseIgnored: boolean;
  allowFoldOfComments: boolean;
  foldCompact: boolean;
  forcePureLC: 0 | 1 | 2;
  decimalSeparator: 0 | 1 | 2;
  prefix: boolean[];
  keywords: string[];
  operators1: string;
  operators2: string;
  folds: { code1: FoldMarkers; code2: FoldMarkers; comment: FoldMarkers };
  comments: CommentMarkers;
  numbers: NumberSyntax;
  delimiters: DelimiterMarkers[];
  styles: Record<UdlStyleName, UdlStyle>;
  extras: UdlExtras;
  /** Keyword lists of names we do not know: [name as written, text]. */
  unknownKeywords: [string, string][];
  /** WordsStyle elements of names we do not know, as XML text. */
  unknownStyles: string[];
}

/** The parts of a file around its definitions. */
export interface UdlEnvelope {
  rootAttrs: [string, string][];
  /** Other children of the root; `after` is the lower-case name of the definition they followed. */
  children: KeptNode[];
  before: string[];
  after: string[];
}

export function newStyle(): UdlStyle {
  return { fgColor: '000000', bgColor: 'FFFFFF', colorStyle: 0, fontName: '', fontStyle: 0, nesting: 0, extra: [] };
}

const folds = (): FoldMarkers => ({ open: '', middle: '', close: '' });

export function newExtras(): UdlExtras {
  return {
    userLangAttrs: [],
    globalAttrs: [],
    prefixAttrs: [],
    userLang: [],
    settings: [],
    keywordLists: [],
    styles: [],
  };
}

export function newDefinition(name: string): UdlDefinition {
  return {
    name,
    ext: '',
    udlVersion: UDL_VERSION,
    caseIgnored: false,
    allowFoldOfComments: false,
    foldCompact: false,
    forcePureLC: 0,
    decimalSeparator: 0,
    prefix: Array<boolean>(8).fill(false),
    keywords: Array<string>(8).fill(''),
    operators1: '',
    operators2: '',
    folds: { code1: folds(), code2: folds(), comment: folds() },
    comments: { lineOpen: [], lineContinue: [], lineClose: [], blockOpen: [], blockClose: [] },
    numbers: { prefix1: '', prefix2: '', extras1: '', extras2: '', suffix1: '', suffix2: '', range: '' },
    delimiters: Array.from({ length: 8 }, () => ({ open: [], escape: [], close: [] })),
    styles: Object.fromEntries(UDL_STYLE_NAMES.map((n) => [n, newStyle()])) as Record<UdlStyleName, UdlStyle>,
    extras: newExtras(),
    unknownKeywords: [],
    unknownStyles: [],
  };
}

export function emptyEnvelope(): UdlEnvelope {
  return { rootAttrs: [], children: [], before: [], after: [] };
}

/** The written names of the keyword lists, in file order, with their readers and writers. */
export const NUMBER_KEYS = ['prefix1', 'prefix2', 'extras1', 'extras2', 'suffix1', 'suffix2', 'range'] as const;
export const FOLD_KEYS = ['code1', 'code2', 'comment'] as const;
export const FOLD_PARTS = ['open', 'middle', 'close'] as const;
export const COMMENT_GROUPS = ['lineOpen', 'lineContinue', 'lineClose', 'blockOpen', 'blockClose'] as const;
export const DELIMITER_PARTS = ['open', 'escape', 'close'] as const;

const FOLD_WRITTEN: Record<(typeof FOLD_KEYS)[number], string> = {
  code1: 'Folders in code1',
  code2: 'Folders in code2',
  comment: 'Folders in comment',
};

interface TextList {
  name: string;
  get: (d: UdlDefinition) => string;
  set: (d: UdlDefinition, text: string) => void;
}

/** The lists held as plain text, by written name; "Comments" and "Delimiters" are marker lists. */
export const TEXT_LISTS: TextList[] = [
  ...NUMBER_KEYS.map((k) => ({
    name: `Numbers, ${k}`,
    get: (d: UdlDefinition) => d.numbers[k],
    set: (d: UdlDefinition, t: string) => void (d.numbers[k] = t),
  })),
  { name: 'Operators1', get: (d) => d.operators1, set: (d, t) => void (d.operators1 = t) },
  { name: 'Operators2', get: (d) => d.operators2, set: (d, t) => void (d.operators2 = t) },
  ...FOLD_KEYS.flatMap((f) =>
    FOLD_PARTS.map((p) => ({
      name: `${FOLD_WRITTEN[f]}, ${p}`,
      get: (d: UdlDefinition) => d.folds[f][p],
      set: (d: UdlDefinition, t: string) => void (d.folds[f][p] = t),
    })),
  ),
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => ({
    name: `Keywords${n}`,
    get: (d: UdlDefinition) => d.keywords[n - 1]!,
    set: (d: UdlDefinition, t: string) => void (d.keywords[n - 1] = t),
  })),
];

/** A list or style name as compared: lower case, trimmed, single blanks, none around commas. */
export function normalName(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, ' ').replace(/ ?, ?/g, ',');
}
