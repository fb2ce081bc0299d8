// Text as it goes onto paper: tabs as blanks, control characters as their pictures, and the
// column each character takes in a monospaced font.

const ZERO: readonly [number, number][] = [
  [0x0300, 0x036f],
  [0x1ab0, 0x1aff],
  [0x1dc0, 0x1dff],
  [0x200b, 0x200f],
  [0x20d0, 0x20ff],
  [0xfe00, 0xfe0f],
  [0xfe20, 0xfe2f],
  [0xfeff, 0xfeff],
];

const WIDE: readonly [number, number][] = [
  [0x1100, 0x115f],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
  [0x1f300, 0x1f64f],
  [0x1f900, 0x1f9ff],
  [0x1fa70, 0x1faff],
  [0x20000, 0x3fffd],
];

const within = (table: readonly [number, number][], cp: number) => table.some(([lo, hi]) => cp >= lo && cp <= hi);

/** Columns a code point takes: 0, 1 or 2. */
export function columnWidth(cp: number): number {
  if (cp < 0x300) return 1;
  if (within(ZERO, cp)) return 0;
  return within(WIDE, cp) ? 2 : 1;
}

/** Columns of a text whose tabs are already blanks. */
export function columnsOf(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x300) {
      n++;
      continue;
    }
    const cp = text.codePointAt(i)!;
    if (cp > 0xffff) i++;
    n += columnWidth(cp);
  }
  return n;
}

/**
 * Cleans a piece of one line for paper, starting at `column`: a tab becomes blanks up to the
 * next tab stop, a carriage return is dropped, other control characters become U+2400 + code
 * (0x7F becomes U+2421). Answers the text and the column after it.
 */
export function paperText(text: string, column: number, tabSize: number): { text: string; column: number } {
  let out = '';
  let start = 0;
  let col = column;
  const tab = Math.max(1, tabSize);
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0x20 && code < 0x7f) {
      col++;
      continue;
    }
    if (code >= 0x7f && code < 0x300 && code !== 0x7f) {
      col++;
      continue;
    }
    if (code === 0x09 || code === 0x0d || code < 0x20 || code === 0x7f) {
      out += text.slice(start, i);
      start = i + 1;
      if (code === 0x09) {
        const blanks = tab - (col % tab);
        out += ' '.repeat(blanks);
        col += blanks;
      } else if (code !== 0x0d) {
        out += String.fromCharCode(code === 0x7f ? 0x2421 : 0x2400 + code);
        col++;
      }
      continue;
    }
    const cp = text.codePointAt(i)!;
    if (cp > 0xffff) i++;
    col += columnWidth(cp);
  }
  out += text.slice(start);
  return { text: out, column: col };
}
