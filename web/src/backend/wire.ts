// Encodings that travel between the page and the back end: the "x-vl-meta" header, byte
// frames, the compare frames and the size clamps.
import { BackendError } from './errors';
import type { DiffLinesResult, JsonObject } from './types';

const utf8 = new TextDecoder('utf-8');
// Text replies come without the file's byte order mark (the back end reports it in the meta):
// a U+FEFF at the start of the text, or of any block below, is the document's own character.
const utf8Text = new TextDecoder('utf-8', { ignoreBOM: true });
// WebKit's UTF-8 decoder is many times slower than its single-byte one, and ASCII decodes the
// same in both; ASCII blocks of a large text go through the single-byte decoder.
const asciiText = new TextDecoder('windows-1252');
const DECODE_BLOCK = 65_536;
const utf8Encoder = new TextEncoder();

export const MAX_READ_BYTES = 67_108_864;

export function encodeMeta(meta: JsonObject): Record<string, string> {
  return { 'x-vl-meta': encodeURIComponent(JSON.stringify(meta)) };
}

export function utf8Bytes(text: string): Uint8Array {
  return utf8Encoder.encode(text);
}

export function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new BackendError('internal', 'expected a byte reply');
}

/** A byte frame: u32 LE length N, N bytes of UTF-8 JSON, then the payload. */
export function unpackFrame(reply: unknown): { head: JsonObject; payload: Uint8Array } {
  const bytes = asBytes(reply);
  if (bytes.byteLength < 4) throw new BackendError('internal', 'byte frame too short');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const n = view.getUint32(0, true);
  if (4 + n > bytes.byteLength) throw new BackendError('internal', 'byte frame header overruns the reply');
  const head = JSON.parse(utf8.decode(bytes.subarray(4, 4 + n))) as JsonObject;
  return { head, payload: bytes.subarray(4 + n) };
}

/** The UTF-8 text of a document reply, every U+FEFF in it kept. */
export function decodeUtf8(bytes: Uint8Array): string {
  const n = bytes.byteLength;
  if (n < DECODE_BLOCK) return utf8Text.decode(bytes);
  if (isAscii(bytes)) return asciiText.decode(bytes);
  const parts: string[] = [];
  for (let start = 0; start < n;) {
    let end = Math.min(n, start + DECODE_BLOCK);
    // A block ends before an ASCII byte, which no UTF-8 sequence contains: no character is cut.
    while (end < n && bytes[end]! >= 0x80) end++;
    const block = bytes.subarray(start, end);
    parts.push(isAscii(block) ? asciiText.decode(block) : utf8Text.decode(block));
    start = end;
  }
  return parts.join('');
}

function isAscii(bytes: Uint8Array): boolean {
  const n = bytes.length;
  let i = 0;
  // Four bytes at a time from the first aligned one: a byte loop is several times slower here.
  for (const head = Math.min(n, -bytes.byteOffset & 3); i < head; i++) if (bytes[i]! >= 0x80) return false;
  const words = new Uint32Array(bytes.buffer, bytes.byteOffset + i, (n - i) >> 2);
  for (let w = 0; w < words.length; w++) if ((words[w]! & 0x80808080) !== 0) return false;
  for (i += words.length * 4; i < n; i++) if (bytes[i]! >= 0x80) return false;
  return true;
}

/** Count of A, count of B, ids of A, ids of B: u32 LE words. */
export function encodeLineIds(idsA: ArrayLike<number>, idsB: ArrayLike<number>): Uint8Array {
  const words = new Uint32Array(2 + idsA.length + idsB.length);
  words[0] = idsA.length;
  words[1] = idsB.length;
  for (let i = 0; i < idsA.length; i++) words[2 + i] = idsA[i]!;
  for (let i = 0; i < idsB.length; i++) words[2 + idsA.length + i] = idsB[i]!;
  return littleEndianWords(words);
}

function littleEndianWords(words: Uint32Array): Uint8Array {
  const out = new Uint8Array(words.length * 4);
  const view = new DataView(out.buffer);
  for (let i = 0; i < words.length; i++) view.setUint32(i * 4, words[i]!, true);
  return out;
}

/** Word 0 is the truncated flag; then groups of four words per hunk; a short tail is ignored. */
export function decodeHunks(reply: unknown): DiffLinesResult {
  const bytes = asBytes(reply);
  const count = Math.floor(bytes.byteLength / 4);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const word = (i: number) => view.getUint32(i * 4, true);
  const hunks: DiffLinesResult['hunks'] = [];
  for (let i = 1; i + 4 <= count; i += 4) {
    hunks.push({ fromA: word(i), toA: word(i + 1), fromB: word(i + 2), toB: word(i + 3) });
  }
  return { hunks, truncated: count > 0 && word(0) === 1 };
}

/** `readFileBytes`: floored and clamped to 0 ... 64 MiB; anything not finite sends 0. */
export function clampReadBytes(maxBytes: number): number {
  if (typeof maxBytes !== 'number' || !Number.isFinite(maxBytes)) return 0;
  return Math.min(MAX_READ_BYTES, Math.max(0, Math.floor(maxBytes)));
}

/** `pluginFetch`: floored and capped; anything not a finite number of 0 or more is the cap. */
export function clampFetchBytes(maxBytes: number): number {
  if (typeof maxBytes !== 'number' || !Number.isFinite(maxBytes) || maxBytes < 0) return MAX_READ_BYTES;
  return Math.min(MAX_READ_BYTES, Math.floor(maxBytes));
}
