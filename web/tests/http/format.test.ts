import { describe, expect, it } from 'vitest';
import {
  formatSize,
  formatTime,
  hexDump,
  presentBody,
  prettyText,
  PRETTY_LIMIT,
  statusReason,
} from '../../src/features/http/format';

const bytes = (text: string) => new TextEncoder().encode(text);
const type = (value: string) => [{ name: 'Content-Type', value }];

describe('numbers and reasons', () => {
  it.each([
    [1023, '1023 B'],
    [10_239, '10.0 KB'],
    [10_240, '10 KB'],
    [5_000_000, '4.8 MB'],
    [20_000_000, '19 MB'],
  ])('size %d is %s', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it.each([
    [999.6, '1000 ms'],
    [1000, '1.00 s'],
    [12_345, '12.3 s'],
  ])('time %d is %s', (ms, text) => {
    expect(formatTime(ms)).toBe(text);
  });

  it.each([
    [418, '', "I'm a teapot"],
    [299, '', ''],
    [200, 'Fine', 'Fine'],
  ])('status %d with text "%s" shows "%s"', (status, text, shown) => {
    expect(statusReason(status, text)).toBe(shown);
  });
});

describe('body presentation', () => {
  it.each<[string, ReturnType<typeof type>, Uint8Array, string, boolean]>([
    ['octet-stream that looks like JSON', type('application/octet-stream'), bytes(' {"a":1}'), 'json', false],
    ['octet-stream text', type('application/octet-stream'), bytes('hello'), 'binary', true],
    ['no type, plain text', [], bytes('hello'), 'text', false],
    ['image with an early NUL', type('image/png'), new Uint8Array([0x89, 0x50, 0, 1]), 'binary', true],
    ['html by content', [], bytes('<!DOCTYPE html><p>'), 'html', false],
    ['xml type wins over content', type('application/soap+xml'), bytes('{'), 'xml', false],
  ])('%s', (_, headers, body, kind, binary) => {
    expect(presentBody(body, headers)).toMatchObject({ kind, binary });
  });

  it('decodes by the charset and falls back to UTF-8 for an unknown one', () => {
    expect(presentBody(new Uint8Array([0x63, 0x61, 0x66, 0xe9]), type('text/plain; charset=iso-8859-1')).text).toBe(
      'café',
    );
    expect(presentBody(bytes('café'), type('text/plain; charset=x-nonsense')).text).toBe('café');
  });

  it('pretty-prints JSON and XML, but not past the size limit', () => {
    expect(prettyText('json', '{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(prettyText('json', '{bad')).toBe('{bad');
    expect(prettyText('xml', '<?xml version="1.0"?><r><a>1</a><br><b><!-- c --></b><c/></r>')).toBe(
      '<?xml version="1.0"?>\n<r>\n  <a>1</a>\n  <br>\n  <b>\n    <!-- c -->\n  </b>\n  <c/>\n</r>',
    );
    const big = `[${'1,'.repeat(PRETTY_LIMIT / 2)}1]`;
    expect(prettyText('json', big)).toBe(big);
  });

  it('dumps bytes as offset, padded hex and characters', () => {
    const dump = hexDump(Uint8Array.from({ length: 18 }, (_, i) => 0x41 + i - (i === 17 ? 0x41 : 0)));
    expect(dump.split('\n')).toEqual([
      '00000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP',
      `00000010  51 11${' '.repeat(42)}  Q.`,
    ]);
  });
});
