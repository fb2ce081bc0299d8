import { describe, expect, it, vi } from 'vitest';
import en from '../../../src/plugins/vl.converter/locales/en.json';
import { codePointsToText, textToCodePoints } from '../../../src/plugins/vl.converter/code-points';
import { asciiToHex, hexToAscii, type AsciiToHexOptions } from '../../../src/plugins/vl.converter/hex';
import { convertNumbers, NUMBER_PAIRS, type BaseId } from '../../../src/plugins/vl.converter/numbers';
import {
  CORPUS,
  expectProblem,
  HEAVY_TIMEOUT,
  PLATFORM_BYTES,
  replaceBytesMethod,
  resultOf,
  SLICE_EDGES,
} from '../outcome';

const LF = { eol: '\n' };

describe('ASCII → HEX', () => {
  it.each<[string, Partial<AsciiToHexOptions>, string]>([
    ['Hi', { separator: 'space' }, '48 69'],
    ['Hi', { bytesPerLine: 1 }, '48\n69'],
    ['Hi', { separator: 'space', bytesPerLine: 1 }, '48\n69'],
    ['Hi', {}, '4869'],
    ['Hi', { separator: 'none' }, '4869'],
    ['Hi', { separator: 'comma' }, '48, 69'],
    ['Hi', { separator: 'colon' }, '48:69'],
    ['Hi', { separator: 'dash' }, '48-69'],
    ['Hi', { separator: ' | ' }, '48 | 69'],
    ['Hi', { separator: 7 }, '4869'],
    ['abcde', { separator: 'space', bytesPerLine: 2 }, '61 62\n63 64\n65'],
    ['abcd', { bytesPerLine: 2 }, '6162\n6364'],
    ['abcd', { bytesPerLine: 2.9 }, '6162\n6364'],
    ['abcd', { bytesPerLine: '2' }, '61626364'],
    ['abcd', { bytesPerLine: -1 }, '61626364'],
    ['é€😀', {}, 'C3A9E282ACF09F9880'],
    // A lone surrogate is written as U+FFFD, as the text's UTF-8 encoding has it.
    ['\uD83D', {}, 'EFBFBD'],
    ['a\uDE00b', {}, '61EFBFBD62'],
    ['\uDE00\uD83D', {}, 'EFBFBDEFBFBD'],
    ['\u07FF\u0800\uFFFF', {}, 'DFBFE0A080EFBFBF'],
    ['é', { uppercase: false }, 'c3a9'],
    ['é', { uppercase: 'no' }, 'C3A9'],
    ['a\nb', { eol: '\r\n' }, '610D0A62'],
    ['a\r\nb', { eol: '\n' }, '610A62'],
    ['', { separator: 'space', bytesPerLine: 4 }, ''],
  ])('%j with %j gives %j', (text, options, expected) => {
    expect(resultOf(asciiToHex(text, { ...LF, ...options }))).toBe(expected);
  });
});

describe('large texts', () => {
  it('writes results larger than one output chunk intact', () => {
    const text = 'aé😀'.repeat(150_000);
    const bytes = [...Buffer.from(text)].map((b) => b.toString(16).toUpperCase().padStart(2, '0'));
    const hex = resultOf(asciiToHex(text, { eol: '\n', separator: '·' }));
    expect(hex).toBe(bytes.join('·'));
    expect(resultOf(hexToAscii(hex.replaceAll('·', '')))).toBe(text);
  });
});

describe.each([
  ["the platform's toHex", PLATFORM_BYTES.toHex],
  ['no toHex', undefined],
])('ASCII → HEX writes what Node reads with %s', (_, toHex) => {
  const setToHex = replaceBytesMethod('toHex');
  const TEXTS = ['', 'a', 'x\uD83D', '\uDE00', ...CORPUS, ...SLICE_EDGES];

  /** Node's bytes of the text as the options ask: digit pairs, separators within a line, LF between lines. */
  function expected(text: string, eol: string, separator: string, perLine: number, upper: boolean): string {
    const hex = Buffer.from(text.replace(/\r?\n/g, eol), 'utf8').toString('hex');
    const pairs = (upper ? hex.toUpperCase() : hex).match(/../g) ?? [];
    const lines: string[] = [];
    for (let i = 0; i < pairs.length; i += perLine || pairs.length)
      lines.push(pairs.slice(i, i + (perLine || pairs.length)).join(separator));
    return lines.join('\n');
  }

  it.each<[string, string, number, boolean]>([
    ['none', '', 0, false],
    ['none', '', 30, false],
    ['none', '', 16, true],
    ['none', '', 1, true],
    ['space', ' ', 0, true],
    ['comma', ', ', 7, false],
    ['·', '·', 3, true],
  ])(
    'separator %s (%j), %i bytes a line (0: one line), upper case %s',
    (name, separator, perLine, uppercase) => {
      setToHex(toHex);
      for (const eol of ['\n', '\r\n']) {
        for (const text of TEXTS) {
          const options = { eol, separator: name, bytesPerLine: perLine, uppercase };
          expect(resultOf(asciiToHex(text, options))).toBe(expected(text, eol, separator, perLine, uppercase));
        }
      }
    },
    HEAVY_TIMEOUT,
  );
});

