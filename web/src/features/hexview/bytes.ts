// Parsing what the user types into the hex view, and the text forms of bytes it shows.

export { findBytes } from '../../base/find-bytes';

export const PAGE_SIZE = 4096;
export const MAX_PATTERN_DIGITS = 512;

export const hex2 = (byte: number): string => byte.toString(16).toUpperCase().padStart(2, '0');
export const hexOffset = (offset: number): string => `0x${offset.toString(16).toUpperCase()}`;
export const address = (offset: number): string => offset.toString(16).toUpperCase().padStart(8, '0');
export const isPrintable = (byte: number): boolean => byte >= 32 && byte <= 126;

/** "0x1F", "1Fh" and "31" are offsets; anything else (a sign, "0x" alone, an unsafe value) is not. */
export function parseOffset(input: string): number | null {
  const text = input.trim();
  let value: number;
  let match: RegExpExecArray | null;
  if ((match = /^0x([0-9a-f]+)$/i.exec(text))) value = parseInt(match[1]!, 16);
  else if ((match = /^([0-9a-f]+)h$/i.exec(text))) value = parseInt(match[1]!, 16);
  else if (/^[0-9]+$/.test(text)) value = Number(text);
  else return null;
  return Number.isSafeInteger(value) ? value : null;
}

/** Hex digits with "0x", commas, semicolons, colons and white space dropped; at most 256 bytes. */
export function parseHexPattern(input: string): Uint8Array | null {
  const digits = input
    .trim()
    .replace(/0x/gi, '')
    .replace(/[,;:\s]/g, '');
  if (digits === '' || digits.length % 2 !== 0 || digits.length > MAX_PATTERN_DIGITS) return null;
  if (!/^[0-9a-f]+$/i.test(digits)) return null;
  const out = new Uint8Array(digits.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(digits.slice(i * 2, i * 2 + 2), 16);
  return out;
}

export type SearchMode = 'hex' | 'ascii';

export function parsePattern(mode: SearchMode, input: string): Uint8Array | null {
  if (mode === 'hex') return parseHexPattern(input);
  const bytes = new TextEncoder().encode(input);
  return bytes.length > 0 ? bytes : null;
}

/** "N B" below 1 KiB, then KiB with one decimal, MiB and GiB with two. */
export function formatSize(size: number): string {
  if (size < 1024) return `${size} B`;
  if (size < 1024 ** 2) return `${(size / 1024).toFixed(1)} KiB`;
  if (size < 1024 ** 3) return `${(size / 1024 ** 2).toFixed(2)} MiB`;
  return `${(size / 1024 ** 3).toFixed(2)} GiB`;
}

export const pageCount = (size: number): number => Math.max(1, Math.ceil(size / PAGE_SIZE));
export const pageStart = (offset: number): number => Math.floor(offset / PAGE_SIZE) * PAGE_SIZE;

/** The classic dump: address, the bytes (a gap after the eighth in 16-byte rows), the printable text. */
export function formatDump(bytes: Uint8Array, offset: number, perRow: 8 | 16): string {
  const lines: string[] = [];
  for (let row = 0; row < bytes.length; row += perRow) {
    const cells: string[] = [];
    let text = '';
    for (let i = 0; i < perRow; i++) {
      const at = row + i;
      const byte = at < bytes.length ? bytes[at]! : null;
      cells.push(byte === null ? '  ' : hex2(byte));
      if (byte !== null) text += isPrintable(byte) ? String.fromCharCode(byte) : '.';
      if (perRow === 16 && i === 7) cells.push('');
    }
    lines.push(`${address(offset + row)}  ${cells.join(' ')}  |${text}|`);
  }
  return lines.join('\n');
}
