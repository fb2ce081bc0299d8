// The 256 codes of a single-byte encoding with their display text and HTML forms.

export interface CharacterRow {
  code: number;
  /** Null when the byte is undefined in the encoding. */
  codePoint: number | null;
  char: string;
  display: string;
  control: boolean;
  /** "&name;", or null when the character has no entity name. */
  htmlName: string | null;
  decimal: string;
  hexadecimal: string;
}

export interface CharacterTable {
  rows: readonly CharacterRow[];
  /** Whether codes 128-255 are shown as ISO 8859-1 in place of the document's encoding. */
  fallback: boolean;
}

export type InsertForm = 'char' | 'name' | 'decimal' | 'hex';

const C0 =
  'NUL SOH STX ETX EOT ENQ ACK BEL BS HT LF VT FF CR SO SI DLE DC1 DC2 DC3 DC4 NAK SYN ETB CAN EM SUB ESC FS GS RS US'.split(
    ' ',
  );
const C1 =
  'PAD HOP BPH NBH IND NEL SSA ESA HTS HTJ VTS PLD PLU RI SS2 SS3 DCS PU1 PU2 STS CCH MW SPA EPA SOS SGCI SCI CSI ST OSC PM APC'.split(
    ' ',
  );

// Windows-1252 bytes 0x80-0x9F; 0 marks the five undefined ones.
const WINDOWS_1252 = [
  0x20ac, 0, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017d, 0, 0,
  0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0, 0x017e, 0x0178,
];

// HTML 4.01 entity names: Latin-1 from U+00A0 in order, then the symbols, Greek letters and specials.
const LATIN1_NAMES = (
  'nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn sup2 sup3 acute ' +
  'micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc Atilde Auml Aring AElig ' +
  'Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde Ouml times Oslash ' +
  'Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc atilde auml aring aelig ccedil egrave eacute ecirc ' +
  'euml igrave iacute icirc iuml eth ntilde ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml ' +
  'yacute thorn yuml'
).split(' ');
const OTHER_NAMES: Record<number, string> = {
  0x22: 'quot',
  0x26: 'amp',
  0x27: 'apos',
  0x3c: 'lt',
  0x3e: 'gt',
  0x152: 'OElig',
  0x153: 'oelig',
  0x160: 'Scaron',
  0x161: 'scaron',
  0x178: 'Yuml',
  0x192: 'fnof',
  0x2c6: 'circ',
  0x2dc: 'tilde',
  0x2002: 'ensp',
  0x2003: 'emsp',
  0x2009: 'thinsp',
  0x200c: 'zwnj',
  0x200d: 'zwj',
  0x200e: 'lrm',
  0x200f: 'rlm',
  0x2013: 'ndash',
  0x2014: 'mdash',
  0x2018: 'lsquo',
  0x2019: 'rsquo',
  0x201a: 'sbquo',
  0x201c: 'ldquo',
  0x201d: 'rdquo',
  0x201e: 'bdquo',
  0x2020: 'dagger',
  0x2021: 'Dagger',
  0x2022: 'bull',
  0x2026: 'hellip',
  0x2030: 'permil',
  0x2032: 'prime',
  0x2033: 'Prime',
  0x2039: 'lsaquo',
  0x203a: 'rsaquo',
  0x203e: 'oline',
  0x2044: 'frasl',
  0x20ac: 'euro',
  0x2111: 'image',
  0x2118: 'weierp',
  0x211c: 'real',
  0x2122: 'trade',
  0x2135: 'alefsym',
  0x2190: 'larr',
  0x2191: 'uarr',
  0x2192: 'rarr',
  0x2193: 'darr',
  0x2194: 'harr',
  0x21b5: 'crarr',
  0x21d0: 'lArr',
  0x21d1: 'uArr',
  0x21d2: 'rArr',
  0x21d3: 'dArr',
  0x21d4: 'hArr',
  0x2200: 'forall',
  0x2202: 'part',
  0x2203: 'exist',
  0x2205: 'empty',
  0x2207: 'nabla',
  0x2208: 'isin',
  0x2209: 'notin',
  0x220b: 'ni',
  0x220f: 'prod',
  0x2211: 'sum',
  0x2212: 'minus',
  0x2217: 'lowast',
  0x221a: 'radic',
  0x221d: 'prop',
  0x221e: 'infin',
  0x2220: 'ang',
  0x2227: 'and',
  0x2228: 'or',
  0x2229: 'cap',
  0x222a: 'cup',
  0x222b: 'int',
  0x2234: 'there4',
  0x223c: 'sim',
  0x2245: 'cong',
  0x2248: 'asymp',
  0x2260: 'ne',
  0x2261: 'equiv',
  0x2264: 'le',
  0x2265: 'ge',
  0x2282: 'sub',
  0x2283: 'sup',
  0x2284: 'nsub',
  0x2286: 'sube',
  0x2287: 'supe',
  0x2295: 'oplus',
  0x2297: 'otimes',
  0x22a5: 'perp',
  0x22c5: 'sdot',
  0x2308: 'lceil',
  0x2309: 'rceil',
  0x230a: 'lfloor',
  0x230b: 'rfloor',
  0x2329: 'lang',
  0x232a: 'rang',
  0x25ca: 'loz',
  0x2660: 'spades',
  0x2663: 'clubs',
  0x2665: 'hearts',
  0x2666: 'diams',
};
const GREEK_UPPER =
  'Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron Pi Rho _ Sigma Tau Upsilon Phi Chi Psi Omega'.split(
    ' ',
  );