describe('HEX → ASCII', () => {
  it.each(['48 69', '0x48,0x69', '\\x48\\x69', '48:69', '4869', '0X48 | 0x69', ' 48-69;\t\r\n', '\\X48\\x69'])(
    '%j reads as Hi',
    (hex) => {
      expect(resultOf(hexToAscii(hex))).toBe('Hi');
    },
  );

  it.each([
    ['EFBBBF41', '\ufeffA'],
    ['c3 a9', 'é'],
    ['F0 9F 98 80', '😀'],
    ['', ''],
    [' \n ', ''],
  ])('%j decodes to %j', (hex, text) => {
    expect(resultOf(hexToAscii(hex))).toBe(text);
  });

  it.each([
    ['486', 1, 1, 'Hexadecimal bytes are written with two digits each: a digit is missing here.'],
    ['48 123', 1, 4, 'Hexadecimal bytes are written with two digits each: a digit is missing here.'],
    ['48 6G', 1, 5, '“G” is not a hexadecimal digit.'],
    ['48 G6', 1, 4, '“G” is not a hexadecimal digit.'],
    ['0x', 1, 1, '“x” is not a hexadecimal digit.'],
    ['0xZZ', 1, 1, '“Z” is not a hexadecimal digit.'],
    ['48 \\q1', 1, 4, '“\\” is not a hexadecimal digit.'],
    ['48\u0001', 1, 3, '“U+0001” is not a hexadecimal digit.'],
    ['C3 28', 1, 1, 'These bytes are not UTF-8 text.'],
    ['41 42\nC3 28', 2, 1, 'These bytes are not UTF-8 text.'],
    ['\\x41\\xC3\\x28', 1, 7, 'These bytes are not UTF-8 text.'],
    ['41C328', 1, 3, 'These bytes are not UTF-8 text.'],
    ['ED A0 80', 1, 1, 'These bytes are not UTF-8 text.'],
    ['41 C0 80', 1, 4, 'These bytes are not UTF-8 text.'],
    ['41 F4 90 80 80', 1, 4, 'These bytes are not UTF-8 text.'],
    ['41 E2 82', 1, 4, 'These bytes are not UTF-8 text.'],
  ])('%j fails at line %i, column %i', (hex, line, column, message) => {
    expectProblem(en, hex, hexToAscii(hex), { line, column, message });
  });

  // Plain pairs and separators are read in one pass; anything else sends the whole text to the full reader,
  // which must give the same bytes, or the same problem at the same place, however late it stands.
  const run = '48 69\n'.repeat(2000);
  const his = 'Hi'.repeat(2000);
  // Decoded in slices of 65,536 bytes: one "é" has its two bytes in two slices.
  const wide = '41' + 'C3A9'.repeat(40_000);
  it.each([
    [wide, 'A' + 'é'.repeat(40_000)],
    [run + '0x41', his + 'A'],
    [run + '\\x41\\x42', his + 'AB'],
    [run + 'C3A9', his + 'é'],
    ['0x41 ' + run, 'A' + his],
  ])('reads what follows plain pairs alike: %#', (hex, text) => {
    expect(resultOf(hexToAscii(hex))).toBe(text);
  });

  it.each([
    [run + '486', 2001, 1, 'Hexadecimal bytes are written with two digits each: a digit is missing here.'],
    [run + '48 6G', 2001, 5, '“G” is not a hexadecimal digit.'],
    [run + '41\u00e9', 2001, 3, '“é” is not a hexadecimal digit.'],
    [run + '0x41 C3 28', 2001, 6, 'These bytes are not UTF-8 text.'],
    [run + '41 C3 28', 2001, 4, 'These bytes are not UTF-8 text.'],
    ['0x41 ' + run + 'C0', 2001, 1, 'These bytes are not UTF-8 text.'],
    [wide + ' C0', 1, wide.length + 2, 'These bytes are not UTF-8 text.'],
    [wide.slice(0, -2), 1, wide.length - 3, 'These bytes are not UTF-8 text.'],
  ])('fails after plain pairs at the same place: %#', (hex, line, column, message) => {
    expectProblem(en, hex, hexToAscii(hex), { line, column, message });
  });

  it.each(CORPUS)('reads back what ASCII → HEX wrote: %j', (text) => {
    for (const separator of ['none', 'space', 'comma', 'colon', 'dash']) {
      const hex = resultOf(asciiToHex(text, { eol: '\n', separator, bytesPerLine: 7, uppercase: false }));
      expect(resultOf(hexToAscii(hex))).toBe(text);
    }
  });
});

