import { describe, expect, it } from 'vitest';
import { encodingRows } from '../../src/features/devinspector/encodings';
import { parseColorCard, parseJwt, parseTimestamp } from '../../src/features/devinspector/inspect';

const b64url = (value: unknown) =>
  Buffer.from(JSON.stringify(value)).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
const jwt = (payload: unknown, header: unknown = { alg: 'HS256', typ: 'JWT' }) =>
  `${b64url(header)}.${b64url(payload)}.c2lnbmF0dXJl`;

const NOW = 1_700_000_000_000;
const sec = (ms: number) => ms / 1000;

describe('JSON Web Tokens', () => {
  it.each([
    ['exp one second past', { exp: sec(NOW) - 1 }, 'expired'],
    ['exp exactly now', { exp: sec(NOW) }, 'expired'],
    ['exp ahead', { exp: sec(NOW) + 60 }, 'valid'],
    ['nbf ahead, exp past', { nbf: sec(NOW) + 60, exp: sec(NOW) - 60 }, 'notYetValid'],
    ['nbf past, exp ahead', { nbf: sec(NOW) - 60, exp: sec(NOW) + 60 }, 'valid'],
    ['no exp', { sub: 'x' }, 'noExp'],
    ['exp not a number', { exp: '1700000000' }, 'noExp'],
  ])('%s', (_name, payload, status) => {
    expect(parseJwt(jwt(payload), NOW)?.status).toBe(status);
  });

  it('strips "Bearer" in any case, reads alg and times, and keeps the signature as text', () => {
    const result = parseJwt(`  bEaReR   ${jwt({ iat: 1, exp: 2, name: 'Zoë' })}`, NOW)!;
    expect(result.alg).toBe('HS256');
    expect([result.iatMs, result.expMs, result.nbfMs]).toEqual([1000, 2000, undefined]);
    expect(result.payload).toEqual({ iat: 1, exp: 2, name: 'Zoë' });
    expect(result.payloadJson).toBe('{\n  "iat": 1,\n  "exp": 2,\n  "name": "Zoë"\n}');
    expect(result.signature).toBe('c2lnbmF0dXJl');
  });

  it.each([
    ['two parts', `${b64url({ a: 1 })}.${b64url({ b: 2 })}`],
    ['four parts', `${jwt({})}.x`],
    ['empty header', `.${b64url({ b: 2 })}.sig`],
    ['an array payload', `${b64url({ a: 1 })}.${b64url([1])}.sig`],
    ['not JSON', `${b64url({ a: 1 })}.bm90IGpzb24.sig`],
    ['bad Base64 length', `${b64url({ a: 1 })}.a.sig`],
    ['invalid UTF-8', `${b64url({ a: 1 })}.${Buffer.from([0x7b, 0xff, 0x7d]).toString('base64url')}.sig`],
  ])('refuses %s', (_name, token) => {
    expect(parseJwt(token, NOW)).toBeNull();
  });
});

describe('timestamps', () => {
  it.each([
    ['1700000000', 'seconds', 1_700_000_000_000],
    ['1700000000000', 'milliseconds', 1_700_000_000_000],
    ['1700000000000000', 'microseconds', 1_700_000_000_000],
    ['1700000000999999', 'microseconds', 1_700_000_000_999],
    ['-123456789', 'seconds', -123_456_789_000],
    ['2023-11-14', 'iso', Date.UTC(2023, 10, 14)],
    ['2023-11-14T22:13:20Z', 'iso', 1_700_000_000_000],
    ['2023-11-14 23:13:20.5+01:00', 'iso', 1_700_000_000_500],
    ['2023-11-14T23:13+0100', 'iso', 1_699_999_980_000],
  ])('%s is %s', (text, unit, ms) => {
    const result = parseTimestamp(text, 'en-US')!;
    expect([result.unit, result.ms, result.unixMs, result.unixSeconds]).toEqual([unit, ms, ms, Math.floor(ms / 1000)]);
    expect(result.iso).toBe(new Date(ms).toISOString());
  });

  it.each(['12345678', '12345678901234567', '2023-13-01', '2023-02-30', '2023-11-14T25', 'soon'])(
    'does not read %s',
    (text) => {
      expect(parseTimestamp(text)).toBeNull();
    },
  );
});

