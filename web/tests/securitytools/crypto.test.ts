import { createCipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { decryptText, encryptText, LocalCryptoError, parseBlock } from '../../src/features/securitytools/crypto';

const PLAIN = 'línea 1\r\n\ttab → 💡\n\nend ';

/** The error a promise rejects with, as code and message. */
async function failure(promise: Promise<unknown>) {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(LocalCryptoError);
    const { code, message, name } = error as LocalCryptoError;
    expect(name).toBe('LocalCryptoError');
    return { code, message };
  }
  throw new Error('expected a failure');
}

/** A block made with Node's own crypto, the same layout and parameters. */
function nodeBlock(plain: string, password: string, iterations: number, header = `KDF: PBKDF2-SHA256-${iterations}`) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(password, salt, iterations, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const sealed = Buffer.concat([cipher.update(plain, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  const base64 = Buffer.concat([salt, iv, sealed]).toString('base64');
  return [
    '-----BEGIN FENNIMAR ENCRYPTED-----',
    header,
    '',
    ...(base64.match(/.{1,64}/g) ?? []),
    '-----END FENNIMAR ENCRYPTED-----',
  ].join('\n');
}

describe('encrypted blocks', () => {
  it('writes the armour and decrypts back to the exact text, also re-wrapped at 76', async () => {
    const block = await encryptText(PLAIN, 'pässword', 10_000);
    const lines = block.split('\n');
    expect(lines.slice(0, 5)).toEqual([
      '-----BEGIN FENNIMAR ENCRYPTED-----',
      'Version: 1',
      'Cipher: AES-256-GCM',
      'KDF: PBKDF2-SHA256-10000',
      '',
    ]);
    expect(lines.at(-1)).toBe('-----END FENNIMAR ENCRYPTED-----');
    const body = lines.slice(5, -1);
    expect(body.slice(0, -1).every((line) => line.length === 64)).toBe(true);
    expect(await decryptText(block, 'pässword')).toBe(PLAIN);

    const rewrapped = [...lines.slice(0, 5), ...(body.join('').match(/.{1,76}/g) ?? []), lines.at(-1)].join('\r\n');
    expect(await decryptText(`\n  ${rewrapped}\n\n`, 'pässword')).toBe(PLAIN);
  });

  it('uses 250,000 iterations and a fresh salt and IV every time', async () => {
    const [a, b] = await Promise.all([encryptText('same', 'pw'), encryptText('same', 'pw')]);
    expect(a).toContain('\nKDF: PBKDF2-SHA256-250000\n');
    const payload = (block: string) => parseBlock(block).payload;
    expect(payload(a).subarray(0, 28)).not.toEqual(payload(b).subarray(0, 28));
    expect(payload(a).length).toBe(16 + 12 + 4 + 16);
  });

  it('decrypts a block made by Node crypto, with or without a KDF header', async () => {
    expect(await decryptText(nodeBlock(PLAIN, 'secret', 12_345), 'secret')).toBe(PLAIN);
    expect(await decryptText(nodeBlock('x', 'pw', 250_000, 'Version: 7'), 'pw')).toBe('x');
    expect(await decryptText(nodeBlock('y', 'pw', 20_000, 'kdf:pbkdf2-sha256-20000'), 'pw')).toBe('y');
  });

  it.each([
    // [block, password, code, message]
    [nodeBlock('x', 'pw', 5000), 'wrong', 'invalid_format', 'Unsupported KDF iteration count.'],
    [nodeBlock('x', 'pw', 2_000_001), 'pw', 'invalid_format', 'Unsupported KDF iteration count.'],
    ['-----BEGIN FENNIMAR ENCRYPTED-----\nabc', 'pw', 'invalid_format', 'Input is not an Fennimar+ encrypted block.'],
    [
      '-----BEGIN FENNIMAR ENCRYPTED-----\n\nab$d\n-----END FENNIMAR ENCRYPTED-----',
      'pw',
      'invalid_format',
      'Corrupted base64 ciphertext.',
    ],
    [
      `-----BEGIN FENNIMAR ENCRYPTED-----\n\n${Buffer.alloc(28).toString('base64')}\n-----END FENNIMAR ENCRYPTED-----`,
      'pw',
      'invalid_format',
      'Encrypted payload is truncated.',
    ],
    [nodeBlock('x', 'pw', 10_000), 'wrong', 'wrong_password', 'Incorrect password or corrupted encrypted block.'],
    [nodeBlock('x', 'pw', 10_000), '', 'empty_password', 'Password cannot be empty.'],
  ])('refuses a bad block or password (%#)', async (block, password, code, message) => {
    expect(await failure(decryptText(block, password))).toEqual({ code, message });
  });

  it('detects a damaged payload by its tag', async () => {
    const block = nodeBlock('hello world', 'pw', 10_000);
    const lines = block.split('\n');
    const flip = lines[3]!.startsWith('A') ? 'B' : 'A';
    lines[3] = flip + lines[3]!.slice(1);
    expect((await failure(decryptText(lines.join('\n'), 'pw'))).code).toBe('wrong_password');
  });

  it('refuses an empty password and a missing Web Crypto', async () => {
    expect(await failure(encryptText('x', ''))).toEqual({
      code: 'empty_password',
      message: 'Password cannot be empty.',
    });
    const saved = Object.getOwnPropertyDescriptor(globalThis, 'crypto')!;
    Object.defineProperty(globalThis, 'crypto', { value: undefined, configurable: true });
    try {
      expect(await failure(encryptText('x', 'pw'))).toEqual({
        code: 'unsupported',
        message: 'Web Crypto API is unavailable in this environment.',
      });
    } finally {
      Object.defineProperty(globalThis, 'crypto', saved);
    }
  });
});
