import { charAt, charName } from '../shared/char-name';
import { hexValue, LOWER_DIGITS, UPPER_DIGITS } from '../shared/hex-digits';
import { appendLines } from '../shared/fixed-lines';
import { failure, success, type Outcome } from '../shared/problem';
import { decodeUtf8, encodeUtf8, forEachUtf8Slice, joinUtf8Slices } from '../shared/utf8';

// The digits, separators and line breaks are well-formed UTF-8 by construction.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

const SEPARATOR_NAMES: Readonly<Record<string, string>> = {
  none: '',
  space: ' ',
  comma: ', ',
  colon: ':',
  dash: '-',
};

export interface AsciiToHexOptions {
  /** The document's line end. */
  readonly eol: string;
  /** A separator name, or any other text used as it is; absent means none. */
  readonly separator?: unknown;
  /** Upper-case digits unless exactly false. */
  readonly uppercase?: unknown;
  /** A line break after this many bytes (rounded down); anything that is not a positive number means one line. */
  readonly bytesPerLine?: unknown;
}

export function separatorText(value: unknown): string {
  if (typeof value !== 'string') return '';
  return Object.hasOwn(SEPARATOR_NAMES, value) ? SEPARATOR_NAMES[value] : value;
}

function perLine(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 1 ? Math.floor(value) : 0;
}

// Results are made strings a slice at a time: slices this small take memory the engine reuses, where an
// array of the whole result would take fresh pages, which cost more than the conversion.
const SLICE = 1 << 16;

// The platform's own hexadecimal digits (lower case), where it has them.
type NativeHex = { toHex?: (this: Uint8Array) => string };

/** The text's UTF-8 bytes as pairs of hexadecimal digits. */
export function asciiToHex(text: string, options: AsciiToHexOptions): Outcome {
  const upper = options.uppercase !== false;
  const separator = separatorText(options.separator);
  const lineLength = perLine(options.bytesPerLine);
  const toHex = (Uint8Array.prototype as NativeHex).toHex;
  const parts: string[] = [];
  if (toHex && separator === '') {
    // Lines are then a fixed number of characters, cut from each slice's digits.
    let column = 0;
    forEachUtf8Slice(text, options.eol, (bytes) => {
      const digits = upper ? toHex.call(bytes).toUpperCase() : toHex.call(bytes);
      if (lineLength > 0) column = appendLines(parts, digits, 2 * lineLength, column);
      else parts.push(digits);
      return bytes.length;
    });
    return success(parts.length === 1 ? parts[0] : parts.join(''));
  }
  const digits = upper ? UPPER_DIGITS : LOWER_DIGITS;
  const gap = encodeUtf8(separator);
  const width = lineLength || Infinity;
  // A slice ends after a byte's digits, never inside a separator's UTF-8 sequence.
  const out = new Uint8Array(SLICE + gap.length + 3);
  let o = 0;
  let inLine = -1;
  forEachUtf8Slice(text, options.eol, (bytes) => {
    // The loop works on locals: what the closure shares with its function is slower to read and write
    // byte by byte.
    let at = o;
    let line = inLine;
    const buffer = out;
    const sep = gap;
    const hex = digits;
    const end = width;
    for (let i = 0; i < bytes.length; i++) {
      // -1 before the first byte, which has nothing before it.
      if (line === end) {
        buffer[at++] = 10;
        line = 0;
      } else if (line >= 0) for (let k = 0; k < sep.length; k++) buffer[at++] = sep[k];
      else line = 0;
      const b = bytes[i];
      buffer[at] = hex[b >> 4];
      buffer[at + 1] = hex[b & 15];
      at += 2;
      line++;
      if (at >= SLICE) {
        parts.push(utf8.decode(buffer.subarray(0, at)));
        at = 0;
      }
    }
    o = at;
    inLine = line;
    return bytes.length;
  });
  parts.push(utf8.decode(out.subarray(0, o)));
  return success(parts.length === 1 ? parts[0] : parts.join(''));
}

const GROUP_SEPARATORS = new Uint8Array(128);
for (const c of ' \t\n\r,;:-|') GROUP_SEPARATORS[c.charCodeAt(0)] = 1;
const BACKSLASH = 92;

function isGroupSeparator(code: number): boolean {
  return code < 128 && GROUP_SEPARATORS[code] === 1;
}

/**
 * Reads hexadecimal byte groups ("48 69", "0x48,0x69", "\x48\x69", "48:69") and decodes the bytes as UTF-8.
 */
export function hexToAscii(text: string): Outcome {
  const plain = nativeLines(text) ?? decodePairs(text);
  if (plain !== null) return success(plain);
  const bytes = new Uint8Array(text.length >> 1);
  const read = readGroups(text, bytes, -1);
  if (!read.ok) return read.outcome;
  const decoded = decodeUtf8(bytes.subarray(0, read.count));
  if (decoded.ok) return success(decoded.text);
  const again = readGroups(text, bytes, decoded.index);
  return failure('notUtf8', again.ok ? again.offsetOfByte : undefined);
}

const SKIP = -1;
const OTHER = -2;
// What each UTF-16 unit is between byte pairs: a digit's value, a separator, or anything else. A table of
// every unit spares the loop a range check.
const UNIT_KINDS = new Int8Array(0x10000).fill(OTHER);
for (let c = 0; c < 128; c++) {
  if (hexValue(c) >= 0) UNIT_KINDS[c] = hexValue(c);
  else if (isGroupSeparator(c)) UNIT_KINDS[c] = SKIP;
}

