// Password encryption of text into an armoured block, offline through the web view's Web Crypto:
// PBKDF2-SHA256 derives an AES-256-GCM key from the password and a random salt.
//
// Payload: salt (16 bytes) | IV (12 bytes) | ciphertext with the 16-byte GCM tag appended.

export const BEGIN_LINE = '-----BEGIN FENNIMAR ENCRYPTED-----';
export const END_LINE = '-----END FENNIMAR ENCRYPTED-----';
export const DEFAULT_ITERATIONS = 250_000;
const MIN_ITERATIONS = 10_000;
const MAX_ITERATIONS = 2_000_000;
const SALT_BYTES = 16;
const IV_BYTES = 12;
const WRAP = 64;

export type LocalCryptoErrorCode = 'unsupported' | 'empty_password' | 'invalid_format' | 'wrong_password';

export class LocalCryptoError extends Error {
  override readonly name = 'LocalCryptoError';
  constructor(
    readonly code: LocalCryptoErrorCode,
    message: string,
  ) {
    super(message);
  }
}

const NOT_A_BLOCK = 'Input is not an Fennimar+ encrypted block.';

function subtle(): SubtleCrypto {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (!crypto?.subtle || typeof crypto.getRandomValues !== 'function')
    throw new LocalCryptoError('unsupported', 'Web Crypto API is unavailable in this environment.');
  return crypto.subtle;
}

function checkPassword(password: string): void {
  if (password === '') throw new LocalCryptoError('empty_password', 'Password cannot be empty.');
}

async function deriveKey(api: SubtleCrypto, password: string, salt: Uint8Array<ArrayBuffer>, iterations: number) {
  const material = await api.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return api.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> | null {
  if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  try {
    return Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0));
  } catch {
    return null;
  }
}

/** Whether the text, trimmed, starts with the begin line and ends with the end line. */
export function isEncryptedBlock(text: string): boolean {
  const trimmed = text.trim();
  return (
    trimmed.length >= BEGIN_LINE.length + END_LINE.length &&
    trimmed.startsWith(BEGIN_LINE) &&
    trimmed.endsWith(END_LINE)
  );
}

/** Encrypts the text with a fresh salt and IV into an armoured block. */
export async function encryptText(plain: string, password: string, iterations = DEFAULT_ITERATIONS): Promise<string> {
  const api = subtle();
  checkPassword(password);
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const key = await deriveKey(api, password, salt, iterations);
  const sealed = new Uint8Array(await api.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plain)));
  const payload = new Uint8Array(SALT_BYTES + IV_BYTES + sealed.length);
  payload.set(salt, 0);
  payload.set(iv, SALT_BYTES);
  payload.set(sealed, SALT_BYTES + IV_BYTES);
  const base64 = toBase64(payload);
  const lines = [];
  for (let i = 0; i < base64.length; i += WRAP) lines.push(base64.slice(i, i + WRAP));
  return [
    BEGIN_LINE,
    'Version: 1',
    'Cipher: AES-256-GCM',
    `KDF: PBKDF2-SHA256-${iterations}`,
    '',
    ...lines,
    END_LINE,
  ].join('\n');
}

export interface ParsedBlock {
  iterations: number;
  payload: Uint8Array<ArrayBuffer>;
}

/** Reads the block's header and payload; every format error is found before a password is tried. */
export function parseBlock(text: string): ParsedBlock {
  if (!isEncryptedBlock(text)) throw new LocalCryptoError('invalid_format', NOT_A_BLOCK);
  const trimmed = text.trim();
  const lines = trimmed
    .slice(BEGIN_LINE.length, trimmed.length - END_LINE.length)
    .trim()
    .split(/\r\n|\r|\n/);
  let iterations = DEFAULT_ITERATIONS;
  let at = 0;
  for (; at < lines.length; at++) {
    const line = lines[at]!;
    if (line.trim() === '') {
      at++;
      break;
    }
    const kdf = /^KDF:\s*PBKDF2-SHA256-(\d+)\s*$/i.exec(line);
    if (kdf) {
      iterations = Number(kdf[1]);
      if (!(iterations >= MIN_ITERATIONS && iterations <= MAX_ITERATIONS))
        throw new LocalCryptoError('invalid_format', 'Unsupported KDF iteration count.');
    } else if (!/^(Version|Cipher):/.test(line)) break;
  }
  const payload = fromBase64(lines.slice(at).join('').replace(/\s+/g, ''));
  if (!payload) throw new LocalCryptoError('invalid_format', 'Corrupted base64 ciphertext.');
  if (payload.length <= SALT_BYTES + IV_BYTES)
    throw new LocalCryptoError('invalid_format', 'Encrypted payload is truncated.');
  return { iterations, payload };
}

/** Decrypts an armoured block; a wrong password and a damaged block look the same. */
export async function decryptText(block: string, password: string): Promise<string> {
  const api = subtle();
  const { iterations, payload } = parseBlock(block);
  checkPassword(password);
  try {
    const salt = payload.subarray(0, SALT_BYTES);
    const iv = payload.subarray(SALT_BYTES, SALT_BYTES + IV_BYTES);
    const key = await deriveKey(api, password, salt, iterations);
    const plain = await api.decrypt({ name: 'AES-GCM', iv }, key, payload.subarray(SALT_BYTES + IV_BYTES));
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    throw new LocalCryptoError('wrong_password', 'Incorrect password or corrupted encrypted block.');
  }
}
