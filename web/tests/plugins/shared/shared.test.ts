import { describe, expect, it } from 'vitest';
import { charName } from '../../../src/plugins/shared/char-name';
import { withLineEnd } from '../../../src/plugins/shared/line-end';
import { lineColumn } from '../../../src/plugins/shared/location';
import { appendLines } from '../../../src/plugins/shared/fixed-lines';
import { LineStarts, printWithin, TextBuilder } from '../../../src/plugins/shared/text-builder';
import { decodeUtf8, encodeUtf8, firstIllFormed, forEachUtf8Slice } from '../../../src/plugins/shared/utf8';
import { SLICE_EDGES } from '../outcome';

const strict = new TextDecoder('utf-8', { fatal: true });
function wellFormed(bytes: Uint8Array): boolean {
  try {
    strict.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

describe('strict UTF-8', () => {
  it.each([
    ['C3 28', 0],
    ['41 E4', 1],
    ['41 42 80', 2],
    ['C0 80', 0],
    ['C1 BF', 0],
    ['E0 80 80', 0],
    ['E0 9F BF', 0],
    ['ED A0 80', 0],
    ['F0 8F BF BF', 0],
    ['F4 90 80 80', 0],
    ['F5 80 80 80', 0],
    ['FF', 0],
    ['F0 9F 98', 0],
    ['E2 82 41', 0],
    ['C3 A9 E2 82 AC F0 9F 98 80 C3', 9],
  ])('%s fails at byte %i', (hex, index) => {
    const bytes = Uint8Array.from(hex.split(' '), (h) => parseInt(h, 16));
    expect(decodeUtf8(bytes)).toEqual({ ok: false, index });
  });

  it.each([
    ['EF BB BF 41', '\ufeffA'],
    ['ED 9F BF', '\ud7ff'],
    ['EE 80 80', '\ue000'],
    ['F4 8F BF BF', '\u{10ffff}'],
    ['', ''],
  ])('%s reads as text', (hex, text) => {
    const bytes = Uint8Array.from(hex ? hex.split(' ') : [], (h) => parseInt(h, 16));
    expect(decodeUtf8(bytes)).toEqual({ ok: true, text });
  });

  it('finds where the browser decoder first fails, on random bytes', () => {
    let seed = 12345;
    const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x80000000;
    // Mostly valid text with a few bytes broken, so failures come late as well as early.
    for (let round = 0; round < 3000; round++) {
      const text = Array.from({ length: 1 + Math.floor(random() * 8) }, () =>
        String.fromCodePoint([0x41, 0xe9, 0x20ac, 0x1f600, 0xd7ff, 0x10ffff][Math.floor(random() * 6)]),
      ).join('');
      const bytes = new TextEncoder().encode(text);
      if (random() < 0.7) bytes[Math.floor(random() * bytes.length)] = Math.floor(random() * 256);
      const index = firstIllFormed(bytes);
      if (index < 0) {
        expect(wellFormed(bytes)).toBe(true);
        continue;
      }
      expect(wellFormed(bytes.subarray(0, index))).toBe(true);
      expect(wellFormed(bytes.subarray(0, Math.min(bytes.length, index + 4)))).toBe(false);
    }
  });
});

describe('UTF-8 encoding', () => {
  // Above 65,536 units the bytes are written into a buffer of the largest size: both ways are checked.
  const long = (text: string) => text.repeat(Math.ceil(70_000 / text.length));
  it.each([
    ['ASCII', 'plain text\n'],
    ['mixed scripts', 'é€😀 Grüße 日本'],
    ['lone surrogates', 'a\uD83D b\uDE00 \uDE00\uD83D'],
    ['a high surrogate last', 'x\uD83D'],
  ])('%s agree with the platform encoder', (_, text) => {
    for (const sample of [text, long(text), long(text) + '\uD83D', '\uDE00' + long(text)]) {
      const expected = new TextEncoder().encode(sample);
      expect(Buffer.from(encodeUtf8(sample)).equals(expected)).toBe(true);
    }
  });
});

describe('UTF-8 a slice at a time', () => {
  // How many bytes each call takes: all, all but the 1 or 2 of an unfilled 3-byte group, or none until the last.
  const TAKERS: [string, (bytes: Uint8Array, last: boolean) => number][] = [
    ['all', (bytes) => bytes.length],
    ['whole groups', (bytes, last) => (last ? bytes.length : bytes.length - (bytes.length % 3))],
    ['nothing before the last', (bytes, last) => (last ? bytes.length : 0)],
  ];

  it.each(TAKERS)('hands over the bytes of the whole text once, in order, taking %s', (_, take) => {
    for (const eol of ['\n', '\r\n', '\r']) {
      for (const text of ['', 'x\uD83D', '\r', ...SLICE_EDGES]) {
        const taken: Buffer[] = [];
        const lasts: boolean[] = [];
        forEachUtf8Slice(text, eol, (bytes, last) => {
          const used = take(bytes, last);
          taken.push(Buffer.from(bytes.subarray(0, used)));
          lasts.push(last);
          return used;
        });
        expect(Buffer.concat(taken).equals(Buffer.from(withLineEnd(text, eol)))).toBe(true);
        expect(lasts.indexOf(true)).toBe(lasts.length - 1);
      }
    }
  });
});

describe('fixed-width lines', () => {
  it.each([1, 3, 4, 76])('lines of %i characters are the same however the text comes in pieces', (width) => {
    const text = Array.from({ length: 300 }, (_, i) => String.fromCharCode(65 + (i % 26))).join('');
    const expected = text.replace(new RegExp(`.{${width}}(?!$)`, 'g'), '$&\n');
    for (const size of [1, 2, width, width + 1, 7, 300]) {
      const parts: string[] = [];
      let column = 0;
      for (let i = 0; i < text.length; i += size) column = appendLines(parts, text.slice(i, i + size), width, column);
      expect(parts.join('')).toBe(expected);
    }
  });
});

describe('line and column', () => {
  it.each([
    ['abc', 2, 1, 3],
    ['a\nb', 2, 2, 1],
    ['a\r\nb', 3, 2, 1],
    ['a\r\nb', 2, 1, 3],
    ['a\rb', 2, 2, 1],
    ['😀x', 2, 1, 2],
    ['x😀😀y', 5, 1, 4],
    ['a\n', 2, 2, 1],
  ])('%j at %i is line %i, column %i', (text, offset, line, column) => {
    expect(lineColumn(text, offset)).toEqual({ line, column });
  });
});

describe('character names', () => {
  it.each([
    ['\u0000', 'U+0000'],
    ['\u001f', 'U+001F'],
    [' ', ' '],
    ['~', '~'],
    ['\u007f', 'U+007F'],
    ['\u00a0', 'U+00A0'],
    ['¡', '¡'],
    ['\ufeff', 'U+FEFF'],
    ['\u2028', 'U+2028'],
    ['\u2029', 'U+2029'],
    ['😀', '😀'],
  ])('%j is shown as %s', (ch, shown) => {
    expect(charName(ch)).toBe(shown);
  });
});

describe('line ends', () => {
  it.each([
    ['a\nb\r\nc\rd', '\r\n', 'a\r\nb\r\nc\rd'],
    ['a\r\nb\nc', '\n', 'a\nb\nc'],
    ['a\nb', '\r', 'a\rb'],
  ])('%j with %j', (text, eol, expected) => {
    expect(withLineEnd(text, eol)).toBe(expected);
  });
});

describe('the bounded text builder', () => {
  /** A small deterministic generator, so every run writes the same texts. */
  function randomSource(seed: number) {
    let state = seed;
    return (below: number) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return Math.floor((state / 2147483648) * below);
    };
  }

  const SOURCE = 'é😀\ud800ab'.repeat(5000);

  it.each([0, 1, 5000, 8192, 8193, 30_000, Infinity])(
    'keeps what fits in a room of %d, counts the rest and takes back past the room',
    (room) => {
      const random = randomSource(room === Infinity ? 7 : room + 1);
      const out = new TextBuilder(SOURCE, room);
      const lineStarts = new LineStarts('\t ', '   ');
      let model = '';
      const marks: number[] = [];
      for (let step = 0; step < 3000; step++) {
        const what = random(10);
        if (what < 4) {
          const start = random(SOURCE.length);
          const end = Math.min(SOURCE.length, start + random(what === 0 ? 9000 : 40));
          out.copy(start, end);
          model += SOURCE.slice(start, end);
        } else if (what < 6) {
          const depth = random(what === 4 ? 3000 : 8);
          lineStarts.write(out, depth);
          model += '\n\t ' + '   '.repeat(depth);
        } else if (what < 8) {
          out.text('<b/>');
          model += '<b/>';
        } else if (what === 8) marks.push(out.mark());
        else if (marks.length > 0) {
          const mark = marks.splice(random(marks.length), 1)[0];
          if (mark <= model.length) {
            out.truncate(mark);
            model = model.slice(0, mark);
          }
        }
        expect(out.size).toBe(model.length);
        expect(out.roomLeft).toBe(Math.max(0, room - model.length));
      }
      // Back below the room after passing it, as Pretty Print does when an element turns out to hold text.
      expect(model.length).toBeGreaterThan(20_000);
      model = model.slice(0, 20_000);
      out.truncate(20_000);
      expect(out.finish()).toBe(model.length <= room ? model : null);
    },
  );

  it('prints a second time, with exactly the room it needs, only a result past the first pass', () => {
    const rooms: number[] = [];
    const print = (size: number) => (keep: number) => {
      rooms.push(keep);
      return { size, text: size <= keep ? 'x'.repeat(size) : null };
    };
    expect(printWithin(10, 1000, print(5))).toEqual({ size: 5, text: 'xxxxx' });
    expect(printWithin(10, 1_000_000, print(100_000))).toEqual({ size: 100_000, text: 'x'.repeat(100_000) });
    expect(printWithin(10, 1_000_000, print(2_000_000))).toEqual({ size: 2_000_000, text: null });
    expect(rooms).toEqual([1000, 65_696, 100_000, 65_696]);
  });
});