type NativeSetFromHex = {
  setFromHex?: (this: Uint8Array, text: string) => { read: number; written: number };
};

const BREAKS = /[\r\n]/g;
// The digits of one slice of bytes.
const SLICE_DIGITS = 2 * SLICE;

/**
 * Lines of digit pairs only (no other separator), the shape `xxd -p` writes, read by the platform's own
 * hexadecimal reader a slice of bytes at a time and decoded as UTF-8 as they go; null where the platform
 * has no reader or refuses the digits, a line has an odd number of characters, or the bytes are not
 * UTF-8: the whole text then takes the paths that know every form and the place of each problem.
 */
function nativeLines(text: string): string | null {
  const setFromHex = (Uint8Array.prototype as NativeSetFromHex).setFromHex;
  if (!setFromHex) return null;
  const n = text.length;
  const anyCr = text.includes('\r');
  return joinUtf8Slices((decode) => {
    const slice = new Uint8Array(SLICE);
    // The platform reads no line breaks: lines are checked here and read many at a time without them, as
    // a call per line costs more than its digits.
    const read = (lines: string) => {
      const digits = anyCr ? lines.replace(BREAKS, '') : lines.replaceAll('\n', '');
      for (let at = 0; at < digits.length; at += SLICE_DIGITS) {
        const piece = digits.length <= SLICE_DIGITS ? digits : digits.substring(at, at + SLICE_DIGITS);
        decode(slice.subarray(0, setFromHex.call(slice, piece).written));
      }
    };
    let lf = -1;
    let cr = anyCr ? -1 : n;
    let from = 0;
    let digits = 0;
    let start = 0;
    while (start < n) {
      if (lf < start) lf = nextOf(text, '\n', start);
      if (cr < start) cr = nextOf(text, '\r', start);
      const end = lf < cr ? lf : cr;
      const length = end - start;
      // Refused as the platform refuses an odd text: read without the break, it would make a byte across it.
      if (length & 1) throw new SyntaxError('odd line');
      if (digits + length > SLICE_DIGITS && digits > 0) {
        read(text.substring(from, start));
        from = start;
        digits = 0;
      }
      digits += length;
      start = end + 1;
    }
    read(text.substring(from));
  });
}

/** Where the next `c` at or after `from` stands, else the text's length. */
function nextOf(text: string, c: string, from: number): number {
  const at = text.indexOf(c, from);
  return at < 0 ? text.length : at;
}

// Ends the one-pass read where the text is not plain pairs; the full reader takes it from there.
const NOT_PAIRS = new SyntaxError('not plain digit pairs');

/**
 * The text of digit pairs and separators only, the usual shape, read and decoded a slice at a time; null
 * when the text has anything else (a prefix, an odd group, a stray character) or is not UTF-8, which
 * `readGroups` reads or places.
 */
function decodePairs(text: string): string | null {
  const n = text.length;
  return joinUtf8Slices((decode) => {
    const slice = new Uint8Array(SLICE);
    let count = 0;
    let i = 0;
    while (i < n) {
      const high = UNIT_KINDS[text.charCodeAt(i)];
      if (high >= 0) {
        const low = i + 1 < n ? UNIT_KINDS[text.charCodeAt(i + 1)] : OTHER;
        if (low < 0) throw NOT_PAIRS;
        slice[count++] = (high << 4) | low;
        i += 2;
        if (count === SLICE) {
          decode(slice);
          count = 0;
        }
      } else if (high === SKIP) i++;
      else throw NOT_PAIRS;
    }
    decode(slice.subarray(0, count));
  });
}

type GroupsRead =
  | { readonly ok: true; readonly count: number; readonly offsetOfByte: number }
  | { readonly ok: false; readonly outcome: Outcome };

/** Fills `bytes`; `findByte` asks for the offset of the digits of that byte (-1: none). */
function readGroups(text: string, bytes: Uint8Array, findByte: number): GroupsRead {
  const n = text.length;
  let count = 0;
  let i = 0;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (isGroupSeparator(c)) {
      i++;
      continue;
    }
    const start = i;
    const prefixed = (c === 48 || c === BACKSLASH) && (text.charCodeAt(i + 1) | 0x20) === 120;
    if (prefixed) i += 2;
    const digitsStart = i;
    while (i < n && hexValue(text.charCodeAt(i)) >= 0) i++;
    const next = i < n ? text.charCodeAt(i) : -1;
    const badNext = next >= 0 && !isGroupSeparator(next) && next !== BACKSLASH;
    if (i === digitsStart) {
      // Name what stands where the digits should begin: the prefix's "x" when nothing readable follows it.
      const shown = !prefixed ? charAt(text, start) : badNext ? charAt(text, i) : text[start + 1];
      return { ok: false, outcome: failure('badHexChar', start, { char: charName(shown) }) };
    }
    if (badNext) return { ok: false, outcome: failure('badHexChar', i, { char: charName(charAt(text, i)) }) };
    if ((i - digitsStart) % 2 === 1) return { ok: false, outcome: failure('oddHex', start) };
    for (let j = digitsStart; j < i; j += 2) {
      if (count === findByte) return { ok: true, count, offsetOfByte: j };
      bytes[count++] = (hexValue(text.charCodeAt(j)) << 4) | hexValue(text.charCodeAt(j + 1));
    }
  }
  return { ok: true, count, offsetOfByte: -1 };
}
