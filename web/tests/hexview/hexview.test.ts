import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { BackendError } from '../../src/backend/errors';
import { findBytes, formatDump, formatSize, parseOffset, parsePattern } from '../../src/features/hexview/bytes';
import { formatFloat, inspect, MISSING } from '../../src/features/hexview/inspector';
import { detectSignature, SIGNATURE_NAMES } from '../../src/features/hexview/signatures';
import english from '../../src/features/hexview/locales/view/en.json';
import { mapStore } from '../support/map-store';

const bytes = (...b: number[]) => Uint8Array.from(b);
const ascii = (text: string) => new TextEncoder().encode(text);
const padded = (head: Uint8Array, size: number) => {
  const out = new Uint8Array(size);
  out.set(head);
  return out;
};

describe('offset field', () => {
  it.each([
    ['0x1F', 31],
    ['1Fh', 31],
    ['1fH', 31],
    ['31', 31],
    ['  0xff  ', 255],
    ['0', 0],
    ['9007199254740991', Number.MAX_SAFE_INTEGER],
    ['-5', null],
    ['0x', null],
    ['h', null],
    ['1F', null],
    ['+3', null],
    ['3.5', null],
    ['', null],
    ['9007199254740993', null],
    ['0x20000000000000', null],
  ])('%j gives %j', (text, want) => {
    expect(parseOffset(text)).toBe(want);
  });
});

describe('byte patterns', () => {
  it.each([
    ['hex', 'de ad,BE:ef', [0xde, 0xad, 0xbe, 0xef]],
    ['hex', '0xDE0xAD; 0Xbe\tef', [0xde, 0xad, 0xbe, 0xef]],
    ['hex', '00', [0]],
    ['hex', 'abc', null],
    ['hex', 'zz', null],
    ['hex', '  ', null],
    ['hex', 'ab'.repeat(256), new Array(256).fill(0xab)],
    ['hex', 'ab'.repeat(257), null],
    ['ascii', 'Hé', [0x48, 0xc3, 0xa9]],
    ['ascii', '', null],
  ] as const)('%s %j', (mode, text, want) => {
    const got = parsePattern(mode, text);
    expect(got === null ? null : Array.from(got)).toEqual(want);
  });

  it('finds the first occurrence at or after the start', () => {
    const hay = ascii('abcabcab');
    const cases: Array<[string, number, number | null]> = [
      ['abc', 0, 0],
      ['abc', 1, 3],
      ['abc', 4, null],
      ['ab', 6, 6],
      ['b', 8, null],
      ['', 0, null],
    ];
    for (const [needle, start, want] of cases)
      expect(findBytes(hay, ascii(needle), start), `${needle}@${start}`).toBe(want);
  });
});

