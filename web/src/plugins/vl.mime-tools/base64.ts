import { charAt, charName } from '../shared/char-name';
import { appendLines } from '../shared/fixed-lines';
import { failure, success, type Outcome } from '../shared/problem';
import { decodeUtf8, forEachUtf8Slice, joinUtf8Slices } from '../shared/utf8';

const ALPHABET = Uint8Array.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', (c) =>
  c.charCodeAt(0),
);
const WHITE = -2;
const PAD = -3;
const INVALID = -1;
// What each ASCII character is in Base64 text: a data value, white space, padding or nothing.
const CLASSES = new Int8Array(128).fill(INVALID);
ALPHABET.forEach((code, value) => (CLASSES[code] = value));
CLASSES['-'.charCodeAt(0)] = 62;
CLASSES['_'.charCodeAt(0)] = 63;
for (const c of ' \t\n\r\f\v') CLASSES[c.charCodeAt(0)] = WHITE;
CLASSES['='.charCodeAt(0)] = PAD;

const ascii = new TextDecoder();
const MIME_LINE = 76;

// The platform's own Base64, where it has one.
type NativeBase64 = { toBase64?: (this: Uint8Array) => string };
type NativeFromBase64 = { fromBase64?: (text: string) => Uint8Array };

/** The line length a wrap option asks for: true is 76, a number is the length, anything else one line. */
export function base64LineLength(wrap: unknown): number {
  if (wrap === true) return MIME_LINE;
  return typeof wrap === 'number' && Number.isFinite(wrap) && wrap >= 1 ? Math.floor(wrap) : 0;
}

export interface Base64EncodeOptions {
  /** The document's line end. */
  readonly eol: string;
  /** Characters per line; 0 writes one line. */
  readonly lineLength: number;
}

/** The bytes in Base64 with padding, one line, as the platform's `toBase64` writes them. */
function groupsOf(bytes: Uint8Array): string {
  const n = bytes.length;
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  for (let i = 0; i < n; i += 3) {
    const rest = n - i;
    const group = (bytes[i] << 16) | (rest > 1 ? bytes[i + 1] << 8 : 0) | (rest > 2 ? bytes[i + 2] : 0);
    out[o] = ALPHABET[group >> 18];
    out[o + 1] = ALPHABET[(group >> 12) & 63];
    out[o + 2] = rest > 1 ? ALPHABET[(group >> 6) & 63] : 61;
    out[o + 3] = rest > 2 ? ALPHABET[group & 63] : 61;
    o += 4;
  }
  return ascii.decode(out);
}

/** The text's UTF-8 bytes in Base64 with padding, cut into lines joined by LF when asked. */
export function base64Encode(text: string, options: Base64EncodeOptions): Outcome {
  const native = (Uint8Array.prototype as NativeBase64).toBase64;
  const encode = native ? (bytes: Uint8Array) => native.call(bytes) : groupsOf;
  const width = options.lineLength;
  const parts: string[] = [];
  let column = 0;
  // Each slice is encoded but for the 1 or 2 bytes that do not fill a group, which start the next slice.
  forEachUtf8Slice(text, options.eol, (bytes, last) => {
    const used = last ? bytes.length : bytes.length - (bytes.length % 3);
    if (used === 0) return 0;
    const encoded = encode(bytes.subarray(0, used));
    if (width > 0) column = appendLines(parts, encoded, width, column);
    else parts.push(encoded);
    return used;
  });
  return success(parts.length === 1 ? parts[0] : parts.join(''));
}

/**
 * The bytes of Base64 text the platform reads exactly as `base64Decode` does, else null: it refuses what
 * this reader would refuse and more (the URL-safe alphabet, a vertical tab), and those take the path that
 * knows the place and the reason.
 */
function nativeDecode(text: string): Uint8Array | null {
  const fromBase64 = (Uint8Array as NativeFromBase64).fromBase64;
  if (!fromBase64) return null;
  try {
    return fromBase64.call(Uint8Array, text);
  } catch {
    return null;
  }
}

type NativeSetFromBase64 = {
  setFromBase64?: (
    this: Uint8Array,
    text: string,
    options?: { lastChunkHandling: 'stop-before-partial' },
  ) => { read: number; written: number };
};
// A whole number of 3-byte groups, so a full slice always ends between groups.
const BYTE_SLICE = 3 << 14;

/**
 * The text read by the platform's Base64 a slice of bytes at a time and decoded as UTF-8 as it goes, else
 * null: where the platform or the UTF-8 check refuses, the whole text takes the path that knows the place.
 */
function nativeSlices(text: string): string | null {
  const setFromBase64 = (Uint8Array.prototype as NativeSetFromBase64).setFromBase64;
  if (!setFromBase64) return null;
  return joinUtf8Slices((decode) => {
    const slice = new Uint8Array(BYTE_SLICE);
    let position = 0;
    for (;;) {
      // Full groups only: a short last group is read below, by the rules for the end of the text.
      const rest = position === 0 ? text : text.substring(position);
      const { read, written } = setFromBase64.call(slice, rest, { lastChunkHandling: 'stop-before-partial' });
      decode(slice.subarray(0, written));
      position += read;
      if (written < BYTE_SLICE) break;
    }
    decode(slice.subarray(0, setFromBase64.call(slice, text.substring(position)).written));
  });
}

/**
 * Decodes Base64 (the standard and the URL-safe alphabet, white space anywhere, padding optional) and
 * reads the bytes as UTF-8.
 */
export function base64Decode(text: string): Outcome {
  const sliced = nativeSlices(text);
  if (sliced !== null) return success(sliced);
  const bytes = nativeDecode(text);
  if (bytes) return textOfBytes(text, bytes);
  const out = new Uint8Array(Math.floor((text.length * 3) / 4) + 3);
  let o = 0;
  let group = 0;
  let data = 0;
  let padding = 0;
  let firstPad = -1;
  let lastData = -1;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const kind = c < 128 ? CLASSES[c] : INVALID;
    if (kind >= 0) {
      if (padding > 0) return failure('base64AfterPadding', i);
      group = (group << 6) | kind;
      lastData = i;
      if ((++data & 3) === 0) {
        out[o++] = group >> 16;
        out[o++] = (group >> 8) & 255;
        out[o++] = group & 255;
        group = 0;
      }
    } else if (kind === PAD) {
      if (padding++ === 0) firstPad = i;
    } else if (kind !== WHITE) return failure('badBase64Char', i, { char: charName(charAt(text, i)) });
  }
  const rest = data & 3;
  if (rest === 1) return failure('base64Length', lastData);
  if (padding > 0 && (padding > 2 || (data + padding) % 4 !== 0)) return failure('base64Padding', firstPad);
  if (rest === 2) out[o++] = (group >> 4) & 255;
  else if (rest === 3) {
    out[o++] = group >> 10;
    out[o++] = (group >> 2) & 255;
  }
  return textOfBytes(text, out.subarray(0, o));
}

/** The decoded bytes as UTF-8 text, else the problem at the data character of the first bad byte. */
function textOfBytes(text: string, bytes: Uint8Array): Outcome {
  const decoded = decodeUtf8(bytes);
  if (decoded.ok) return success(decoded.text);
  return failure('notUtf8', dataCharOffset(text, Math.floor((decoded.index * 4) / 3)));
}

/** Offset of the data character with the given index (white space and padding do not count). */
function dataCharOffset(text: string, index: number): number {
  let seen = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 128 && CLASSES[c] >= 0 && seen++ === index) return i;
  }
  return text.length;
}
