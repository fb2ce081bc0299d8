// Identifiers and secure random tokens; every random byte comes from the platform's
// cryptographic source.
import { bytesToBase64Url, bytesToHex } from './bytes';

export type RandomBytes = (count: number) => Uint8Array;

export const cryptoRandom: RandomBytes = (count) => {
  const bytes = new Uint8Array(count);
  // getRandomValues fills at most 65,536 bytes per call.
  for (let i = 0; i < count; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(count, i + 65536)));
  return bytes;
};

function uuidText(bytes: Uint8Array): string {
  const hex = bytesToHex(bytes);
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function withVersion(bytes: Uint8Array, version: number): string {
  bytes[6] = (bytes[6]! & 0x0f) | (version << 4);
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  return uuidText(bytes);
}

/** Time-ordered UUID: the first six bytes hold the Unix time in milliseconds, big-endian. */
export function uuidV7(nowMs: number, random: RandomBytes = cryptoRandom): string {
  const bytes = random(16);
  let time = Math.max(0, Math.floor(nowMs));
  for (let i = 5; i >= 0; i--) {
    bytes[i] = time % 256;
    time = Math.floor(time / 256);
  }
  return withVersion(bytes, 7);
}

export const uuidV4 = (random: RandomBytes = cryptoRandom): string => withVersion(random(16), 4);

export const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

export function ulid(nowMs: number, random: RandomBytes = cryptoRandom): string {
  let time = Math.max(0, Math.floor(nowMs));
  let head = '';
  for (let i = 0; i < 10; i++) {
    head = CROCKFORD[time % 32]! + head;
    time = Math.floor(time / 32);
  }
  return head + Array.from(random(16), (byte) => CROCKFORD[byte & 31]).join('');
}

export type TokenFormat = 'base64url' | 'hex' | 'alphanumeric' | 'password';

export const TOKEN_FORMATS: readonly TokenFormat[] = ['base64url', 'hex', 'alphanumeric', 'password'];
export const TOKEN_LENGTHS = [16, 24, 32, 48, 64] as const;
export const MIN_TOKEN = 8;
export const MAX_TOKEN = 256;

export const ALPHANUMERIC = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
export const PASSWORD_CHARS = `${ALPHANUMERIC}!@#$%^&*()-_=+[]{}?`;

/** Characters drawn without bias: a byte at or above the largest multiple of the size is thrown away. */
function drawn(alphabet: string, length: number, random: RandomBytes): string {
  const limit = 256 - (256 % alphabet.length);
  let out = '';
  while (out.length < length) {
    for (const byte of random(Math.max(16, length - out.length))) {
      if (byte >= limit) continue;
      out += alphabet[byte % alphabet.length];
      if (out.length === length) break;
    }
  }
  return out;
}

export function secureToken(format: TokenFormat, length: number, random: RandomBytes = cryptoRandom): string {
  const n = Math.min(MAX_TOKEN, Math.max(MIN_TOKEN, Math.round(Number.isFinite(length) ? length : MIN_TOKEN)));
  switch (format) {
    case 'hex':
      return bytesToHex(random(Math.ceil(n / 2))).slice(0, n);
    case 'base64url':
      return bytesToBase64Url(random(Math.ceil((3 * n) / 4))).slice(0, n);
    case 'alphanumeric':
      return drawn(ALPHANUMERIC, n, random);
    case 'password':
      return drawn(PASSWORD_CHARS, n, random);
  }
}
