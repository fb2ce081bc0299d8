// Which characters an encoding cannot represent, found before converting so the user is warned.

const UNCHECKED = new Set(['big5', 'gbk', 'gb18030', 'shift_jis', 'euc-jp', 'iso-2022-jp', 'euc-kr']);
const tables = new Map<string, Uint8Array | null>();

/** A lookup of the representable code points below U+10000, or null when the encoding is not checked. */
export function representable(encoding: string): Uint8Array | null {
  const id = encoding.trim().toLowerCase();
  if (tables.has(id)) return tables.get(id)!;
  let table: Uint8Array | null = null;
  if (id === 'iso-8859-1' || id === 'latin1') {
    table = new Uint8Array(0x10000);
    table.fill(1, 0, 256);
  } else if (!UNCHECKED.has(id) && !id.startsWith('utf')) {
    table = decodedTable(id);
  }
  tables.set(id, table);
  return table;
}

function decodedTable(id: string): Uint8Array | null {
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(id);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(256);
  for (let i = 0; i < 256; i++) bytes[i] = i;
  const chars = [...decoder.decode(bytes)];
  if (chars.length !== 256) return null;
  const table = new Uint8Array(0x10000);
  for (const ch of chars) {
    const code = ch.codePointAt(0)!;
    if (code !== 0xfffd && code < 0x10000) table[code] = 1;
  }
  return table;
}

export interface UnmappableReport {
  count: number;
  ch: string;
  /** "U+" and at least four upper-case hexadecimal digits. */
  code: string;
  line: number;
  column: number;
}

export function codeLabel(codePoint: number): string {
  return `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')}`;
}

/** Counts the code points of `text` outside the encoding's set; null when all fit or it is not checked. */
export function scanUnmappable(text: string, encoding: string): UnmappableReport | null {
  const table = representable(encoding);
  if (!table) return null;
  let count = 0;
  let first = -1;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    if (table[c] === 1 || c === 10) continue;
    const start = i;
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    if (first < 0) first = start;
    count++;
  }
  if (count === 0) return null;
  return reportAt(text, first, count);
}

function reportAt(text: string, at: number, count: number): UnmappableReport {
  let line = 1;
  let lineStart = 0;
  for (let nl = text.indexOf('\n'); nl >= 0 && nl < at; nl = text.indexOf('\n', nl + 1)) {
    line++;
    lineStart = nl + 1;
  }
  const column = [...text.slice(lineStart, at)].length + 1;
  const codePoint = text.codePointAt(at)!;
  return { count, ch: String.fromCodePoint(codePoint), code: codeLabel(codePoint), line, column };
}
