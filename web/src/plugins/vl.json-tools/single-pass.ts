// Format and Minify of strict JSON in one pass over the text: each unit is read once and written straight
// into a buffer of UTF-16 units, with no tree, no parser events and no small strings to collect. It only
// knows valid strict JSON: at anything else it gives up and the caller reads the text with the full parser,
// which finds the exact problem (or prints what this pass would not take on). It also gives up once its
// output passes the room it is given, so a text that is broken only at its end costs no more than that.
import { CHUNK, chunkText, newChunk } from '../shared/text-builder';
import type { Layout } from './printer';

// Room past a chunk for the short pieces written after one check.
const SLACK = 16;

/** The chunks written so far, and how many units they may hold in all. */
class Parts {
  readonly list: string[] = [];
  units = 0;

  constructor(readonly room: number) {}
}

/** Thrown when the output passes its room. */
const PAST_ROOM = new Error('past the room');

function flushed(buffer: number[], length: number, parts: Parts): number {
  parts.units += length;
  if (parts.units > parts.room) throw PAST_ROOM;
  parts.list.push(chunkText(buffer, length));
  return 0;
}

function isBlank(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function isDigit(c: number): boolean {
  return c >= 0x30 && c <= 0x39;
}

function isHexDigit(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || ((c | 0x20) >= 0x61 && (c | 0x20) <= 0x66);
}

/** The units of "\n", the base indentation and `levels` indentations: every line start up to that depth. */
function lineStartUnits(layout: Layout, levels: number): number[] {
  const text = '\n' + layout.base + layout.indent.repeat(levels);
  const units: number[] = [];
  for (let k = 0; k < text.length; k++) units.push(text.charCodeAt(k));
  return units;
}

/**
 * The text with its JSON value pretty-printed (with a layout) or on one line, the white space around the
 * value and a byte-order mark kept where they were; the same text as printing the reader's tree. Null when
 * the text is not valid strict JSON or the result would be longer than `room`.
 */
export function printStrictJson(text: string, layout: Layout | null, room = Infinity): string | null {
  try {
    return print(text, layout, new Parts(room));
  } catch (error) {
    if (error === PAST_ROOM) return null;
    throw error;
  }
}

function print(text: string, layout: Layout | null, parts: Parts): string | null {
  const end = text.length;
  const out = newChunk(CHUNK + SLACK);
  let n = 0;
  let i = 0;
  while (i < end && isBlank(text.charCodeAt(i))) {
    if (n >= CHUNK) n = flushed(out, n, parts);
    out[n++] = text.charCodeAt(i++);
  }
  if (text.charCodeAt(i) === 0xfeff) {
    out[n++] = 0xfeff;
    i++;
    while (i < end && isBlank(text.charCodeAt(i))) i++;
  }
  if (i >= end) return null;

  const baseLength = layout ? 1 + layout.base.length : 0;
  const indentLength = layout ? layout.indent.length : 0;
  let levels = 16;
  let lineStarts = layout ? lineStartUnits(layout, levels) : [];
  // The closing bracket of each open container, innermost last.
  const closers: number[] = [];
  let key = false;

  for (;;) {
    // `i` is at the first unit of a value, or of a key when `key` is set.
    if (n >= CHUNK) n = flushed(out, n, parts);
    let c = text.charCodeAt(i);
    if (c === 0x22) {
      out[n++] = c;
      let j = i + 1;
      for (;;) {
        if (j >= end) return null;
        c = text.charCodeAt(j++);
        if (n >= CHUNK) n = flushed(out, n, parts);
        out[n++] = c;
        if (c === 0x22) break;
        if (c === 0x5c) {
          c = text.charCodeAt(j++);
          out[n++] = c;
          if (c === 0x75) {
            for (const stop = j + 4; j < stop; j++) {
              c = text.charCodeAt(j);
              if (!isHexDigit(c)) return null;
              out[n++] = c;
            }
          } else if (
            c !== 0x22 &&
            c !== 0x5c &&
            c !== 0x2f &&
            c !== 0x62 &&
            c !== 0x66 &&
            c !== 0x6e &&
            c !== 0x72 &&
            c !== 0x74
          )
            return null;
        } else if (c < 0x20) return null;
      }
      i = j;
      if (key) {
        while (isBlank(text.charCodeAt(i))) i++;
        if (text.charCodeAt(i) !== 0x3a) return null;
        i++;
        if (layout) {
          out[n++] = 0x3a;
          out[n++] = 0x20;
        } else out[n++] = 0x3a;
        while (isBlank(text.charCodeAt(i))) i++;
        key = false;
        continue;
      }
    } else if (key) return null;
    else if (c === 0x7b || c === 0x5b) {
      // The closing bracket is two code points after the opening one for both kinds.
      const closer = c + 2;
      let j = i + 1;
      while (isBlank(text.charCodeAt(j))) j++;
      out[n++] = c;
      if (text.charCodeAt(j) === closer) {
        out[n++] = closer;
        i = j + 1;
      } else {
        closers.push(closer);
        if (layout) {
          const count = baseLength + closers.length * indentLength;
          if (closers.length > levels) lineStarts = lineStartUnits(layout, (levels *= 2));
          for (let k = 0; k < count; k++) {
            if (n >= CHUNK) n = flushed(out, n, parts);
            out[n++] = lineStarts[k];
          }
        }
        i = j;
        key = c === 0x7b;
        continue;
      }
    } else if (c === 0x2d || isDigit(c)) {
      let j = i;
      if (c === 0x2d) c = text.charCodeAt(++j);
      if (c === 0x30) {
        c = text.charCodeAt(++j);
        if (isDigit(c)) return null;
      } else if (isDigit(c)) {
        do c = text.charCodeAt(++j);
        while (isDigit(c));
      } else return null;
      if (c === 0x2e) {
        const digits = ++j;
        while (isDigit((c = text.charCodeAt(j)))) j++;
        if (j === digits) return null;
      }
      if ((c | 0x20) === 0x65) {
        c = text.charCodeAt(++j);
        if (c === 0x2b || c === 0x2d) j++;
        const digits = j;
        while (isDigit(text.charCodeAt(j))) j++;
        if (j === digits) return null;
      }
      // Whatever follows must end the value; the check after it refuses anything else.
      for (; i < j; i++) {
        if (n >= CHUNK) n = flushed(out, n, parts);
        out[n++] = text.charCodeAt(i);
      }
    } else if (
      (c === 0x74 &&
        text.charCodeAt(i + 1) === 0x72 &&
        text.charCodeAt(i + 2) === 0x75 &&
        text.charCodeAt(i + 3) === 0x65) ||
      (c === 0x6e &&
        text.charCodeAt(i + 1) === 0x75 &&
        text.charCodeAt(i + 2) === 0x6c &&
        text.charCodeAt(i + 3) === 0x6c)
    ) {
      for (const stop = i + 4; i < stop; i++) out[n++] = text.charCodeAt(i);
    } else if (
      c === 0x66 &&
      text.charCodeAt(i + 1) === 0x61 &&
      text.charCodeAt(i + 2) === 0x6c &&
      text.charCodeAt(i + 3) === 0x73 &&
      text.charCodeAt(i + 4) === 0x65
    ) {
      for (const stop = i + 5; i < stop; i++) out[n++] = text.charCodeAt(i);
    } else return null;

    // A value is complete: close the containers it ends, then go on with the next item.
    for (;;) {
      const valueEnd = i;
      while (isBlank(text.charCodeAt(i))) i++;
      if (closers.length === 0) {
        if (i < end) return null;
        // The white space after the value, as it was.
        for (let from = valueEnd; from < end; from++) {
          if (n >= CHUNK) n = flushed(out, n, parts);
          out[n++] = text.charCodeAt(from);
        }
        if (n > 0) flushed(out, n, parts);
        return parts.list.length === 1 ? parts.list[0] : parts.list.join('');
      }
      if (n >= CHUNK) n = flushed(out, n, parts);
      c = text.charCodeAt(i);
      const closer = closers[closers.length - 1];
      let depth: number;
      if (c === 0x2c) {
        out[n++] = c;
        depth = closers.length;
        key = closer === 0x7d;
      } else if (c === closer) {
        closers.pop();
        depth = closers.length;
      } else return null;
      i++;
      if (layout) {
        const count = baseLength + depth * indentLength;
        for (let k = 0; k < count; k++) {
          if (n >= CHUNK) n = flushed(out, n, parts);
          out[n++] = lineStarts[k];
        }
      }
      if (c === 0x2c) {
        while (isBlank(text.charCodeAt(i))) i++;
        break;
      }
      if (n >= CHUNK) n = flushed(out, n, parts);
      out[n++] = c;
    }
  }
}