describe.each([
  ["the platform's setFromHex", PLATFORM_BYTES.setFromHex],
  ['no setFromHex', undefined],
])('HEX → ASCII of digit lines with %s', (_, setFromHex) => {
  const setMethod = replaceBytesMethod('setFromHex');
  const ODD = 'Hexadecimal bytes are written with two digits each: a digit is missing here.';
  const NOT_UTF8 = 'These bytes are not UTF-8 text.';

  /** The text's UTF-8 bytes as digits, `width` bytes a line (0: one line), each line ended by `eol`. */
  function digitLines(text: string, width: number, eol: string, upper: boolean, blank: boolean, last: boolean) {
    const hex = Buffer.from(text).toString('hex');
    const digits = upper ? hex.toUpperCase() : hex;
    const lines: string[] = [];
    for (let at = 0; at < digits.length; at += 2 * width || digits.length)
      lines.push(digits.slice(at, at + (2 * width || digits.length)));
    const between = blank ? eol + eol : eol;
    return (blank ? eol : '') + lines.join(between) + (last ? between : '');
  }

  it.each<[number, boolean, boolean, boolean]>([
    [30, false, false, true],
    [30, true, true, false],
    [7, true, false, false],
    [1, false, true, true],
    [0, true, false, true],
    [0, false, false, false],
  ])(
    'lines of %i bytes (0: one line), upper case %s, blank lines %s, a break after the last %s',
    (width, ...rest) => {
      setMethod(setFromHex);
      const texts = ['', 'a', '😀', ...CORPUS, ...SLICE_EDGES];
      for (const eol of ['\n', '\r\n', '\r']) {
        for (const text of texts) {
          const hex = digitLines(text, width, eol, ...rest);
          // Lone surrogates have the bytes of U+FFFD.
          expect(resultOf(hexToAscii(hex))).toBe(Buffer.from(text).toString());
        }
      }
    },
    HEAVY_TIMEOUT,
  );

  // 2,184 lines of 30 bytes fill a slice of 65,536 bytes as far as whole lines go.
  const full = ('41'.repeat(30) + '\n').repeat(2183);
  const oneSlice = '41'.repeat(65_535);
  it.each([
    // A character cut by a line break, by a slice's last byte, or both.
    ['c3\nA9', 'é'],
    [oneSlice + 'F09F9880', 'A'.repeat(65_535) + '😀'],
    [full + '41'.repeat(28) + 'F09F\r\n9880' + '41'.repeat(28), 'A'.repeat(65_518) + '😀' + 'A'.repeat(28)],
    ['EFBBBF41\n', '\ufeffA'],
    // Any other separator or a prefix is read by the full reader.
    ['41\n42 43', 'ABC'],
    ['41\r\n0x42', 'AB'],
    ['41\t42\n', 'AB'],
    [full + '\\x41', 'A'.repeat(65_490) + 'A'],
  ])('reads %#', (hex, text) => {
    setMethod(setFromHex);
    expect(resultOf(hexToAscii(hex))).toBe(text);
  });

  it.each([
    // Odd lines whose digits would make whole bytes without the break between them.
    ['C3A\n9', 1, 1, ODD],
    ['4142\r\n414\r\n243', 2, 1, ODD],
    [full + '414', 2184, 1, ODD],
    [full + '4G', 2184, 2, '“G” is not a hexadecimal digit.'],
    [full + '41😀', 2184, 3, '“😀” is not a hexadecimal digit.'],
    ['41\nC328\n', 2, 1, NOT_UTF8],
    // The last byte of a slice starts a character the next slice does not finish.
    [full + '41'.repeat(29) + 'E2\n28' + '41'.repeat(29), 2184, 59, NOT_UTF8],
    [oneSlice + 'C3\n28', 1, 131_071, NOT_UTF8],
    // A character the text ends inside.
    [full + 'F09F98', 2184, 1, NOT_UTF8],
  ])('refuses case %#', (hex, line, column, message) => {
    setMethod(setFromHex);
    expectProblem(en, hex, hexToAscii(hex), { line, column, message });
  });
});

