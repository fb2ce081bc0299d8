// Decoding and encoding of documents in the browser preview; the browser's text decoders
// stand in for the desktop's converters.
import { BackendError } from '../errors';
import type { EncodingInfo, Eol, OpenOptions, SaveTarget, TextMeta, Unmappable } from '../types';

const win = (n: number, group: string): EncodingInfo => ({ id: `windows-${n}`, label: `Windows-${n}`, group });

/** The encodings the preview offers. */
export const MEMORY_ENCODINGS: EncodingInfo[] = [
  { id: 'utf-8', label: 'UTF-8', group: 'unicode' },
  { id: 'utf-16le', label: 'UTF-16 LE', group: 'unicode' },
  { id: 'utf-16be', label: 'UTF-16 BE', group: 'unicode' },
  win(1256, 'arabic'),
  win(1257, 'baltic'),
  { id: 'koi8-r', label: 'KOI8-R', group: 'cyrillic' },
  win(1251, 'cyrillic'),
  win(1250, 'centralEuropean'),
  { id: 'iso-8859-2', label: 'ISO 8859-2', group: 'easternEuropean' },
  win(1253, 'greek'),
  win(1255, 'hebrew'),
  { id: 'windows-874', label: 'TIS-620 / Windows-874', group: 'thai' },
  { id: 'windows-1254', label: 'Windows-1254 / ISO 8859-9', group: 'turkish' },
  { id: 'iso-8859-1', label: 'ISO 8859-1', group: 'westernEuropean' },
  { id: 'iso-8859-15', label: 'ISO 8859-15', group: 'westernEuropean' },
  win(1252, 'westernEuropean'),
  win(1258, 'vietnamese'),
];

// windows-1252 differs from ISO 8859-1 in 0x80-0x9F; some runtimes' decoders (Node's among
// them) treat the two as one, so this range is spelled out.
const WINDOWS_1252_HIGH =
  '\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\uFFFD\u017D\uFFFD' +
  '\uFFFD\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\uFFFD\u017E\u0178';

function singleByteChar(encoding: string, byte: number): string {
  if (encoding === 'iso-8859-1') return String.fromCharCode(byte);
  if (encoding === 'windows-1252') {
    // Undefined bytes decode to the C1 control of the same value, as WHATWG specifies.
    if (byte >= 0x80 && byte < 0xa0) {
      const ch = WINDOWS_1252_HIGH[byte - 0x80]!;
      return ch === '\uFFFD' ? String.fromCharCode(byte) : ch;
    }
    return String.fromCharCode(byte);
  }
  return new TextDecoder(encoding).decode(Uint8Array.of(byte));
}

const MULTI_BYTE = new Set([
  'gbk',
  'gb18030',
  'big5',
  'euc-jp',
  'iso-2022-jp',
  'shift_jis',
  'euc-kr',
  'utf-8',
  'utf-16le',
  'utf-16be',
]);
const NUL_WINDOW = 8_192;
const UTF16_WINDOW = 65_536;

/** Resolves an encoding label to the id used in the preview, or null when unknown. */
export function resolveEncoding(label: string): string | null {
  const key = label.trim().toLowerCase();
  if (key === 'utf8') return 'utf-8';
  if (key === 'utf-16') return 'utf-16le';
  if (key === 'latin1' || key === 'iso-8859-1') return 'iso-8859-1';
  if (/^cp\d+$/.test(key)) return null;
  try {
    return new TextDecoder(key).encoding;
  } catch {
    return null;
  }
}

const isUtf = (id: string) => id.startsWith('utf');

