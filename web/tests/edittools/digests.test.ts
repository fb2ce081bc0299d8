import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { ALGORITHMS, expectedDigest, lineDigests, textDigest, verify } from '../../src/features/edittools/digests';

const TOOLS = { md5: 'md5sum', sha1: 'sha1sum', sha256: 'sha256sum', sha512: 'sha512sum' } as const;
const reference = (algorithm: keyof typeof TOOLS, text: string) =>
  execFileSync(TOOLS[algorithm], [], { input: Buffer.from(text, 'utf8') })
    .toString()
    .split(' ')[0]!;

function generatedTexts(): string[] {
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const alphabet = ['a', 'Z', '0', ' ', '\n', '\r\n', 'é', '€', '😀', '\t', 'ß'];
  // Lengths around the 64- and 128-byte block edges, and a large one.
  const lengths = [0, 1, 55, 56, 63, 64, 111, 112, 119, 128, 1000, 200_000];
  return lengths.map((n) => Array.from({ length: n }, () => alphabet[Math.floor(random() * alphabet.length)]).join(''));
}

describe('digests', () => {
  it.each(ALGORITHMS.map((a) => [a.label, a.id] as const))(
    '%s of generated texts equals the system tool',
    async (_label, algorithm) => {
      for (const text of generatedTexts()) {
        expect(await textDigest(algorithm, text), `${text.length} characters`).toBe(reference(algorithm, text));
      }
    },
  );

  it('digests each line on its own, an empty line giving an empty output line', async () => {
    const out = await lineDigests('md5', 'a\r\n\rb\n');
    expect(out).toBe([reference('md5', 'a'), '', reference('md5', 'b')].join('\n'));
  });

  it.each([
    [`${'AB'.repeat(16)}  file.txt`, 'ab'.repeat(16)],
    ['short abc 0123456789abcdef0 and 0123456789abcdef', '0123456789abcdef0'],
    [' a b c ', 'abc'],
  ])('reads the expected digest of %j', (field, expected) => expect(expectedDigest(field)).toBe(expected));

  it('verifies against any computed digest', async () => {
    const digest = await textDigest('sha256', 'hello');
    expect(verify(`${digest.toUpperCase()}  hello.txt`, [digest])).toBe('match');
    expect(verify('0'.repeat(64), [digest])).toBe('mismatch');
    expect(verify('', [digest])).toBeNull();
    expect(verify(digest, [''])).toBeNull();
  });
});
