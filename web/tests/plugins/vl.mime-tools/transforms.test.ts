import { describe, expect, it } from 'vitest';
import en from '../../../src/plugins/vl.mime-tools/locales/en.json';
import { base64Decode, base64Encode, base64LineLength } from '../../../src/plugins/vl.mime-tools/base64';
import { htmlDecode, htmlEncode } from '../../../src/plugins/vl.mime-tools/html';
import { NAMED_REFERENCES } from '../../../src/plugins/vl.mime-tools/named-references';
import { qpDecode, qpEncode } from '../../../src/plugins/vl.mime-tools/quoted-printable';
import { urlDecode, urlEncode } from '../../../src/plugins/vl.mime-tools/url';
import {
  CORPUS,
  expectProblem,
  HEAVY_TIMEOUT,
  PLATFORM_BYTES,
  replaceBytesMethod,
  resultOf,
  SLICE_EDGES,
} from '../outcome';

const NOT_UTF8 = 'The decoded bytes are not UTF-8 text (they may be binary data or another encoding).';

/** Well-formed random strings drawn from every UTF-8 length, for comparison with Node's own codecs. */
function generated(count: number): string[] {
  let seed = 2024;
  const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x80000000;
  const ranges = [
    [0x00, 0x7f],
    [0x80, 0x7ff],
    [0x800, 0xd7ff],
    [0xe000, 0xffff],
    [0x10000, 0x10ffff],
  ];
  return Array.from({ length: count }, () => {
    let text = '';
    const length = Math.floor(random() * 40);
    for (let i = 0; i < length; i++) {
      const [lo, hi] = ranges[Math.floor(random() * ranges.length)];
      text += String.fromCodePoint(lo + Math.floor(random() * (hi - lo + 1)));
    }
    return text;
  });
}

const GENERATED = generated(400);

function bytesOf(base64: string): number[] {
  return [...Buffer.from(base64, 'base64')];
}

