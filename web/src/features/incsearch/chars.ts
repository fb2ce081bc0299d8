// Finding the next character whose code point lies in a range, walking the document's chunks.
import type { Text } from '@codemirror/state';

export const MAX_CODE_POINT = 0x10ffff;

/** A typed code point: decimal, or "0x"/"u+" and hexadecimal digits; null when invalid. */
export function parseCodePoint(text: string): number | null {
  const t = text.trim();
  let value: number;
  if (/^\d{1,7}$/.test(t)) value = Number(t);
  else if (/^(?:0x|u\+)[0-9a-f]{1,6}$/i.test(t)) value = parseInt(t.slice(2), 16);
  else return null;
  return value <= MAX_CODE_POINT ? value : null;
}

export type RangeMode = 'nonAscii' | 'ascii' | 'custom';
export interface CharsRangeSettings {
  mode: RangeMode;
  from: string;
  to: string;
  backward: boolean;
  wrapAround: boolean;
}
export type RangeError = { field: 'from' | 'to'; kind: 'number' } | { field: 'from'; kind: 'order' };

export function rangeOf(s: CharsRangeSettings): { from: number; to: number } | RangeError {
  if (s.mode === 'ascii') return { from: 0, to: 127 };
  if (s.mode === 'nonAscii') return { from: 128, to: MAX_CODE_POINT };
  const from = parseCodePoint(s.from);
  if (from === null) return { field: 'from', kind: 'number' };
  const to = parseCodePoint(s.to);
  if (to === null) return { field: 'to', kind: 'number' };
  if (from > to) return { field: 'from', kind: 'order' };
  return { from, to };
}

const isHigh = (c: number) => c >= 0xd800 && c < 0xdc00;
const isLow = (c: number) => c >= 0xdc00 && c < 0xe000;

/** The document's text as pieces with their offsets, line breaks as "\n" pieces. */
function pieces(doc: Text): { text: string; at: number }[] {
  const out: { text: string; at: number }[] = [];
  let at = 0;
  for (const iter = doc.iter(); !iter.next().done;) {
    const text = iter.lineBreak ? '\n' : iter.value;
    if (text) out.push({ text, at });
    at += text.length;
  }
  return out;
}

function classOf(from: number, to: number): RegExp {
  const hex = (n: number) => `\\u{${n.toString(16)}}`;
  // Lone surrogates in the range are matched per unit by the walk itself.
  return new RegExp(`[${hex(from)}-${hex(to)}]`, 'u');
}

/** The code point at a position, with its width; a pair split between chunks still counts as one. */
function codePointAt(doc: Text, pos: number): { code: number; width: number } {
  const unit = doc.sliceString(pos, pos + 1).charCodeAt(0);
  if (isHigh(unit)) {
    const next = doc.sliceString(pos + 1, pos + 2).charCodeAt(0);
    if (isLow(next)) return { code: (unit - 0xd800) * 0x400 + (next - 0xdc00) + 0x10000, width: 2 };
  }
  if (isLow(unit) && pos > 0) {
    const prev = doc.sliceString(pos - 1, pos).charCodeAt(0);
    if (isHigh(prev)) return { code: -1, width: 1 }; // the second half of a pair
  }
  return { code: unit, width: 1 };
}

function scan(
  doc: Text,
  lo: number,
  hi: number,
  backward: boolean,
  start: number,
  end: number,
): { from: number; to: number } | null {
  const re = lo <= 0xd7ff || hi >= 0xe000 ? classOf(lo, hi) : null;
  const surrogates = lo <= 0xdfff && hi >= 0xd800;
  const list = pieces(doc).filter((p) => p.at < end && p.at + p.text.length > start);
  const order = backward ? [...list].reverse() : list;
  for (const piece of order) {
    // A chunk without any such character is skipped whole (pairs split at its edges are checked anyway).
    const edgeUnits = isHigh(piece.text.charCodeAt(piece.text.length - 1)) || isLow(piece.text.charCodeAt(0));
    if (!surrogates && !edgeUnits && !(re && re.test(piece.text))) continue;
    const a = Math.max(start, piece.at);
    const b = Math.min(end, piece.at + piece.text.length);
    for (let i = backward ? b - 1 : a; backward ? i >= a : i < b; i += backward ? -1 : 1) {
      let { code, width } = codePointAt(doc, i);
      let at = i;
      if (code === -1) {
        if (!backward) continue;
        at = i - 1;
        ({ code, width } = codePointAt(doc, at));
        i--;
      }
      if (code >= lo && code <= hi && at >= start && at < end) return { from: at, to: at + width };
    }
  }
  return null;
}

export interface CharFound {
  from: number;
  to: number;
  wrapped: boolean;
}

export function findCharInRange(
  doc: Text,
  selection: { from: number; to: number },
  range: { from: number; to: number },
  opts: { backward: boolean; wrapAround: boolean },
): CharFound | null {
  const len = doc.length;
  if (!opts.backward) {
    const m = scan(doc, range.from, range.to, false, selection.to, len);
    if (m) return { ...m, wrapped: false };
    if (!opts.wrapAround) return null;
    const w = scan(doc, range.from, range.to, false, 0, len);
    return w && w.from < selection.to ? { ...w, wrapped: true } : null;
  }
  const m = scan(doc, range.from, range.to, true, 0, selection.from);
  if (m) return { ...m, wrapped: false };
  if (!opts.wrapAround) return null;
  const w = scan(doc, range.from, range.to, true, 0, len);
  return w && w.to > selection.from ? { ...w, wrapped: true } : null;
}

export const codeLabel = (code: number): string => 'U+' + code.toString(16).toUpperCase().padStart(4, '0');