describe('HEX → ASCII with the platform reader', () => {
  const setMethod = replaceBytesMethod('setFromHex');

  it('reads plain lines through it, in few calls', () => {
    const reader = vi.fn(PLATFORM_BYTES.setFromHex as (text: string) => unknown);
    setMethod(reader);
    const hex = ('41'.repeat(30) + '\n').repeat(10_000);
    expect(resultOf(hexToAscii(hex))).toBe('A'.repeat(300_000));
    expect(reader.mock.calls.length).toBeGreaterThan(0);
    expect(reader.mock.calls.length).toBeLessThan(10);
  });
});

function convert(text: string, from: BaseId, to: BaseId, extra: { uppercase?: unknown; prefix?: unknown } = {}) {
  return convertNumbers(text, { from, to, fromName: en.baseName[from], ...extra });
}

describe('number conversions', () => {
  it.each<[string, BaseId, BaseId, string]>([
    ['255, 16; 1_000', 'dec', 'hex', 'FF, 10; 3E8'],
    ['FFh 0xff -0x10', 'hex', 'dec', '255 255 -16'],
    ['  7\t+8\n-0 ', 'dec', 'hex', '  7\t8\n0 '],
    ['1, 2 ,3', 'dec', 'bin', '1, 10 ,11'],
    ['1,2,3', 'dec', 'bin', ''],
    [',5,', 'dec', 'hex', ',5,'],
    ['1,,2;;3', 'dec', 'oct', '1,,2;;3'],
    ['10,\n12', 'dec', 'hex', 'A,\nC'],
    ['0b1010_1010 0B1', 'bin', 'hex', 'AA 1'],
    ['0o17 -17', 'oct', 'dec', '15 -15'],
    ['0b1 b1h', 'hex', 'bin', '10110001 10110001'],
    ['ff', 'hex', 'oct', '377'],
    ['377', 'oct', 'hex', 'FF'],
    ['377', 'oct', 'bin', '11111111'],
    ['11111111', 'bin', 'oct', '377'],
    ['1A', 'hex', 'dec', '26'],
  ])('%j from %s to %s gives %j', (text, from, to, expected) => {
    if (expected === '') expect(convert(text, from, to).ok).toBe(false);
    else expect(resultOf(convert(text, from, to))).toBe(expected);
  });

  it.each<[string, BaseId, BaseId, { uppercase?: unknown; prefix?: unknown }, string]>([
    ['255', 'dec', 'hex', { prefix: true }, '0xFF'],
    ['255', 'dec', 'hex', { prefix: true, uppercase: false }, '0xff'],
    ['255', 'dec', 'hex', { prefix: 'yes' }, 'FF'],
    ['-255', 'dec', 'oct', { prefix: true }, '-0o377'],
    ['255', 'dec', 'bin', { prefix: true }, '0b11111111'],
    ['FF', 'hex', 'dec', { prefix: true }, '255'],
  ])('%j from %s to %s with %j gives %j', (text, from, to, extra, expected) => {
    expect(resultOf(convert(text, from, to, extra))).toBe(expected);
  });

  it('converts numbers of any size exactly', () => {
    const hex = '9F3A' + 'C0FFEE1234567890ABCDEF0123456789AB'.padEnd(36, '7');
    expect(hex).toHaveLength(40);
    const decimal = BigInt('0x' + hex).toString();
    expect(resultOf(convert(hex, 'hex', 'dec'))).toBe(decimal);
    expect(resultOf(convert(decimal, 'dec', 'hex'))).toBe(hex);
    const huge = '7'.repeat(500);
    expect(resultOf(convert(resultOf(convert(huge, 'dec', 'bin')), 'bin', 'dec'))).toBe(huge);
  });

  it('every pair of the quick pick round-trips', () => {
    expect(NUMBER_PAIRS.map(([from, to]) => `${from}→${to}`).join(' ')).toBe(
      'dec→hex hex→dec dec→bin bin→dec dec→oct oct→dec hex→bin bin→hex hex→oct oct→hex oct→bin bin→oct',
    );
    for (const [from, to] of NUMBER_PAIRS) {
      const source = resultOf(convert('123456789012345678901234567890 -42 0', 'dec', from));
      const there = resultOf(convert(source, from, to));
      expect(resultOf(convert(there, to, from))).toBe(source);
    }
  });

  it.each<[string, BaseId, number, string]>([
    [
      '1,000',
      'dec',
      1,
      '“1,000” is not a decimal number: write numbers without thousands separators or decimal commas, and put a space after the commas between numbers (1, 2, 3).',
    ],
    [
      '5 3,14',
      'dec',
      3,
      '“3,14” is not a decimal number: write numbers without thousands separators or decimal commas, and put a space after the commas between numbers (1, 2, 3).',
    ],
    ['10 zz', 'dec', 4, '“zz” is not a valid decimal number.'],
    ['12a', 'dec', 1, '“12a” is not a valid decimal number.'],
    ['1__0', 'dec', 1, '“1__0” is not a valid decimal number.'],
    ['_1', 'dec', 1, '“_1” is not a valid decimal number.'],
    ['1_', 'dec', 1, '“1_” is not a valid decimal number.'],
    ['0x', 'hex', 1, '“0x” is not a valid hexadecimal number.'],
    ['h', 'hex', 1, '“h” is not a valid hexadecimal number.'],
    ['0xFFh', 'hex', 1, '“0xFFh” is not a valid hexadecimal number.'],
    ['-', 'dec', 1, '“-” is not a valid decimal number.'],
    ['0b102', 'bin', 1, '“0b102” is not a valid binary number.'],
    ['0o8', 'oct', 1, '“0o8” is not a valid octal number.'],
    ['0x10', 'dec', 1, '“0x10” is not a valid decimal number.'],
    ['1'.repeat(39) + 'xyz', 'dec', 1, `“${'1'.repeat(39)}x…” is not a valid decimal number.`],
  ])('%j in %s fails at column %i', (text, from, column, message) => {
    expectProblem(en, text, convert(text, from, 'hex'), { line: 1, column, message });
  });

  it.each(['', '   ', ' \n\t ', ', ;'])('%j has no number', (text) => {
    expectProblem(en, text, convert(text, 'dec', 'hex'), {
      line: 1,
      column: 1,
      message: 'There is no number to convert here.',
    });
  });
});

