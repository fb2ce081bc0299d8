// The strict UTF-8 check every decoder of the tool plugins goes through: lead bytes C2 to F4, the
// continuation ranges of the Unicode standard, so no overlong form, no surrogate and nothing above U+10FFFF.

const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const encoder = new TextEncoder();

export type Utf8Result = { readonly ok: true; readonly text: string } | { readonly ok: false; readonly index: number };

/**
 * Decodes well-formed UTF-8, keeping a leading byte-order mark as U+FEFF. Ill-formed input gives the index of
 * the byte where the first ill-formed sequence starts.
 */
export function decodeUtf8(bytes: Uint8Array): Utf8Result {
  try {
    return { ok: true, text: strict.decode(bytes) };
  } catch {
    return { ok: false, index: firstIllFormed(bytes) };
  }
}

/** UTF-8 bytes of the text; a lone surrogate becomes U+FFFD. */
export function encodeUtf8(text: string): Uint8Array {
  return encoder.encode(text);
}

/** Index of the first byte that starts an ill-formed sequence, or -1 when the bytes are well-formed. */
export function firstIllFormed(bytes: Uint8Array): number {
  const n = bytes.length;
  let i = 0;
  while (i < n) {
    const b = bytes[i];
    if (b < 0x80) {
      i++;
      continue;
    }
    let count: number;
    let lo = 0x80;
    let hi = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) count = 1;
    else if (b >= 0xe0 && b <= 0xef) {
      count = 2;
      if (b === 0xe0) lo = 0xa0;
      else if (b === 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      count = 3;
      if (b === 0xf0) lo = 0x90;
      else if (b === 0xf4) hi = 0x8f;
    } else return i;
    if (i + count >= n) return i;
    const second = bytes[i + 1];
    if (second < lo || second > hi) return i;
    for (let k = 2; k <= count; k++) {
      const c = bytes[i + k];
      if (c < 0x80 || c > 0xbf) return i;
    }
    i += count + 1;
  }
  return -1;
}
