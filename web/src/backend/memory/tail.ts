// Reading the new end of a growing file in the browser preview: the same rules as the desktop's
// tail reader (a byte-order mark skipped only at offset 0, an incomplete last character held
// back for the next call).
import { BackendError } from '../errors';
import type { TailResult } from '../types';
import { decodeWith } from './codec';

const DEFAULT_MAX_BYTES = 4 * 1024 * 1024;
const MIN_MAX_BYTES = 8;
const MAX_MAX_BYTES = 64 * 1024 * 1024;

const BOMS: Record<string, number[]> = {
  'utf-8': [0xef, 0xbb, 0xbf],
  'utf-16le': [0xff, 0xfe],
  'utf-16be': [0xfe, 0xff],
};

function utf8Incomplete(bytes: Uint8Array): number {
  const n = bytes.length;
  let back = 0;
  while (back < n && back < 3 && (bytes[n - 1 - back]! & 0xc0) === 0x80) back++;
  if (back === n || back === 3) return 0;
  const lead = bytes[n - 1 - back]!;
  const expected =
    lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 1;
  return back + 1 < expected ? back + 1 : 0;
}

function utf16Incomplete(bytes: Uint8Array, littleEndian: boolean): number {
  const n = bytes.length;
  let held = n % 2;
  if (n < 2) return held;
  const unit = n - held - 2;
  if ((bytes[littleEndian ? unit + 1 : unit]! & 0xfc) === 0xd8) held += 2;
  return held;
}

// A malformed sequence that ends exactly at the end: leaving its bytes out takes the last
// replacement character away.
function decoderIncomplete(bytes: Uint8Array, encoding: string): number {
  const full = decodeWith(encoding, bytes).text;
  if (!full.endsWith('\uFFFD')) return 0;
  const before = full.slice(0, -1);
  for (let k = 1; k <= Math.min(4, bytes.length); k++) {
    if (decodeWith(encoding, bytes.subarray(0, bytes.length - k)).text === before) return k;
  }
  return 0;
}

export function incompleteTailLength(bytes: Uint8Array, encoding: string): number {
  if (encoding === 'utf-8') return utf8Incomplete(bytes);
  if (encoding === 'utf-16le') return utf16Incomplete(bytes, true);
  if (encoding === 'utf-16be') return utf16Incomplete(bytes, false);
  if (encoding === 'iso-8859-1') return 0;
  return decoderIncomplete(bytes, encoding);
}

/** The tail result of a file's bytes from an offset; `encoding` is a resolved preview id. */
export function readTailBytes(
  file: Uint8Array,
  offset: number,
  encoding: string,
  maxBytes?: number | null,
): TailResult {
  if (maxBytes !== undefined && maxBytes !== null && maxBytes > MAX_MAX_BYTES) {
    throw new BackendError('tooLarge', `maxBytes is larger than ${MAX_MAX_BYTES} bytes`);
  }
  const size = file.length;
  if (size < offset) return { text: '', newOffset: offset, size, truncated: true, lossy: false };
  const limit = maxBytes === undefined || maxBytes === null ? DEFAULT_MAX_BYTES : Math.max(maxBytes, MIN_MAX_BYTES);
  const bytes = file.subarray(offset, offset + Math.min(limit, size - offset));
  const bom = BOMS[encoding];
  const mark = offset === 0 && bom && bom.every((b, i) => bytes[i] === b) ? bom.length : 0;
  const rest = bytes.subarray(mark);
  const held = incompleteTailLength(rest, encoding);
  const { text, lossy } = decodeWith(encoding, rest.subarray(0, rest.length - held));
  return { text, newOffset: offset + bytes.length - held, size, truncated: false, lossy };
}

/** "." and ".." resolved in an absolute path; the result must exist. */
export function resolveRealPath(path: string, exists: (path: string) => boolean): string {
  if (!path.startsWith('/')) throw new BackendError('invalidInput', `not an absolute path: ${path}`, path);
  const parts: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  const resolved = `/${parts.join('/')}`;
  if (!exists(resolved)) throw new BackendError('notFound', `No such file or folder: ${path}`, path);
  return resolved;
}