describe('Base64', () => {
  it('encodes line breaks as the document saves them', () => {
    const crlf = resultOf(base64Encode('one\ntwo', { eol: '\r\n', lineLength: 0 }));
    expect(bytesOf(crlf).slice(3, 5)).toEqual([0x0d, 0x0a]);
    expect(Buffer.from(crlf, 'base64').toString()).toBe('one\r\ntwo');
    const lf = resultOf(base64Encode('one\r\ntwo', { eol: '\n', lineLength: 0 }));
    expect(Buffer.from(lf, 'base64').toString()).toBe('one\ntwo');
  });

  it.each([76, 10, 4, 1])('cuts the result into lines of %i characters', (width) => {
    const text = 'Grüße 😀 '.repeat(40);
    const wrapped = resultOf(base64Encode(text, { eol: '\n', lineLength: width }));
    const lines = wrapped.split('\n');
    expect(lines.slice(0, -1).every((line) => line.length === width)).toBe(true);
    expect(lines.at(-1)!.length).toBeGreaterThan(0);
    expect(lines.at(-1)!.length).toBeLessThanOrEqual(width);
    expect(lines.join('')).toBe(Buffer.from(text).toString('base64'));
  });

  it('writes no line break when the result fits one line', () => {
    const encoded = resultOf(base64Encode('x'.repeat(57), { eol: '\n', lineLength: 76 }));
    expect(encoded).toHaveLength(76);
    expect(encoded).not.toContain('\n');
  });

  it.each([
    [true, 76],
    [40, 40],
    [40.9, 40],
    [false, 0],
    [0, 0],
    [-3, 0],
    ['76', 0],
    [null, 0],
    [Number.NaN, 0],
  ])('the wrap option %j means lines of %i', (wrap, width) => {
    expect(base64LineLength(wrap)).toBe(width);
  });

  it('agrees with Node on generated text, both ways', () => {
    for (const text of GENERATED) {
      const expected = Buffer.from(text).toString('base64');
      expect(resultOf(base64Encode(text, { eol: '\n', lineLength: 0 }))).toBe(expected);
      expect(resultOf(base64Decode(expected))).toBe(text);
      expect(resultOf(base64Decode(Buffer.from(text).toString('base64url')))).toBe(text);
    }
  });

  it.each([
    ['SGk=', 'Hi'],
    ['SGk', 'Hi'],
    ['SGVs\r\nbG8 =\n', 'Hello'],
    [' S G V s b G 8 ', 'Hello'],
    ['\tSGVsbG8\f\v', 'Hello'],
    ['8J-YgA', '😀'],
    ['8J+YgA==', '😀'],
    ['77u/QQ==', '\ufeffA'],
    ['', ''],
    [' \n\t ', ''],
  ])('%j decodes to %j', (base64, text) => {
    expect(resultOf(base64Decode(base64))).toBe(text);
  });

  it('reads text wrapped at any width', () => {
    const text = 'Köln 😀 '.repeat(30);
    const flat = Buffer.from(text).toString('base64');
    for (const width of [1, 3, 4, 7, 64, 76]) {
      const wrapped = flat.replace(new RegExp(`(.{${width}})`, 'g'), '$1\r\n');
      expect(resultOf(base64Decode(wrapped))).toBe(text);
    }
  });

  it.each([
    ['QUJD=', 1, 5, 'The “=” padding of the Base64 text is wrong.'],
    ['QQ=', 1, 3, 'The “=” padding of the Base64 text is wrong.'],
    ['QQ===', 1, 3, 'The “=” padding of the Base64 text is wrong.'],
    ['=', 1, 1, 'The “=” padding of the Base64 text is wrong.'],
    ['QQ==A', 1, 5, 'The Base64 text goes on after its “=” padding.'],
    ['QQ=\n=QQ', 2, 2, 'The Base64 text goes on after its “=” padding.'],
    ['Q', 1, 1, 'The length of the Base64 text is wrong: a character is missing or one too many.'],
    ['QUJDR ', 1, 5, 'The length of the Base64 text is wrong: a character is missing or one too many.'],
    ['QUJDR=', 1, 5, 'The length of the Base64 text is wrong: a character is missing or one too many.'],
    ['QU*J', 1, 3, '“*” is not a Base64 character.'],
    ['QU\u0000J', 1, 3, '“U+0000” is not a Base64 character.'],
    ['QUé', 1, 3, '“é” is not a Base64 character.'],
    ['QU😀', 1, 3, '“😀” is not a Base64 character.'],
    ['QUJD/w==', 1, 5, NOT_UTF8],
    ['QUJD\n/w==', 2, 1, NOT_UTF8],
    ['QUH/', 1, 3, NOT_UTF8],
    ['Q U H /', 1, 5, NOT_UTF8],
  ])('%j fails at line %i, column %i', (base64, line, column, message) => {
    expectProblem(en, base64, base64Decode(base64), { line, column, message });
  });

  describe.each([
    ["the platform's toBase64", PLATFORM_BYTES.toBase64],
    ['no toBase64', undefined],
  ])('encodes as Node does with %s', (_, toBase64) => {
    const setToBase64 = replaceBytesMethod('toBase64');
    const TEXTS = [
      '',
      'a',
      'x\uD83D',
      '\uDE00',
      ...GENERATED.slice(0, 40),
      ...SLICE_EDGES,
      'Grüße, 日本 '.repeat(20_000),
    ];

    it.each([0, 76, 64, 7, 4, 1])(
      'in lines of %i characters (0: one line), for LF, CR LF and CR documents',
      (width) => {
        setToBase64(toBase64);
        for (const eol of ['\n', '\r\n', '\r']) {
          for (const text of TEXTS) {
            const flat = Buffer.from(text.replace(/\r?\n/g, eol), 'utf8').toString('base64');
            const expected = width ? flat.replace(new RegExp(`.{${width}}(?!$)`, 'g'), '$&\n') : flat;
            expect(resultOf(base64Encode(text, { eol, lineLength: width }))).toBe(expected);
          }
        }
      },
      // Megabytes of text a case, and as much again for Node's answer: a loaded machine takes minutes.
      HEAVY_TIMEOUT,
    );
  });

  it.each(CORPUS)('reads back what it wrote: %j', (text) => {
    for (const lineLength of [0, 76]) {
      expect(resultOf(base64Decode(resultOf(base64Encode(text, { eol: '\n', lineLength }))))).toBe(text);
    }
  });
});