export function bomLength(bytes: Uint8Array, encoding: string): number {
  if (encoding === 'utf-8' && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 3;
  if (encoding === 'utf-16le' && bytes[0] === 0xff && bytes[1] === 0xfe) return 2;
  if (encoding === 'utf-16be' && bytes[0] === 0xfe && bytes[1] === 0xff) return 2;
  return 0;
}

function looksUtf16(bytes: Uint8Array): 'utf-16le' | 'utf-16be' | null {
  if (bytes.length < 4 || bytes.length % 2 !== 0) return null;
  const length = Math.min(bytes.length, UTF16_WINDOW) & ~1;
  const pairs = length / 2;
  let evenZeros = 0;
  let oddZeros = 0;
  for (let i = 0; i < length; i += 2) {
    if (bytes[i] === 0) evenZeros++;
    if (bytes[i + 1] === 0) oddZeros++;
  }
  const many = Math.max(1, Math.ceil((2 * pairs) / 5));
  const few = Math.max(1, Math.floor(pairs / 20));
  if (oddZeros >= many && evenZeros < few) return 'utf-16le';
  if (evenZeros >= many && oddZeros < few) return 'utf-16be';
  return null;
}

function isValidUtf8(bytes: Uint8Array): boolean {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

interface Detection {
  encoding: string;
  bom: number;
  source: string;
}

export function detect(bytes: Uint8Array, options: OpenOptions['detect'] = {}): Detection {
  if (bytes.length === 0) return { encoding: 'utf-8', bom: 0, source: 'empty' };
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return { encoding: 'utf-8', bom: 3, source: 'bom' };
  if (bytes[0] === 0xff && bytes[1] === 0xfe && !(bytes[2] === 0 && bytes[3] === 0))
    return { encoding: 'utf-16le', bom: 2, source: 'bom' };
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return { encoding: 'utf-16be', bom: 2, source: 'bom' };
  const utf16 = looksUtf16(bytes);
  if (utf16) return { encoding: utf16, bom: 0, source: 'utf16Heuristic' };
  if (bytes.subarray(0, NUL_WINDOW).includes(0)) return { encoding: 'iso-8859-1', bom: 0, source: 'binary' };
  const ansiLabel = options?.ansi ? resolveEncoding(options.ansi) : null;
  const ansi = ansiLabel && !isUtf(ansiLabel) ? ansiLabel : null;
  if (isValidUtf8(bytes)) {
    if (bytes.every((b) => b < 128)) {
      return { encoding: options?.asciiAsAnsi && ansi ? ansi : 'utf-8', bom: 0, source: 'ascii' };
    }
    return { encoding: 'utf-8', bom: 0, source: 'utf8' };
  }
  if (ansi) return { encoding: ansi, bom: 0, source: 'ansi' };
  const tr = (options?.localeHint ?? '').toLowerCase().startsWith('tr');
  return { encoding: tr ? 'windows-1254' : 'windows-1252', bom: 0, source: 'guess' };
}

export function decodeWith(encoding: string, bytes: Uint8Array): { text: string; lossy: boolean } {
  if (encoding === 'iso-8859-1' || encoding === 'windows-1252') {
    let text = '';
    for (const byte of bytes) text += singleByteChar(encoding, byte);
    return { text, lossy: false };
  }
  const text = new TextDecoder(encoding, { ignoreBOM: true }).decode(bytes);
  let lossy = false;
  if (text.includes('\uFFFD')) {
    try {
      new TextDecoder(encoding, { ignoreBOM: true, fatal: true }).decode(bytes);
    } catch {
      lossy = true;
    }
  }
  return { text, lossy };
}

export function countEols(text: string): { crlf: number; lf: number; cr: number } {
  let crlf = 0;
  let lf = 0;
  let cr = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 13) {
      if (text.charCodeAt(i + 1) === 10) {
        crlf++;
        i++;
      } else cr++;
    } else if (c === 10) lf++;
  }
  return { crlf, lf, cr };
}

