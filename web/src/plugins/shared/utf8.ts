import { withLineEnd } from './line-end';

// The strict UTF-8 check every decoder of the tool plugins goes through: lead bytes C2 to F4, the
// continuation ranges of the Unicode standard, so no overlong form, no surrogate and nothing above U+10FFFF.

const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const encoder = new TextEncoder();
// Decoders call `decodeUtf8` once per run of escapes, mostly a few bytes long, where calling the browser's
// decoder costs more than decoding.
const SHORT = 32;

export type Utf8Result = { readonly ok: true; readonly text: string } | { readonly ok: false; readonly index: number };

/**
 * Decodes the first `length` bytes as well-formed UTF-8, keeping a leading byte-order mark as U+FEFF.
 * Ill-formed input gives the index of the byte where the first ill-formed sequence starts.
 */
export function decodeUtf8(bytes: Uint8Array, length = bytes.length): Utf8Result {
  if (length <= SHORT) {
    const index = firstIllFormed(bytes, length);
    return index < 0 ? { ok: true, text: decodeWellFormed(bytes, length) } : { ok: false, index };
  }
  try {
    return { ok: true, text: strict.decode(length === bytes.length ? bytes : bytes.subarray(0, length)) };
  } catch {
    return { ok: false, index: firstIllFormed(bytes, length) };
  }
}

// Above this, writing into a buffer of the largest size the bytes can take beats `encode`, which
// copies the text and the bytes once more on the way.
const LARGE = 1 << 16;

/** UTF-8 bytes of the text; a lone surrogate becomes U+FFFD. */
export function encodeUtf8(text: string): Uint8Array {
  if (text.length < LARGE) return encoder.encode(text);
  const buffer = new Uint8Array(text.length * 3);
  return buffer.subarray(0, encoder.encodeInto(text, buffer).written);
}

// Text units encoded per slice by `forEachUtf8Slice`: the slice's bytes and what is made of them stay in
// memory the engine reuses, where the bytes of a whole large text would take fresh pages.
const SLICE_UNITS = 1 << 14;

/**
 * Hands the text's UTF-8 bytes, its line breaks (LF or CR LF) written as `eol`, to `take` a slice at a time,
 * in one buffer reused between calls. `take` answers how many of the bytes it used; the rest are handed again
 * at the start of the next slice. A slice never ends inside a surrogate pair or a CR LF, so every slice is
 * encoded as the whole text would be (a lone surrogate becomes U+FFFD). `last` is true for the final call,
 * which always comes, with no bytes for an empty text.
 */
export function forEachUtf8Slice(text: string, eol: string, take: (bytes: Uint8Array, last: boolean) => number): void {
  const n = text.length;
  let buffer = new Uint8Array(3 * Math.min(n, SLICE_UNITS) + 8);
  let kept = 0;
  let i = 0;
  do {
    let end = Math.min(n, i + SLICE_UNITS);
    if (end < n) {
      const before = text.charCodeAt(end - 1);
      if ((before >= 0xd800 && before <= 0xdbff) || (before === 13 && text.charCodeAt(end) === 10)) end--;
    }
    const piece = withLineEnd(text.substring(i, end), eol);
    i = end;
    // At most 3 bytes a unit: a surrogate pair is 4 bytes for 2 units.
    const room = kept + 3 * piece.length;
    if (room > buffer.length) {
      const grown = new Uint8Array(Math.max(room, 2 * buffer.length));
      grown.set(buffer.subarray(0, kept));
      buffer = grown;
    }
    const total = kept + encoder.encodeInto(piece, kept === 0 ? buffer : buffer.subarray(kept)).written;
    const used = take(buffer.subarray(0, total), i >= n);
    buffer.copyWithin(0, used, total);
    kept = total - used;
  } while (i < n);
}

/** Index of the first byte that starts an ill-formed sequence, or -1 when the bytes are well-formed. */
export function firstIllFormed(bytes: Uint8Array, length = bytes.length): number {
  let i = 0;
  while (i < length) {
    const b = bytes[i];
    if (b < 0x80) {
      i++;
      continue;
    }
    const count = sequenceLength(b);
    if (count === 0 || i + count > length) return i;
    const second = bytes[i + 1];
    const lo = b === 0xe0 ? 0xa0 : b === 0xf0 ? 0x90 : 0x80;
    const hi = b === 0xed ? 0x9f : b === 0xf4 ? 0x8f : 0xbf;
    if (second < lo || second > hi) return i;
    for (let k = 2; k < count; k++) {
      const c = bytes[i + k];
      if (c < 0x80 || c > 0xbf) return i;
    }
    i += count;
  }
  return -1;
}

/** Bytes of the sequence a lead byte starts; 0 when it cannot start one. */
function sequenceLength(lead: number): number {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

/** Decodes bytes that `firstIllFormed` accepted. */
function decodeWellFormed(bytes: Uint8Array, length: number): string {
  let text = '';
  let i = 0;
  while (i < length) {
    const b = bytes[i];
    const count = b < 0x80 ? 1 : sequenceLength(b);
    let code = count === 1 ? b : b & (0x7f >> count);
    for (let k = 1; k < count; k++) code = (code << 6) | (bytes[i + k] & 0x3f);
    text += String.fromCodePoint(code);
    i += count;
  }
  return text;
}

/**
 * The slices `write` hands to `decode`, read in order as strict UTF-8 and joined once; null where they
 * are not UTF-8 or `write` throws (a platform reader refusing its text), for the caller's slower path
 * that names the place.
 */
export function joinUtf8Slices(write: (decode: (bytes: Uint8Array) => void) => void): string | null {
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const parts: string[] = [];
  try {
    write((bytes) => parts.push(decoder.decode(bytes, { stream: true })));
    parts.push(decoder.decode());
  } catch {
    return null;
  }
  return parts.length === 1 ? parts[0] : parts.join('');
}