describe('URL encoding', () => {
  it.each([
    ['a b/ä', false, 'a%20b%2F%C3%A4'],
    ['AZaz09-._~', false, 'AZaz09-._~'],
    ["!*'();:@&=+$,/?#[]%", false, '%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D%25'],
    ['😀', false, '%F0%9F%98%80'],
    ['\ud83d', false, '%EF%BF%BD'],
    ['a\udc00b', false, 'a%EF%BF%BDb'],
    ['a b/ä', true, 'a%20b/%C3%A4'],
    ['http://host/a%20b c?q=1&r=é#top', true, 'http://host/a%20b%20c?q=1&r=%C3%A9#top'],
    ["!*'();:@&=+$,/?#[]", true, "!*'();:@&=+$,/?#[]"],
    ['100% %2 %zz %4A', true, '100%25%20%252%20%25zz%20%4A'],
    ['%41', false, '%2541'],
  ])('%j (full URL: %s) gives %j', (text, fullUrl, expected) => {
    expect(resultOf(urlEncode(text, { fullUrl }))).toBe(expected);
  });

  it('agrees with encodeURIComponent and decodeURIComponent on generated text', () => {
    const strict = (text: string) =>
      encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
    for (const text of GENERATED) {
      const encoded = resultOf(urlEncode(text, { fullUrl: false }));
      expect(encoded).toBe(strict(text));
      expect(resultOf(urlDecode(encoded, {}))).toBe(text);
      expect(resultOf(urlDecode(encodeURI(text), {}))).toBe(decodeURIComponent(encodeURI(text)));
    }
  });

  it.each([
    ['a%20b%2F%C3%A4', {}, 'a b/ä'],
    ['%f0%9f%98%80', {}, '😀'],
    ['a+b', {}, 'a+b'],
    ['a+b%2B', { plusAsSpace: true }, 'a b+'],
    ['a+b', { plusAsSpace: 'true' }, 'a+b'],
    ['%EF%BB%BFx', {}, '\ufeffx'],
    ['no escapes', {}, 'no escapes'],
  ])('%j with %j decodes to %j', (text, options, expected) => {
    expect(resultOf(urlDecode(text, options))).toBe(expected);
  });

  it.each([
    ['%E4', 1, 1, NOT_UTF8],
    ['a%C3%A4%E4', 1, 8, NOT_UTF8],
    ['ok\n%41%C3%28', 2, 4, NOT_UTF8],
    ['%C3 %A4', 1, 1, NOT_UTF8],
    ['%G1', 1, 1, '“%” must be followed by two hexadecimal digits.'],
    ['ab%4', 1, 3, '“%” must be followed by two hexadecimal digits.'],
    ['%41%', 1, 4, '“%” must be followed by two hexadecimal digits.'],
  ])('%j fails at line %i, column %i', (text, line, column, message) => {
    expectProblem(en, text, urlDecode(text, {}), { line, column, message });
  });

  it('decodes results larger than one output chunk intact', () => {
    const text = 'a é😀\ud800'.repeat(200_000);
    expect(
      resultOf(
        urlDecode(
          text.replace(/[ é😀]/gu, (c) => encodeURIComponent(c)),
          {},
        ),
      ),
    ).toBe(text);
  });

  it.each(CORPUS)('reads back what it wrote: %j', (text) => {
    expect(resultOf(urlDecode(resultOf(urlEncode(text, { fullUrl: false })), {}))).toBe(text);
  });
});