export function decodeDocument(bytes: Uint8Array, options: OpenOptions = {}): { text: string; meta: TextMeta } {
  let encoding: string;
  let skip: number;
  let detectedBy: string;
  const forced = options.encoding ?? null;
  if (forced !== null && forced !== undefined) {
    const id = resolveEncoding(forced);
    if (id === null) throw new BackendError('unsupportedEncoding', `unsupported encoding: ${forced}`);
    encoding = id;
    skip = bomLength(bytes, id);
    detectedBy = 'override';
  } else {
    const found = detect(bytes, options.detect);
    encoding = found.encoding;
    skip = found.bom;
    detectedBy = found.source;
  }
  const body = bytes.subarray(skip);
  const { text: raw, lossy } = decodeWith(encoding, body);
  const eolStats = countEols(raw);
  const { crlf, lf, cr } = eolStats;
  const kinds = (crlf > 0 ? 1 : 0) + (lf > 0 ? 1 : 0) + (cr > 0 ? 1 : 0);
  let eol: Eol;
  if (kinds === 0) eol = options.defaultEol ?? 'lf';
  else if (crlf >= lf && crlf >= cr) eol = 'crlf';
  else if (lf >= cr) eol = 'lf';
  else eol = 'cr';
  const mixedEol = kinds > 1;
  const binary = detectedBy === 'binary';
  const forcedNul =
    detectedBy === 'override' && !encoding.startsWith('utf-16') && body.subarray(0, NUL_WINDOW).includes(0);
  const keep = mixedEol && (options.preserveMixedEol === true || binary || forcedNul);
  const text = keep ? raw : raw.replace(/\r\n?/g, '\n');
  return {
    text,
    meta: { encoding, bom: skip > 0, eol, eolStats, mixedEol, eolPreserved: keep, lossy, binary, detectedBy },
  };
}

const EOL_TEXT: Record<Eol, string> = { lf: '\n', crlf: '\r\n', cr: '\r' };
const byteTables = new Map<string, Map<number, number>>();

/** Character -> byte for a single-byte encoding, built from the browser's decoder. */
function byteTable(encoding: string): Map<number, number> {
  let table = byteTables.get(encoding);
  if (table) return table;
  table = new Map();
  for (let b = 0; b < 256; b++) {
    const ch = singleByteChar(encoding, b);
    if (ch.length !== 1 || ch === '\uFFFD') continue;
    const code = ch.charCodeAt(0);
    if (!table.has(code)) table.set(code, b);
  }
  byteTables.set(encoding, table);
  return table;
}

function utf16Bytes(text: string, bigEndian: boolean, bom: boolean): Uint8Array {
  const offset = bom ? 2 : 0;
  const out = new Uint8Array(offset + text.length * 2);
  const view = new DataView(out.buffer);
  if (bom) view.setUint16(0, 0xfeff, !bigEndian);
  for (let i = 0; i < text.length; i++) view.setUint16(offset + i * 2, text.charCodeAt(i), !bigEndian);
  return out;
}

export type Encoded = { bytes: Uint8Array } | { unmappable: Unmappable };

export function encodeDocument(text: string, target: SaveTarget): Encoded {
  const id = resolveEncoding(target.encoding);
  if (id === null) throw new BackendError('unsupportedEncoding', `unsupported encoding: ${target.encoding}`);
  const body = target.preserveEol ? text : text.replace(/\n/g, EOL_TEXT[target.eol] ?? '\n');
  if (id === 'utf-8') {
    const encoded = new TextEncoder().encode(body);
    if (!target.bom) return { bytes: encoded };
    const out = new Uint8Array(encoded.length + 3);
    out.set([0xef, 0xbb, 0xbf]);
    out.set(encoded, 3);
    return { bytes: out };
  }
  if (id === 'utf-16le' || id === 'utf-16be') return { bytes: utf16Bytes(body, id === 'utf-16be', target.bom) };
  if (MULTI_BYTE.has(id)) {
    throw new BackendError('unsupportedEncoding', `saving as ${target.encoding} needs the desktop app`);
  }
  const table = byteTable(id);
  const byteOf = (ch: string) => (ch.length === 1 ? table.get(ch.charCodeAt(0)) : undefined);
  const out: number[] = [];
  let count = 0;
  for (const ch of body) {
    const byte = byteOf(ch);
    if (byte !== undefined) out.push(byte);
    else {
      count++;
      if (target.replaceUnmappable) out.push(0x3f);
    }
  }
  if (count === 0 || target.replaceUnmappable) return { bytes: Uint8Array.from(out) };
  // Where the first one stands in the text as given: lines end at LF alone, columns count characters.
  let line = 1;
  let column = 0;
  for (const ch of text) {
    column++;
    if (byteOf(ch) === undefined) return { unmappable: { line, column, ch, count } };
    if (ch === '\n') {
      line++;
      column = 0;
    }
  }
  return { bytes: Uint8Array.from(out) };
}
