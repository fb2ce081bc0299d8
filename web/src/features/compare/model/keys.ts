// Line keys: the part of a line that is compared under the ignore options. A trailing CR is
// never compared, so CRLF text and LF text agree.
import type { KeyOptions } from './types';

const SPACE_CLASS = /[ \t\u000b\u000c\u00a0\u3000]/g;

export function isCompareSpace(code: number): boolean {
  return code === 0x20 || code === 0x09 || code === 0x0b || code === 0x0c || code === 0xa0 || code === 0x3000;
}

function contentEnd(line: string): number {
  const end = line.length;
  return end > 0 && line.charCodeAt(end - 1) === 13 ? end - 1 : end;
}

const trimsLeading = (options: KeyOptions) =>
  options.ignoreSpaces === 'leading' || options.ignoreSpaces === 'leadingTrailing' || options.ignoreSpaces === 'all';
const trimsTrailing = (options: KeyOptions) =>
  options.ignoreSpaces === 'trailing' || options.ignoreSpaces === 'leadingTrailing' || options.ignoreSpaces === 'all';

/** Dotted capital I lower-cases to "i" + U+0307; with dotless "ı" both fold to "i". */
function foldCase(text: string): string {
  const lower = text.toLowerCase();
  if (!lower.includes('\u0307') && !lower.includes('ı')) return lower;
  return lower.replace(/i\u0307/g, 'i').replace(/ı/g, 'i');
}

export function lineKey(line: string, options: KeyOptions): string {
  let start = 0;
  let end = contentEnd(line);
  if (trimsLeading(options)) while (start < end && isCompareSpace(line.charCodeAt(start))) start++;
  if (trimsTrailing(options)) while (end > start && isCompareSpace(line.charCodeAt(end - 1))) end--;
  let key = start === 0 && end === line.length ? line : line.slice(start, end);
  if (options.ignoreSpaces === 'all') key = key.replace(SPACE_CLASS, '');
  if (options.ignoreCase) key = foldCase(key);
  return key;
}

/** The key without white space at either end: what "empty" and "long enough" look at. */
export function trimmedLength(key: string): number {
  let start = 0;
  let end = key.length;
  while (start < end && isCompareSpace(key.charCodeAt(start))) start++;
  while (end > start && isCompareSpace(key.charCodeAt(end - 1))) end--;
  return end - start;
}

/** A line's key with, for each of its characters, the source characters it came from. */
export interface MappedKey {
  text: string;
  /** Absent when the key is the line itself: character i came from character i. */
  from?: number[];
  to?: number[];
}

/** The key built character by character, so that differences found in it map back to the line. */
export function mappedKey(line: string, options: KeyOptions): MappedKey {
  if (options.ignoreSpaces === 'none' && !options.ignoreCase) return { text: line.slice(0, contentEnd(line)) };
  let start = 0;
  let end = contentEnd(line);
  if (trimsLeading(options)) while (start < end && isCompareSpace(line.charCodeAt(start))) start++;
  if (trimsTrailing(options)) while (end > start && isCompareSpace(line.charCodeAt(end - 1))) end--;
  const out: string[] = [];
  const from: number[] = [];
  const to: number[] = [];
  const push = (text: string, source: number, sourceEnd: number) => {
    for (let i = 0; i < text.length; i++) {
      out.push(text[i]!);
      from.push(source);
      to.push(sourceEnd);
    }
  };
  let i = start;
  while (i < end) {
    const code = line.codePointAt(i)!;
    const width = code > 0xffff ? 2 : 1;
    const source = line.slice(i, i + width);
    if (options.ignoreSpaces === 'all' && isCompareSpace(code)) {
      i += width;
      continue;
    }
    if (!options.ignoreCase) {
      push(source, i, i + width);
    } else {
      let lower = source.toLowerCase().replace(/ı/g, 'i');
      // A combining dot above an "i" disappears, whether it came with this character or follows it.
      if (lower === '\u0307' && out[out.length - 1] === 'i') lower = '';
      lower = lower.replace(/i\u0307/g, 'i');
      push(lower, i, i + width);
    }
    i += width;
  }
  return { text: out.join(''), from, to };
}

/** Only blanks and tabs, up to a carriage return. */
export function isBlankLine(line: string): boolean {
  const end = contentEnd(line);
  for (let i = 0; i < end; i++) {
    const code = line.charCodeAt(i);
    if (code !== 0x20 && code !== 0x09) return false;
  }
  return true;
}

/** Blanks count one column, a tab moves to the next multiple of 4. */
export function indentation(line: string): number {
  let column = 0;
  for (let i = 0; i < line.length; i++) {
    const code = line.charCodeAt(i);
    if (code === 0x20) column++;
    else if (code === 0x09) column = (Math.floor(column / 4) + 1) * 4;
    else break;
  }
  return column;
}