describe('signatures', () => {
  it('has 39 formats in order, names unique', () => {
    expect(SIGNATURE_NAMES).toHaveLength(39);
    expect(new Set(SIGNATURE_NAMES).size).toBe(39);
    expect(SIGNATURE_NAMES[0]).toBe('PNG Image');
    expect(SIGNATURE_NAMES.at(-1)).toBe('UTF-16 LE');
  });

  it.each([
    [bytes(0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 2), 'Mach-O Universal Binary', 'executable'],
    [bytes(0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 0x34), 'Java Class Bytecode', 'executable'],
    [bytes(0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 0), 'Java Class Bytecode', 'executable'],
    [bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a), 'PNG Image', 'image'],
    [ascii('RIFF\0\0\0\0WEBPVP8 '), 'WebP Image', 'image'],
    [ascii('RIFF\0\0\0\0WAVEfmt '), 'WAV Audio', 'media'],
    [ascii('BM'), null, null],
    [padded(ascii('BM'), 14), 'BMP Image', 'image'],
    [ascii('MZ'), null, null],
    [padded(ascii('MZ'), 64), 'Windows PE / EXE / DLL', 'executable'],
    [ascii('SQLite format 3\0'), 'SQLite 3 Database', 'database'],
    [ascii('SQLite format 3!'), null, null],
    [padded(ascii('\0\0\0\0\0\0\0\0DUCK'), 16), 'DuckDB Database', 'database'],
    [
      (() => {
        const b = new Uint8Array(300);
        b.set(ascii('ustar'), 257);
        return b;
      })(),
      'POSIX TAR Archive',
      'archive',
    ],
    [ascii('\0\0\0\x18ftypheic'), 'ISO Base Media (MP4 / HEIF)', 'media'],
    [ascii('Rar!\x1a\x07'), null, null],
    [ascii('Rar!\x07'), 'RAR Archive', 'archive'],
    [bytes(0xff, 0xfe, 0, 0), 'UTF-32 LE', 'text'],
    [bytes(0xff, 0xfe, 0x41, 0), 'UTF-16 LE', 'text'],
    [bytes(0xef, 0xbb, 0xbf, 0x41), 'UTF-8 (with BOM)', 'text'],
    [bytes(0xff), null, null],
    [ascii('hello'), null, null],
  ])('%#: %s', (head, name, category) => {
    const got = detectSignature(head);
    expect(got).toEqual(name === null ? null : { name, category });
  });
});

describe('inspector', () => {
  const float32 = (v: number, little: boolean) => {
    const b = new Uint8Array(4);
    new DataView(b.buffer).setFloat32(0, v, little);
    return b;
  };
  const float64 = (v: number, little: boolean) => {
    const b = new Uint8Array(8);
    new DataView(b.buffer).setFloat64(0, v, little);
    return b;
  };

  it('reads integers in both byte orders', () => {
    const page = bytes(0xfe, 0xff, 0xff, 0xff, 0x01, 0x80, 0x00, 0x00);
    expect(inspect(page, 0, 'le')).toMatchObject({ int8: '254 / -2', int16: '65534 / -2', int32: '4294967294 / -2' });
    expect(inspect(page, 0, 'be')).toMatchObject({ int16: '65279 / -257', int32: '4278190079 / -16777217' });
    expect(inspect(page, 4, 'le')).toMatchObject({ int8: '1 / 1', int16: '32769 / -32767', int32: '32769 / 32769' });
    expect(inspect(page, 4, 'be')).toMatchObject({ int16: '384 / 384', int32: '25165824 / 25165824' });
  });

  it('reads floats with 6 and 12 significant digits', () => {
    expect(inspect(float32(1.5, true), 0, 'le').float32).toBe('1.5');
    expect(inspect(float32(1.5, false), 0, 'be').float32).toBe('1.5');
    expect(inspect(float32(0.1, true), 0, 'le').float32).toBe('0.1');
    expect(inspect(float64(Math.PI, true), 0, 'le').float64).toBe('3.14159265359');
    expect(inspect(float64(-2.5e-300, false), 0, 'be').float64).toBe('-2.5e-300');
    expect(inspect(float32(NaN, true), 0, 'le').float32).toBe('NaN');
    expect(inspect(float64(-Infinity, true), 0, 'le').float64).toBe('-Inf');
    expect(inspect(float64(Infinity, true), 0, 'le').float64).toBe('+Inf');
    expect(formatFloat(123456789, 6)).toBe('1.23457e+8');
    expect(formatFloat(100, 6)).toBe('100');
  });

  it('shows a dash where the page ends too soon', () => {
    const page = bytes(1, 2, 3, 4, 5);
    expect(inspect(page, 4, 'le')).toMatchObject({
      int16: MISSING,
      int32: MISSING,
      float32: MISSING,
      float64: MISSING,
    });
    expect(inspect(page, 1, 'le')).toMatchObject({ int32: '84148994 / 84148994', float64: MISSING });
  });

  it.each([
    [bytes(0x41), '0x41 · 01000001', 'A'],
    [bytes(0x00), '0x00 · 00000000', 'NUL'],
    [bytes(0x09), '0x09 · 00001001', 'TAB'],
    [bytes(0x0a), '0x0A · 00001010', 'LF'],
    [bytes(0x0d), '0x0D · 00001101', 'CR'],
    [bytes(0x1b), '0x1B · 00011011', 'ESC'],
    [bytes(0x7f), '0x7F · 01111111', 'DEL'],
    [bytes(0x01), '0x01 · 00000001', '0x01'],
    [ascii('é!'), '0xC3 · 11000011', 'é'],
    [ascii('😀'), '0xF0 · 11110000', '😀'],
    [bytes(0x80), '0x80 · 10000000', '\ufffd'],
  ])('%#: byte reading', (page, hexBin, utf8) => {
    expect(inspect(page, 0, 'le')).toMatchObject({ hexBin, utf8 });
  });
});

