// The minisign signature check of the registry index, as the back end makes it, for the browser
// preview: Ed25519 through the browser's Web Crypto over a BLAKE2b-512 hash of the file.
import { BackendError } from '../errors';

const IV = new Uint32Array([
  0xf3bcc908, 0x6a09e667, 0x84caa73b, 0xbb67ae85, 0xfe94f82b, 0x3c6ef372, 0x5f1d36f1, 0xa54ff53a, 0xade682d1,
  0x510e527f, 0x2b3e6c1f, 0x9b05688c, 0xfb41bd6b, 0x1f83d9ab, 0x137e2179, 0x5be0cd19,
]);

// The message word order of each round, doubled: the words are 64-bit pairs of 32-bit halves.
const SIGMA = [
  [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
  [14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3],
  [11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4],
  [7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8],
  [9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13],
  [2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9],
  [12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11],
  [13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10],
  [6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5],
  [10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0],
  [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
  [14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3],
].flatMap((row) => row.map((i) => i * 2));

/** BLAKE2b with a 64-byte digest and no key (RFC 7693), on 32-bit halves. */
export function blake2b512(input: Uint8Array): Uint8Array {
  const h = IV.slice();
  h[0] ^= 0x01010040;
  const v = new Uint32Array(32);
  const m = new Uint32Array(32);
  const block = new Uint8Array(128);

  // v[a] += v[b] and v[a] += (lo, hi), with the carry between the halves.
  const add = (a: number, b: number) => {
    const lo = v[a]! + v[b]!;
    v[a + 1] = v[a + 1]! + v[b + 1]! + (lo >= 0x100000000 ? 1 : 0);
    v[a] = lo;
  };
  const addWord = (a: number, lo: number, hi: number) => {
    const sum = v[a]! + lo;
    v[a + 1] = v[a + 1]! + hi + (sum >= 0x100000000 ? 1 : 0);
    v[a] = sum;
  };
  const mix = (a: number, b: number, c: number, d: number, x: number, y: number) => {
    add(a, b);
    addWord(a, m[x]!, m[x + 1]!);
    let lo = v[d]! ^ v[a]!;
    let hi = v[d + 1]! ^ v[a + 1]!;
    v[d] = hi;
    v[d + 1] = lo;
    add(c, d);
    lo = v[b]! ^ v[c]!;
    hi = v[b + 1]! ^ v[c + 1]!;
    v[b] = (lo >>> 24) ^ (hi << 8);
    v[b + 1] = (hi >>> 24) ^ (lo << 8);
    add(a, b);
    addWord(a, m[y]!, m[y + 1]!);
    lo = v[d]! ^ v[a]!;
    hi = v[d + 1]! ^ v[a + 1]!;
    v[d] = (lo >>> 16) ^ (hi << 16);
    v[d + 1] = (hi >>> 16) ^ (lo << 16);
    add(c, d);
    lo = v[b]! ^ v[c]!;
    hi = v[b + 1]! ^ v[c + 1]!;
    v[b] = (hi >>> 31) ^ (lo << 1);
    v[b + 1] = (lo >>> 31) ^ (hi << 1);
  };
  const compress = (counted: number, last: boolean) => {
    for (let i = 0; i < 16; i++) {
      v[i] = h[i]!;
      v[i + 16] = IV[i]!;
    }
    v[24] ^= counted;
    v[25] ^= counted / 0x100000000;
    if (last) {
      v[28] = ~v[28]!;
      v[29] = ~v[29]!;
    }
    for (let i = 0; i < 32; i++) {
      const at = i * 4;
      m[i] = block[at]! | (block[at + 1]! << 8) | (block[at + 2]! << 16) | (block[at + 3]! << 24);
    }
    for (let round = 0; round < 12; round++) {
      const s = round * 16;
      mix(0, 8, 16, 24, SIGMA[s]!, SIGMA[s + 1]!);
      mix(2, 10, 18, 26, SIGMA[s + 2]!, SIGMA[s + 3]!);
      mix(4, 12, 20, 28, SIGMA[s + 4]!, SIGMA[s + 5]!);
      mix(6, 14, 22, 30, SIGMA[s + 6]!, SIGMA[s + 7]!);
      mix(0, 10, 20, 30, SIGMA[s + 8]!, SIGMA[s + 9]!);
      mix(2, 12, 22, 24, SIGMA[s + 10]!, SIGMA[s + 11]!);
      mix(4, 14, 16, 26, SIGMA[s + 12]!, SIGMA[s + 13]!);
      mix(6, 8, 18, 28, SIGMA[s + 14]!, SIGMA[s + 15]!);
    }
    for (let i = 0; i < 16; i++) h[i] = h[i]! ^ v[i]! ^ v[i + 16]!;
  };

  let counted = 0;
  let filled = 0;
  for (const byte of input) {
    if (filled === 128) {
      counted += 128;
      compress(counted, false);
      filled = 0;
    }
    block[filled++] = byte;
  }
  counted += filled;
  block.fill(0, filled);
  compress(counted, true);
  const out = new Uint8Array(64);
  for (let i = 0; i < 64; i++) out[i] = h[i >> 2]! >>> (8 * (i & 3));
  return out;
}

const KEY_HINT = 'no valid registry public key is set (Settings → Preferences → Plugins → Plugin Store)';
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

const refusal = (detail: string) => new BackendError('permissionDenied', `signature: ${detail}`);

function decodeBase64(text: string): Uint8Array | null {
  if (!BASE64.test(text) || text.length % 4 !== 0) return null;
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

// Unicode white space (the White_Space property); unlike String.prototype.trim, not U+FEFF.
const WHITE = '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const TRIM = new RegExp(`^${WHITE}+|${WHITE}+$`, 'g');
const trimWhite = (text: string) => text.replace(TRIM, '');

function keyLine(key: string): string | undefined {
  const lines = trimWhite(key)
    .replace(/^\uFEFF+/, '')
    .split('\n')
    .map((line) => trimWhite(line.replace(/\r$/, '')));
  return lines.reverse().find((line) => line !== '' && !line.startsWith('untrusted comment:'));
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((byte, i) => byte === b[i]);

async function ed25519Verify(publicKey: Uint8Array, signature: Uint8Array, message: Uint8Array): Promise<boolean> {
  const key = await crypto.subtle.importKey('raw', publicKey as Uint8Array<ArrayBuffer>, { name: 'Ed25519' }, false, [
    'verify',
  ]);
  return crypto.subtle.verify(
    { name: 'Ed25519' },
    key,
    signature as Uint8Array<ArrayBuffer>,
    message as Uint8Array<ArrayBuffer>,
  );
}

/** The trusted comment of a valid signature of `index` by `key`; rejects as the back end does. */
export async function verifyMinisign(key: string, index: Uint8Array, signatureText: string): Promise<string> {
  const line = keyLine(key);
  const keyBytes = line === undefined ? null : decodeBase64(line);
  if (!keyBytes || keyBytes.length !== 42 || keyBytes[0] !== 0x45 || keyBytes[1] !== 0x64) throw refusal(KEY_HINT);
  const malformed = refusal('index.json.minisig is not a minisign signature (Invalid encoding in minisign data)');
  const lines = signatureText
    .replace(/^\uFEFF+/, '')
    .split('\n')
    .map((l) => l.replace(/\r$/, ''));
  if (lines.length < 4) throw malformed;
  // Nothing in the signature file is trimmed.
  const signature = decodeBase64(lines[1]!);
  const global = decodeBase64(lines[3]!);
  if (!signature || signature.length !== 74 || !global || global.length !== 64) throw malformed;
  if (!lines[2]!.startsWith('trusted comment: ')) throw malformed;
  const algorithm = String.fromCharCode(signature[0]!, signature[1]!);
  if (algorithm !== 'Ed' && algorithm !== 'ED') {
    throw refusal(
      'index.json.minisig is not a minisign signature (This signature algorithm is not supported by this implementation)',
    );
  }
  if (!sameBytes(signature.subarray(2, 10), keyBytes.subarray(2, 10))) {
    throw refusal('index.json was signed with another key');
  }
  if (algorithm === 'Ed') {
    throw refusal('index.json.minisig is a legacy signature; sign the index with a current minisign');
  }
  const publicKey = keyBytes.subarray(10);
  const trusted = lines[2]!.slice('trusted comment: '.length);
  const trustedBytes = new TextEncoder().encode(trusted);
  const signed = new Uint8Array(64 + trustedBytes.length);
  signed.set(signature.subarray(10));
  signed.set(trustedBytes, 64);
  const valid =
    (await ed25519Verify(publicKey, signature.subarray(10), blake2b512(index))) &&
    (await ed25519Verify(publicKey, global, signed));
  if (!valid) throw refusal('the signature does not match index.json');
  return trusted;
}
