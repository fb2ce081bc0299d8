import { describe, expect, it } from 'vitest';
import {
  ALPHANUMERIC,
  CROCKFORD,
  PASSWORD_CHARS,
  secureToken,
  ulid,
  uuidV4,
  uuidV7,
  type RandomBytes,
} from '../../src/features/devinspector/generate';

const NOW = 1_734_230_000_123;
const bytesOf = (uuid: string) =>
  uuid
    .replace(/-/g, '')
    .match(/../g)!
    .map((pair) => parseInt(pair, 16));
/** Hands out the given bytes in turn, then repeats them. */
const fixed = (values: number[]): RandomBytes => {
  let at = 0;
  return (count) => Uint8Array.from({ length: count }, () => values[at++ % values.length]!);
};

describe('identifiers', () => {
  it('writes UUID v7 with the time in its first six bytes, version 7 and variant 10', () => {
    for (let i = 0; i < 20; i++) {
      const uuid = uuidV7(NOW);
      expect(uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      const bytes = bytesOf(uuid);
      expect(bytes.slice(0, 6).reduce((time, byte) => time * 256 + byte, 0)).toBe(NOW);
      expect(bytes[6]! >> 4).toBe(7);
      expect(bytes[8]! >> 6).toBe(0b10);
    }
    expect(uuidV7(NOW, fixed([0xff]))).toBe('0193c829-c1fb-7fff-bfff-ffffffffffff');
  });

  it('writes UUID v4 with version 4 and variant 10', () => {
    expect(uuidV4(fixed([0xff]))).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(uuidV4(fixed([0]))).toBe('00000000-0000-4000-8000-000000000000');
    expect(new Set(Array.from({ length: 50 }, () => uuidV4())).size).toBe(50);
  });

  it('writes a ULID as ten time characters and sixteen random ones in Crockford Base32', () => {
    const id = ulid(NOW, fixed([0x20, 0x3f, 0x05]));
    expect(id).toHaveLength(26);
    let time = 0;
    for (const ch of id.slice(0, 10)) time = time * 32 + CROCKFORD.indexOf(ch);
    expect(time).toBe(NOW);
    expect(id.slice(10)).toBe('0Z50Z50Z50Z50Z50');
    expect(ulid(NOW)).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
  });
});

describe('secure tokens', () => {
  it('uses only the 81 password characters', () => {
    expect(PASSWORD_CHARS).toHaveLength(81);
    for (let i = 0; i < 50; i++) {
      const token = secureToken('password', 16);
      expect(token).toHaveLength(16);
      for (const ch of token) expect(PASSWORD_CHARS).toContain(ch);
    }
  });

  it.each([
    ['hex', 32, /^[0-9a-f]{32}$/],
    ['hex', 7, /^[0-9a-f]{8}$/],
    ['base64url', 17, /^[A-Za-z0-9_-]{17}$/],
    ['alphanumeric', 300, /^[A-Za-z0-9]{256}$/],
    ['password', 48, /^[A-Za-z0-9!@#$%^&*()\-_=+[\]{}?]{48}$/],
  ] as const)('%s of %i (clamped to 8-256)', (format, length, shape) => {
    expect(secureToken(format, length)).toMatch(shape);
  });

  it('throws away bytes at or above the largest multiple of the alphabet size', () => {
    // 62 letters and digits: 248 and above are refused; 61 and 123 are kept as the last character.
    expect(secureToken('alphanumeric', 8, fixed([248, 255, 61, 123, 0]))).toBe('99A99A99');
    expect(ALPHANUMERIC[61]).toBe('9');
    // 81 characters: 243 and above are refused.
    expect(secureToken('password', 8, fixed([243, 80]))).toBe('????????');
  });
});
