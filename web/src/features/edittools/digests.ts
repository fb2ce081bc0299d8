// Digests of texts as lower-case hexadecimal, per line or whole, and the value a verify field holds.
import { digestHex } from '../../base/digests';
import type { HashAlgorithm } from '../../backend/types';

export const ALGORITHMS: ReadonlyArray<{ id: HashAlgorithm; label: string }> = [
  { id: 'md5', label: 'MD5' },
  { id: 'sha1', label: 'SHA-1' },
  { id: 'sha256', label: 'SHA-256' },
  { id: 'sha512', label: 'SHA-512' },
];

const encoder = new TextEncoder();

export function textDigest(algorithm: HashAlgorithm, text: string): Promise<string> {
  return digestHex(algorithm, encoder.encode(text));
}

/** One digest per line (an empty line gives an empty output line), joined with line feeds. */
export async function lineDigests(algorithm: HashAlgorithm, text: string): Promise<string> {
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  const digests = await Promise.all(lines.map((line) => (line === '' ? '' : textDigest(algorithm, line))));
  return digests.join('\n');
}

/** The expected digest in a verify field: its longest run of 16 or more hex digits, else the field. */
export function expectedDigest(field: string): string {
  const runs = field.match(/[0-9a-fA-F]{16,}/g) ?? [];
  const longest = runs.reduce((best, run) => (run.length > best.length ? run : best), '');
  return (longest || field.replace(/\s+/g, '')).toLowerCase();
}

/** "match", "mismatch", or null when there is nothing to compare. */
export function verify(field: string, digests: readonly string[]): 'match' | 'mismatch' | null {
  const expected = expectedDigest(field);
  const computed = digests.map((d) => d.trim().toLowerCase()).filter((d) => d !== '');
  if (expected === '' || computed.length === 0) return null;
  return computed.includes(expected) ? 'match' : 'mismatch';
}