const GREEK_LOWER =
  'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigmaf sigma tau upsilon phi chi psi omega'.split(
    ' ',
  );

const ENTITY_NAMES = new Map<number, string>();
LATIN1_NAMES.forEach((name, i) => ENTITY_NAMES.set(0xa0 + i, name));
GREEK_UPPER.forEach((name, i) => name !== '_' && ENTITY_NAMES.set(0x391 + i, name));
GREEK_LOWER.forEach((name, i) => ENTITY_NAMES.set(0x3b1 + i, name));
for (const [cp, name] of [
  [0x3d1, 'thetasym'],
  [0x3d2, 'upsih'],
  [0x3d6, 'piv'],
] as const)
  ENTITY_NAMES.set(cp, name);
for (const [cp, name] of Object.entries(OTHER_NAMES)) ENTITY_NAMES.set(Number(cp), name);

const SHOWN_AS_LATIN1 = new Set([
  'utf-8',
  'utf8',
  'utf-16',
  'utf-16le',
  'utf-16be',
  'utf-32',
  'utf-32le',
  'utf-32be',
  'big5',
  'gbk',
  'gb18030',
  'gb2312',
  'shift_jis',
  'euc-jp',
  'iso-2022-jp',
  'euc-kr',
]);

function row(code: number, codePoint: number | null): CharacterRow {
  const hex = (n: number) => n.toString(16).toUpperCase();
  if (codePoint === null)
    return { code, codePoint, char: '', display: '', control: false, htmlName: null, decimal: '', hexadecimal: '' };
  const char = String.fromCodePoint(codePoint);
  const controlName =
    codePoint < 0x20
      ? C0[codePoint]
      : codePoint === 0x7f
        ? 'DEL'
        : codePoint >= 0x80 && codePoint <= 0x9f
          ? C1[codePoint - 0x80]
          : undefined;
  const display = controlName ?? (codePoint === 0xa0 ? 'NBSP' : codePoint === 0xad ? 'SHY' : char);
  const name = ENTITY_NAMES.get(codePoint);
  return {
    code,
    codePoint,
    char,
    display,
    control: controlName !== undefined,
    htmlName: name ? `&${name};` : null,
    decimal: `&#${codePoint};`,
    hexadecimal: `&#x${hex(codePoint)};`,
  };
}

function upperHalf(id: string): { points: Array<number | null>; fallback: boolean } {
  const latin1 = Array.from({ length: 128 }, (_, i) => 128 + i);
  if (id === 'iso-8859-1' || id === 'latin1') return { points: latin1, fallback: false };
  if (id === 'windows-1252' || id === 'cp1252') {
    return { points: latin1.map((cp) => (cp < 0xa0 ? WINDOWS_1252[cp - 0x80] || null : cp)), fallback: false };
  }
  if (SHOWN_AS_LATIN1.has(id)) return { points: latin1, fallback: true };
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(id);
  } catch {
    return { points: latin1, fallback: true };
  }
  const noC1 = /^(windows-|cp)\d+$/.test(id);
  const points = latin1.map((byte) => {
    const text = decoder.decode(Uint8Array.of(byte));
    const cp = text.codePointAt(0);
    if (cp === undefined || cp === 0xfffd || [...text].length !== 1) return null;
    if (noC1 && cp >= 0x80 && cp <= 0x9f) return null;
    return cp;
  });
  return { points, fallback: false };
}

const tables = new Map<string, CharacterTable>();

export function characterTable(encoding: string): CharacterTable {
  const id = encoding.trim().toLowerCase();
  let table = tables.get(id);
  if (!table) {
    const { points, fallback } = upperHalf(id);
    const rows = Array.from({ length: 256 }, (_, code) => row(code, code < 128 ? code : points[code - 128]!));
    table = { rows, fallback };
    tables.set(id, table);
  }
  return table;
}

/** The text a form inserts; empty for an undefined code. */
export function insertText(entry: CharacterRow, form: InsertForm): string {
  if (entry.codePoint === null) return '';
  switch (form) {
    case 'char':
      return entry.char;
    case 'name':
      return entry.htmlName ?? entry.decimal;
    case 'decimal':
      return entry.decimal;
    case 'hex':
      return entry.hexadecimal;
  }
}
