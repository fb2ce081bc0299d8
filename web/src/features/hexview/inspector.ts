// The values of the bytes at one offset of a page, as the inspector shows them.
import { hex2 } from './bytes';

export type Endian = 'le' | 'be';

export interface InspectorValues {
  hexBin: string;
  utf8: string;
  int8: string;
  int16: string;
  int32: string;
  float32: string;
  float64: string;
}

export const MISSING = '—';
const CONTROL_NAMES: Record<number, string> = { 0: 'NUL', 9: 'TAB', 10: 'LF', 13: 'CR', 27: 'ESC', 127: 'DEL' };

/** Significant digits with trailing zeros dropped; NaN and the infinities by name. */
export function formatFloat(value: number, digits: number): string {
  if (Number.isNaN(value)) return 'NaN';
  if (value === Infinity) return '+Inf';
  if (value === -Infinity) return '-Inf';
  const text = value.toPrecision(digits);
  const [mantissa, exponent] = text.split('e');
  const trimmed = mantissa!.includes('.') ? mantissa!.replace(/0+$/, '').replace(/\.$/, '') : mantissa!;
  return exponent === undefined ? trimmed : `${trimmed}e${exponent}`;
}

function utf8Reading(bytes: Uint8Array, index: number): string {
  const byte = bytes[index]!;
  if (byte < 32 || byte === 127) return CONTROL_NAMES[byte] ?? `0x${hex2(byte)}`;
  if (byte < 128) return String.fromCharCode(byte);
  const decoded = new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(index, index + 4));
  const first = decoded.codePointAt(0);
  return first === undefined ? '·' : String.fromCodePoint(first);
}

/** Unsigned and signed readings of `width` bytes, through BigInt so that no width loses bits. */
function integers(view: DataView, index: number, width: number, little: boolean): string {
  if (index + width > view.byteLength) return MISSING;
  let unsigned = 0n;
  for (let i = 0; i < width; i++) {
    const byte = BigInt(view.getUint8(index + (little ? width - 1 - i : i)));
    unsigned = (unsigned << 8n) | byte;
  }
  const bits = BigInt(width * 8);
  const signed = BigInt.asIntN(Number(bits), unsigned);
  return `${unsigned} / ${signed}`;
}

export function inspect(bytes: Uint8Array, index: number, endian: Endian): InspectorValues {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const little = endian === 'le';
  const byte = bytes[index]!;
  const fits = (width: number) => index + width <= bytes.length;
  return {
    hexBin: `0x${hex2(byte)} · ${byte.toString(2).padStart(8, '0')}`,
    utf8: utf8Reading(bytes, index),
    int8: integers(view, index, 1, little),
    int16: integers(view, index, 2, little),
    int32: integers(view, index, 4, little),
    float32: fits(4) ? formatFloat(view.getFloat32(index, little), 6) : MISSING,
    float64: fits(8) ? formatFloat(view.getFloat64(index, little), 12) : MISSING,
  };
}
