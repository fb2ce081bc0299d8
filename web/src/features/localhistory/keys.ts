// Names of a document's history and of its snapshots: SHA-256 digests as hexadecimal, with a
// digest of two 32-bit accumulators where the page has no Web Crypto.
import { toHex } from '../../base/digests';

const encoder = new TextEncoder();

type Subtle = { digest(name: string, data: Uint8Array<ArrayBuffer>): Promise<ArrayBuffer> };

function pageSubtle(): Subtle | null {
  const subtle = (globalThis.crypto as { subtle?: Subtle } | undefined)?.subtle;
  return subtle && typeof subtle.digest === 'function' ? subtle : null;
}

/** The stand-in digest: two accumulators over the bytes, their hex forms repeated to `length`. */
export function accumulatorHex(bytes: Uint8Array, length: number): string {
  let a = 2166136261;
  let b = 16777619;
  for (let i = 0; i < bytes.length; i++) {
    const byte = bytes[i]!;
    a = Math.imul(a ^ byte, 16777619) >>> 0;
    b = Math.imul(b ^ byte ^ (i & 255), 2246822507) >>> 0;
  }
  const once = a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
  return (once + once).slice(0, length);
}

/** The first `length` hex digits of the SHA-256 of the text's UTF-8 bytes. */
export async function digestPrefix(
  text: string,
  length: number,
  subtle: Subtle | null = pageSubtle(),
): Promise<string> {
  const bytes = encoder.encode(text);
  if (!subtle) return accumulatorHex(bytes, length);
  return toHex(new Uint8Array(await subtle.digest('SHA-256', bytes))).slice(0, length);
}

export interface KeyedDocument {
  id: string;
  path: string | null;
}

/** A saved-as or renamed document starts a history of its own. */
export function historyKey(doc: KeyedDocument, subtle?: Subtle | null): Promise<string> {
  return digestPrefix(doc.path !== null ? `path:${doc.path}` : `doc:${doc.id}`, 16, subtle);
}

export function contentHash(text: string, subtle?: Subtle | null): Promise<string> {
  return digestPrefix(text, 32, subtle);
}

/** UTF-8 size without encoding the text. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}