describe('code points', () => {
  it.each([
    ['A', 'U+0041'],
    ['😀', 'U+1F600'],
    ['é\u{10ffff}', 'U+00E9 U+10FFFF'],
    ['a\nb', 'U+0061 U+000A U+0062'],
    ['', ''],
  ])('%j gives %j', (text, codes) => {
    expect(resultOf(textToCodePoints(text, LF))).toBe(codes);
  });

  it('writes line breaks as the document does', () => {
    expect(resultOf(textToCodePoints('a\nb', { eol: '\r\n' }))).toBe('U+0061 U+000D U+000A U+0062');
  });

  it.each([
    ['U+1F600', '😀'],
    ['u+1f600', '😀'],
    ['\\uD83D\\uDE00', '😀'],
    ['\\uD83DU+DE00', '😀'],
    ['\\u{1F600}', '😀'],
    ['\\u{41}\\u00e9U+41', 'AéA'],
    ['U+0041,U+0042;U+0043 \n\tU+0044', 'ABCD'],
    ['U+41U+42', 'AB'],
    ['U+FEFF', '\ufeff'],
    ['U+10FFFF', '\u{10ffff}'],
    [' ', ''],
  ])('%j reads as %j', (codes, text) => {
    expect(resultOf(codePointsToText(codes))).toBe(text);
  });

  it.each([
    ['\\uD83D', 1, '\\uD83D is not a Unicode character.'],
    ['U+D83D U+DE00', 1, 'U+D83D is not a Unicode character.'],
    ['U+41 U+D83D,U+0041', 6, 'U+D83D is not a Unicode character.'],
    ['\\uD83Dx', 1, '\\uD83D is not a Unicode character.'],
    ['U+DE00', 1, 'U+DE00 is not a Unicode character.'],
    ['U+110000', 1, 'U+110000 is not a Unicode character.'],
    ['\\u{110000}', 1, '\\u{110000} is not a Unicode character.'],
    ['U+41 xyz', 6, '“xyz” is not a code point (write U+00E9, \\u00E9 or \\u{1F600}).'],
    ['\\u12', 1, '“\\u12” is not a code point (write U+00E9, \\u00E9 or \\u{1F600}).'],
    ['U+', 1, '“U+” is not a code point (write U+00E9, \\u00E9 or \\u{1F600}).'],
    ['\\u{1F600', 1, '“\\u{1F600” is not a code point (write U+00E9, \\u00E9 or \\u{1F600}).'],
    ['abcdefghijklmnop', 1, '“abcdefghijkl” is not a code point (write U+00E9, \\u00E9 or \\u{1F600}).'],
  ])('%j fails at column %i', (codes, column, message) => {
    expectProblem(en, codes, codePointsToText(codes), { line: 1, column, message });
  });

  it.each(CORPUS)('reads back what it wrote: %j', (text) => {
    expect(resultOf(codePointsToText(resultOf(textToCodePoints(text, LF))))).toBe(text);
  });
});
