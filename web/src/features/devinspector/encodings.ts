// The encodings and escapes of a text, in a fixed order; a decoding row only when it applies
// and gives something other than the input.
import { bytesToBase64, bytesToHex, decodeBase64Url, strictUtf8Text, utf8Bytes } from './bytes';

export type EncodingRowId =
  | 'base64Decode'
  | 'base64Encode'
  | 'urlDecode'
  | 'urlEncode'
  | 'htmlDecode'
  | 'htmlEncode'
  | 'unicodeDecode'
  | 'unicodeEncode'
  | 'hexDecode'
  | 'hexEncode';

export interface EncodingRow {
  id: EncodingRowId;
  value: string;
}

export const MAX_HEX_INPUT = 2048;

const NAMED_ENTITIES: Record<string, string> = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  nbsp: '\u00a0',
};

const ENTITY = /&(?:(amp|lt|gt|quot|apos|nbsp)|#(\d+)|#x([0-9a-f]+));/gi;
const UNICODE_ESCAPE = /\\u(?:([0-9a-f]{4})|\{([0-9a-f]+)\})/gi;

function codePoint(value: number, whole: string): string {
  return value <= 0x10ffff ? String.fromCodePoint(value) : whole;
}

function base64Text(input: string): string | null {
  const clean = input.replace(/\s+/g, '');
  if (clean.length < 4 || clean.length % 4 === 1 || !/^[A-Za-z0-9+/_-]+=*$/.test(clean)) return null;
  return decodeBase64Url(clean);
}

function urlText(input: string): string | null {
  if (!/[%+]/.test(input)) return null;
  try {
    return decodeURIComponent(input.replace(/\+/g, ' '));
  } catch {
    return null;
  }
}

function htmlText(input: string): string | null {
  ENTITY.lastIndex = 0;
  if (!ENTITY.test(input)) return null;
  return input.replace(ENTITY, (whole, name?: string, dec?: string, hex?: string) =>
    name ? NAMED_ENTITIES[name.toLowerCase()]! : codePoint(dec ? Number(dec) : parseInt(hex!, 16), whole),
  );
}

export const htmlEscape = (input: string): string =>
  input
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');

function unicodeText(input: string): string | null {
  UNICODE_ESCAPE.lastIndex = 0;
  if (!UNICODE_ESCAPE.test(input)) return null;
  return input.replace(UNICODE_ESCAPE, (whole, four?: string, braced?: string) =>
    codePoint(parseInt(four ?? braced!, 16), whole),
  );
}

/** Every UTF-16 code unit outside printable ASCII as \uXXXX. */
export function unicodeEscape(input: string): string {
  let out = '';
  for (let i = 0; i < input.length; i++) {
    const unit = input.charCodeAt(i);
    out += unit >= 0x20 && unit <= 0x7e ? input[i] : `\\u${unit.toString(16).padStart(4, '0')}`;
  }
  return out;
}

function hexText(input: string): string | null {
  if (input.length < 4) return null;
  const digits = input.replace(/^0x/i, '').replace(/[\s:-]+/g, '');
  if (digits.length === 0 || digits.length % 2 !== 0 || !/^[0-9a-f]+$/i.test(digits)) return null;
  const bytes = new Uint8Array(digits.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(digits.slice(i * 2, i * 2 + 2), 16);
  return strictUtf8Text(bytes);
}

/** The rows for a (trimmed, non-empty) input. */
export function encodingRows(input: string): EncodingRow[] {
  const rows: EncodingRow[] = [];
  const decoded = (id: EncodingRowId, value: string | null) => {
    if (value !== null && value !== input) rows.push({ id, value });
  };
  const bytes = utf8Bytes(input);
  decoded('base64Decode', base64Text(input));
  rows.push({ id: 'base64Encode', value: bytesToBase64(bytes) });
  decoded('urlDecode', urlText(input));
  // A lone surrogate has no percent-encoding; the row is left out rather than failing.
  try {
    rows.push({ id: 'urlEncode', value: encodeURIComponent(input) });
  } catch {
    /* not encodable */
  }
  decoded('htmlDecode', htmlText(input));
  decoded('htmlEncode', htmlEscape(input));
  decoded('unicodeDecode', unicodeText(input));
  decoded('unicodeEncode', unicodeEscape(input));
  decoded('hexDecode', hexText(input));
  if (input.length <= MAX_HEX_INPUT) rows.push({ id: 'hexEncode', value: bytesToHex(bytes, ' ') });
  return rows;
}