describe('colours', () => {
  it('grades white against white and black', () => {
    const white = parseColorCard('#fff')!;
    expect([white.hex, white.rgb, white.hsl]).toEqual(['#ffffff', 'rgb(255, 255, 255)', 'hsl(0, 0%, 100%)']);
    expect(white.vsWhite).toEqual({ ratio: 1, grade: 'Fail' });
    expect(white.vsBlack).toEqual({ ratio: 21, grade: 'AAA' });
  });

  it.each([
    // #777 on white is 4.48: not AA.
    ['#777777', { ratio: 4.48, grade: 'Fail' }, { ratio: 4.69, grade: 'AA' }],
    ['#595959', { ratio: 7, grade: 'AAA' }, { ratio: 3, grade: 'Fail' }],
    ['rgb(0, 0, 255)', { ratio: 8.59, grade: 'AAA' }, { ratio: 2.44, grade: 'Fail' }],
  ])('%s', (text, vsWhite, vsBlack) => {
    const card = parseColorCard(text)!;
    expect([card.vsWhite, card.vsBlack]).toEqual([vsWhite, vsBlack]);
  });

  it('writes translucent colours with the alpha to two decimals', () => {
    const card = parseColorCard('#ff000080')!;
    expect([card.hex, card.rgb, card.hsl]).toEqual(['#ff0000', 'rgba(255, 0, 0, 0.5)', 'hsla(0, 100%, 50%, 0.5)']);
    expect(parseColorCard('hsla(120, 100%, 25%, 0.333)')!.rgb).toBe('rgba(0, 128, 0, 0.33)');
  });

  it.each(['#ffff0', '#ggg', 'fff', 'rgb(1, 2)', 'red'])('does not read %s', (text) => {
    expect(parseColorCard(text)).toBeNull();
  });
});

describe('encoding rows', () => {
  const rows = (input: string) => Object.fromEntries(encodingRows(input).map((row) => [row.id, row.value]));
  const ids = (input: string) => encodingRows(input).map((row) => row.id);

  it('lists plain text with only the encoding rows, in order', () => {
    expect(ids('hello')).toEqual(['base64Encode', 'urlEncode', 'hexEncode']);
    expect(rows('hello')).toEqual({ base64Encode: 'aGVsbG8=', urlEncode: 'hello', hexEncode: '68 65 6c 6c 6f' });
    expect(ids('a <b> & "c" é')).toEqual(['base64Encode', 'urlEncode', 'htmlEncode', 'unicodeEncode', 'hexEncode']);
    expect(rows('a <b> & "c" é\'').htmlEncode).toBe('a &lt;b&gt; &amp; &quot;c&quot; é&#39;');
    expect(rows('é😀').unicodeEncode).toBe('\\u00e9\\ud83d\\ude00');
  });

  it.each([
    // Base64 and Base64url; white space ignored; valid UTF-8 only; length mod 4 not 1.
    ['SGVsbG8gV29ybGQ=', 'base64Decode', 'Hello World'],
    ['SGVs bG8g\nV29y bGQ', 'base64Decode', 'Hello World'],
    ['Pz8_Pz8-', 'base64Decode', '?????>'],
    ['abc', 'base64Decode', undefined],
    ['abcde', 'base64Decode', undefined],
    ['/w==', 'base64Decode', undefined],
    ['a+b%20c', 'urlDecode', 'a b c'],
    ['100%', 'urlDecode', undefined],
    ['&lt;p&GT; &#39;x&#39; &#x1F600; &NBSP;', 'htmlDecode', "<p> 'x' 😀 \u00a0"],
    ['&bogus; &#99999999;', 'htmlDecode', undefined],
    ['\\u0041\\u{1F600}', 'unicodeDecode', 'A😀'],
    ['\\u00', 'unicodeDecode', undefined],
    ['0x48:65-6c 6c 6f', 'hexDecode', 'Hello'],
    ['48656c6c6f', 'hexDecode', 'Hello'],
    ['486', 'hexDecode', undefined],
    ['c328', 'hexDecode', undefined],
  ])('%s gives %s', (input, id, value) => {
    expect(rows(input)[id]).toBe(value);
  });

  it('leaves out decodings that give the input back and hex for long inputs', () => {
    expect(ids('plain+')).toContain('urlDecode');
    expect(ids('abcd')).not.toContain('hexDecode');
    expect(ids('x'.repeat(2048))).toContain('hexEncode');
    expect(ids('x'.repeat(2049))).not.toContain('hexEncode');
    expect(ids('\ud800')).not.toContain('urlEncode');
  });
});
