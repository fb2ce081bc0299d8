import { charAt, charName } from '../shared/char-name';
import { hexValue, LOWER_DIGITS, UPPER_DIGITS } from '../shared/hex-digits';
import { withLineEnd } from '../shared/line-end';
import { failure, success, type Outcome } from '../shared/problem';
import { decodeUtf8, encodeUtf8, utf8Length, utf8Sequence } from '../shared/utf8';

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

/**
 * The text's UTF-8 bytes as pairs of hexadecimal digits. The digits are written straight from the text's
 * units, without its bytes in an array of their own: an ASCII unit is its own byte.
 */
export function asciiToHex(text: string, options: AsciiToHexOptions): Outcome {
  const source = withLineEnd(text, options.eol);
  const n = utf8Length(source);
  if (n === 0) return success('');
  const digits = options.uppercase === false ? LOWER_DIGITS : UPPER_DIGITS;
  const separator = encodeUtf8(separatorText(options.separator));
  const lineLength = perLine(options.bytesPerLine);
  // The result's size is known: written straight into one array, it costs a fraction of piecing it together.
  const breaks = lineLength > 0 ? Math.floor((n - 1) / lineLength) : 0;
  const out = new Uint8Array(2 * n + breaks + (n - 1 - breaks) * separator.length);
  const single = separator.length === 1 ? separator[0] : -1;
  const sequence = new Uint8Array(4);
  let o = 0;
  let inLine = 0;
  for (let i = 0; i < source.length; i++) {
    const c = source.charCodeAt(i);
    let count = 1;
    if (c >= 0x80) {
      count = utf8Sequence(source, i, sequence);
      if (count === 4) i++;
    }
    for (let k = 0; k < count; k++) {
      if (o > 0) {
        if (inLine === lineLength) {
          out[o++] = 10;
          inLine = 0;
        } else if (single >= 0) out[o++] = single;
        else if (separator.length > 0) {
          out.set(separator, o);
          o += separator.length;
        }
      }
      const b = count === 1 ? c : sequence[k];
      out[o++] = digits[b >> 4];
      out[o++] = digits[b & 15];
      inLine++;
    }
  }
  return success(utf8.decode(out));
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
  const bytes = new Uint8Array(text.length >> 1);
  const read = readGroups(text, bytes, -1);
  if (!read.ok) return read.outcome;
  const decoded = decodeUtf8(bytes.subarray(0, read.count));
  if (decoded.ok) return success(decoded.text);
  const again = readGroups(text, bytes, decoded.index);
  return failure('notUtf8', again.ok ? again.offsetOfByte : undefined);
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