describe('copy dump and sizes', () => {
  it('writes rows with the middle gap, padding and the text column', () => {
    const page = Uint8Array.from({ length: 20 }, (_, i) => (i === 3 ? 0 : 0x41 + i));
    expect(formatDump(page, 0x1000, 16)).toBe(
      '00001000  41 42 43 00 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABC.EFGHIJKLMNOP|\n' +
        `00001010  ${'51 52 53 54'.padEnd(48)}  |QRST|`,
    );
    expect(formatDump(bytes(0x7e, 0x7f, 0x20), 0, 8)).toBe(`00000000  ${'7E 7F 20'.padEnd(23)}  |~. |`);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KiB'],
    [1536, '1.5 KiB'],
    [1048576, '1.00 MiB'],
    [1073741824, '1.00 GiB'],
    [5 * 1073741824 + 536870912, '5.50 GiB'],
  ])('%d bytes is %s', (size, text) => {
    expect(formatSize(size)).toBe(text);
  });
});

describe('texts', () => {
  it('keeps the statuses as the users see them', () => {
    expect(english.status).toEqual({
      invalidOffset: 'Enter a valid decimal or hex offset (e.g. 0x100).',
      invalidPattern: 'Enter a valid byte pattern (even hex digits or text).',
      notFound: 'Byte pattern not found.',
      found: 'Found at {{offset}}',
      copied: 'Hex dump copied to clipboard.',
    });
  });
});

describe('in-memory backend', () => {
  const backend = () => {
    const b = new MemoryBackend({ store: mapStore() });
    b.writeFiles({ '/w/big.bin': new Uint8Array(100_000).map((_, i) => i & 0xff), '/w/small.txt': 'hello hello' });
    return b;
  };

  it('reads clamped slices of at most 64 KiB', async () => {
    const b = backend();
    const big = await b.hexReadSlice('/w/big.bin', 0, 100_000);
    expect([big.totalSize, big.offset, big.bytes.length]).toEqual([100_000, 0, 65_536]);
    expect(await b.hexReadSlice('/w/small.txt', 6, 3)).toEqual({ totalSize: 11, offset: 6, bytes: [104, 101, 108] });
    expect(await b.hexReadSlice('/w/small.txt', 50, 3)).toEqual({ totalSize: 11, offset: 11, bytes: [] });
  });

  it('searches forward and fails for a file it does not hold', async () => {
    const b = backend();
    const hello = Array.from(ascii('hello'));
    expect(await b.hexFindBytes('/w/small.txt', hello, 0)).toBe(0);
    expect(await b.hexFindBytes('/w/small.txt', hello, 1)).toBe(6);
    expect(await b.hexFindBytes('/w/small.txt', hello, 7)).toBeNull();
    expect(await b.hexFindBytes('/w/small.txt', [], 0)).toBeNull();
    const error = await b.hexReadSlice('/w/none', 0, 1).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BackendError);
    expect(error).toMatchObject({ code: 'notFound', message: 'file not found: /w/none' });
    await expect(b.hexFindBytes('/w/none', hello, 0)).rejects.toMatchObject({ code: 'notFound' });
  });
});