describe('quoted-printable', () => {
  it.each([
    ['ends in a space ', 'ends in a space=20'],
    ['tab\tinside\t', 'tab\tinside=09'],
    ['a=b', 'a=3Db'],
    ['é', '=C3=A9'],
    ['one\r\ntwo\rthree\nfour', 'one\ntwo\nthree\nfour'],
    ['trailing\n', 'trailing\n'],
    ['', ''],
    ['x'.repeat(76), 'x'.repeat(76)],
    ['x'.repeat(77), 'x'.repeat(75) + '=\nxx'],
    ['x'.repeat(73) + 'é', 'x'.repeat(73) + '=\n=C3=A9'],
    ['x'.repeat(70) + '=', 'x'.repeat(70) + '=3D'],
  ])('%j encodes as %j', (text, expected) => {
    expect(resultOf(qpEncode(text))).toBe(expected);
  });

  it('breaks a long line softly, at most 76 characters a line, never inside an escape', () => {
    const encoded = resultOf(qpEncode('é'.repeat(200)));
    const lines = encoded.split('\n');
    expect(lines.length).toBeGreaterThan(1);
    for (const [index, line] of lines.entries()) {
      expect(line.length).toBeLessThanOrEqual(76);
      expect(line).toMatch(/^(?:=[0-9A-F]{2})*=?$/);
      expect(line.endsWith('=') && !line.endsWith('==')).toBe(index < lines.length - 1);
    }
    expect(resultOf(qpDecode(encoded))).toBe('é'.repeat(200));
  });

  it.each([
    ['a=\r\nb', 'ab'],
    ['soft =  \nbreak', 'soft break'],
    ['blanks \t\r\nend', 'blanks\nend'],
    ['=C3=\n=A9', 'é'],
    ['=c3=a9', 'é'],
    ['one\r\ntwo\n', 'one\ntwo\n'],
    ['plain é text', 'plain é text'],
    ['=EF=BB=BFx', '\ufeffx'],
    ['', ''],
  ])('%j decodes to %j', (text, expected) => {
    expect(resultOf(qpDecode(text))).toBe(expected);
  });

  it.each([
    ['a=4', 1, 2, '“=” must be followed by two hexadecimal digits or end the line.'],
    ['a=ZZb', 1, 2, '“=” must be followed by two hexadecimal digits or end the line.'],
    ['ok\n=4 \n', 2, 1, '“=” must be followed by two hexadecimal digits or end the line.'],
    ['=E4', 1, 1, NOT_UTF8],
    ['=C3x=A9', 1, 1, NOT_UTF8],
    ['ok\n=41=C3=\n=28', 2, 4, NOT_UTF8],
    ['=41=\n=41=\n=FF', 3, 1, NOT_UTF8],
  ])('%j fails at line %i, column %i', (text, line, column, message) => {
    expectProblem(en, text, qpDecode(text), { line, column, message });
  });

  it.each(CORPUS)('reads back what it wrote: %j', (text) => {
    expect(resultOf(qpDecode(resultOf(qpEncode(text))))).toBe(text.replace(/\r\n?/g, '\n'));
  });
});

describe('HTML references', () => {
  it('names the HTML 4.01 set plus apos, with lang and rang as the current standard has them', () => {
    const codes = Object.values(NAMED_REFERENCES);
    expect(codes).toHaveLength(253);
    expect(new Set(codes).size).toBe(253);
    expect(NAMED_REFERENCES.lang).toBe(0x27e8);
    expect(NAMED_REFERENCES.rang).toBe(0x27e9);
    expect(NAMED_REFERENCES.apos).toBe(0x27);
  });

  it.each([
    [`<a href="x">&'`, false, '&lt;a href=&quot;x&quot;&gt;&amp;&#39;'],
    ['é € 😀', false, 'é € 😀'],
    ['é', true, '&eacute;'],
    ['😀', true, '&#128512;'],
    ['€ ‹ \u27e8 \u2329', true, '&euro; &lsaquo; &lang; &#9001;'],
    ['~\u007f\u00a0', true, '~&#127;&nbsp;'],
    [`"'`, true, '&quot;&#39;'],
    ['\ud83d', true, '&#55357;'],
  ])('%j (non-ASCII too: %s) encodes as %j', (text, nonAscii, expected) => {
    expect(resultOf(htmlEncode(text, { nonAscii }))).toBe(expected);
  });

  it.each([
    ['&eacute;', 'é'],
    ['&#233;', 'é'],
    ['&#xE9;', 'é'],
    ['&#Xe9;', 'é'],
    ['&Eacute;', 'É'],
    ['&EACUTE;', '&EACUTE;'],
    ['&unknown;', '&unknown;'],
    ['&#128;', '€'],
    ['&#x9F;', 'Ÿ'],
    ['&#129;', '\u0081'],
    ['&#157;', '\u009d'],
    ['&#0;', '\ufffd'],
    ['&#xD800;', '\ufffd'],
    ['&#x110000;', '\ufffd'],
    ['&#99999999;', '\ufffd'],
    ['&#123456789;', '&#123456789;'],
    ['&#x10FFFFF;', '\ufffd'],
    ['&#x0010FFFF;', '&#x0010FFFF;'],
    ['&#x1F600;', '😀'],
    ['&lang;&rang;', '\u27e8\u27e9'],
    ['&apos;&amp;lt;', "'&lt;"],
    ['& amp; &amp &#; &#x;', '& amp; &amp &#; &#x;'],
    ['&a;', '&a;'],
  ])('%j decodes to %j', (text, expected) => {
    expect(resultOf(htmlDecode(text))).toBe(expected);
  });

  it.each(CORPUS)('reads back what it wrote: %j', (text) => {
    for (const nonAscii of [false, true]) {
      expect(resultOf(htmlDecode(resultOf(htmlEncode(text, { nonAscii }))))).toBe(text);
    }
  });
});
