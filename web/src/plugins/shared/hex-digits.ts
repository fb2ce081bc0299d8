const values = new Int8Array(128).fill(-1);
for (let i = 0; i < 16; i++) {
  values['0123456789abcdef'.charCodeAt(i)] = i;
  values['0123456789ABCDEF'.charCodeAt(i)] = i;
}

/** The value of a hexadecimal digit's char code, or -1. */
export function hexValue(code: number): number {
  return code < 128 ? values[code] : -1;
}

/** Char codes of the hexadecimal digits 0 to 15. */
export const UPPER_DIGITS = Uint8Array.from('0123456789ABCDEF', (c) => c.charCodeAt(0));
export const LOWER_DIGITS = Uint8Array.from('0123456789abcdef', (c) => c.charCodeAt(0));
