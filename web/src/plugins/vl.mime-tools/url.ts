import { ByteWriter } from '../shared/byte-writer';
import { hexValue, UPPER_DIGITS } from '../shared/hex-digits';
import { failure, success, type Outcome } from '../shared/problem';
import { firstIllFormed } from '../shared/utf8';

const UNRESERVED = /[A-Za-z0-9\-._~]/;
const DELIMITERS = ":/?#[]@!$&'()*+,;=";

// Which ASCII characters each kind of encoding writes as they are.
const KEPT_IN_COMPONENT = new Uint8Array(128);
const KEPT_IN_URL = new Uint8Array(128);
for (let c = 0; c < 128; c++) {
  const ch = String.fromCharCode(c);
  KEPT_IN_COMPONENT[c] = UNRESERVED.test(ch) ? 1 : 0;
  KEPT_IN_URL[c] = KEPT_IN_COMPONENT[c] || DELIMITERS.includes(ch) ? 1 : 0;
}
const PERCENT = 37;
const PLUS = 43;
const SPACE = 32;

/**
 * Percent-encodes the text's UTF-8 bytes. A component keeps only the unreserved characters; a full URL also keeps
 * the delimiters and existing escapes ("%" and two hexadecimal digits). A lone surrogate is written as U+FFFD.
 */
export function urlEncode(text: string, options: { readonly fullUrl: boolean }): Outcome {
  const kept = options.fullUrl ? KEPT_IN_URL : KEPT_IN_COMPONENT;
  const out = new ByteWriter();
  const escape = (b: number): void => {
    out.byte(PERCENT);
    out.byte(UPPER_DIGITS[b >> 4]);
    out.byte(UPPER_DIGITS[b & 15]);
  };
  const n = text.length;
  for (let i = 0; i < n; i++) {
    let c = text.charCodeAt(i);
    if (c < 128) {
      const existingEscape =
        c === PERCENT &&
        options.fullUrl &&
        hexValue(text.charCodeAt(i + 1)) >= 0 &&
        hexValue(text.charCodeAt(i + 2)) >= 0;
      if (kept[c] === 1 || existingEscape) out.byte(c);
      else escape(c);
      continue;
    }
    if (c >= 0xd800 && c <= 0xdfff) {
      const low = text.charCodeAt(i + 1);
      if (c <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) {
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        i++;
      } else c = 0xfffd;
    }
    if (c < 0x800) {
      escape(0xc0 | (c >> 6));
    } else {
      if (c < 0x10000) escape(0xe0 | (c >> 12));
      else {
        escape(0xf0 | (c >> 18));
        escape(0x80 | ((c >> 12) & 63));
      }
      escape(0x80 | ((c >> 6) & 63));
    }
    escape(0x80 | (c & 63));
  }
  return success(out.finish());
}

/**
 * Decodes "%XX" escapes, each run of them as UTF-8 bytes; a "+" becomes a space only when `plusAsSpace` is
 * exactly true.
 */
export function urlDecode(text: string, options: { readonly plusAsSpace?: unknown }): Outcome {
  const plus = options.plusAsSpace === true;
  const out = new ByteWriter();
  let run = new Uint8Array(64);
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === PLUS && plus) {
      out.byte(SPACE);
      i++;
    } else if (c === PERCENT) {
      const runStart = i;
      let length = 0;
      while (i < n && text.charCodeAt(i) === PERCENT) {
        const high = hexValue(text.charCodeAt(i + 1));
        const low = hexValue(text.charCodeAt(i + 2));
        if (high < 0 || low < 0) return failure('badPercent', i);
        if (length === run.length) {
          const bigger = new Uint8Array(run.length * 2);
          bigger.set(run);
          run = bigger;
        }
        run[length++] = (high << 4) | low;
        i += 3;
      }
      const bad = firstIllFormed(run, length);
      if (bad >= 0) return failure('notUtf8', runStart + bad * 3);
      out.bytes(run, length);
    } else if (c < 0x80) {
      out.byte(c);
      i++;
    } else {
      // Other text is copied as it is, lone surrogates included.
      const start = i;
      while (i < n && text.charCodeAt(i) >= 0x80) i++;
      out.text(text.slice(start, i));
    }
  }
  return success(out.finish());
}
