// Text statistics of the document summary.

export interface TextCounts {
  lines: number;
  nonEmptyLines: number;
  paragraphs: number;
  words: number;
  charsWithSpaces: number;
  charsWithoutSpaces: number;
  utf8Bytes: number;
}

export interface SelectionCounts {
  chars: number;
  charsWithoutSpaces: number;
  words: number;
  lines: number;
  utf8Bytes: number;
  ranges: number;
}

const WORD = /[\p{L}\p{N}_]+(?:['’-][\p{L}\p{N}_]+)*/gu;
const SPACE = /\s/u;

export function countWords(text: string): number {
  let n = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text)) n++;
  return n;
}

function charCounts(text: string): { withSpaces: number; withoutSpaces: number } {
  let withSpaces = 0;
  let withoutSpaces = 0;
  for (const char of text) {
    withSpaces++;
    if (!SPACE.test(char)) withoutSpaces++;
  }
  return { withSpaces, withoutSpaces };
}

export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

export function textCounts(text: string): TextCounts {
  const parts = text.split('\n');
  let nonEmptyLines = 0;
  let paragraphs = 0;
  let inParagraph = false;
  for (const part of parts) {
    const filled = part.trim() !== '';
    if (filled) nonEmptyLines++;
    if (filled && !inParagraph) paragraphs++;
    inParagraph = filled;
  }
  const chars = charCounts(text);
  return {
    lines: parts.length,
    nonEmptyLines,
    paragraphs,
    words: countWords(text),
    charsWithSpaces: chars.withSpaces,
    charsWithoutSpaces: chars.withoutSpaces,
    utf8Bytes: utf8Length(text),
  };
}

/** Minutes at 200 words a minute, rounded up; 0 without words. */
export function readingMinutes(words: number): number {
  return words === 0 ? 0 : Math.max(1, Math.ceil(words / 200));
}

/** Sums over the non-empty selection texts; null when every range is empty. */
export function selectionCounts(texts: readonly string[]): SelectionCounts | null {
  const filled = texts.filter((text) => text !== '');
  if (filled.length === 0) return null;
  const sum: SelectionCounts = {
    chars: 0,
    charsWithoutSpaces: 0,
    words: 0,
    lines: 0,
    utf8Bytes: 0,
    ranges: filled.length,
  };
  for (const text of filled) {
    const chars = charCounts(text);
    sum.chars += chars.withSpaces;
    sum.charsWithoutSpaces += chars.withoutSpaces;
    sum.words += countWords(text);
    sum.lines += text.split('\n').length;
    sum.utf8Bytes += utf8Length(text);
  }
  return sum;
}

const UNITS = ['KB', 'MB', 'GB', 'TB'];

/** "512 B", or "1.5 KB (1,536 B)" in the given number format. */
export function formatSize(bytes: number, locale: string | undefined): string {
  const whole = new Intl.NumberFormat(locale);
  if (bytes < 1024) return `${whole.format(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const scaled = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
  return `${scaled.format(value)} ${UNITS[unit]} (${whole.format(bytes)} B)`;
}
