// A document prepared for printing, export and rich copies: its lines as styled runs, the style
// table and the text options every writer shares.

export type ColourMode = 'wysiwyg' | 'invert' | 'blackOnWhite' | 'noBackground';
export const COLOUR_MODES: readonly ColourMode[] = ['wysiwyg', 'invert', 'blackOnWhite', 'noBackground'];

export interface RunStyle {
  /** "#rrggbb". */
  fg: string;
  bg: string | null;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
}

export interface Run {
  text: string;
  style: number;
}

export interface PreparedLine {
  /** 1-based. */
  number: number;
  runs: Run[];
}

export interface LineNumberStyle {
  fg: string;
  bg: string | null;
}

export interface PreparedDocument {
  lines: PreparedLine[];
  /** Entry 0 is the base style: the base text colour, no background, no font styles. */
  styles: RunStyle[];
  baseFg: string;
  /** None means white paper. */
  pageBg: string | null;
  fontFamily: string;
  fontSizePx: number;
  lineHeight: number;
  lineNumbers: boolean;
  /** Digits of the last line number, at least 1. */
  numberWidth: number;
  lineNumberStyle: LineNumberStyle;
}

/** Numbers distinct styles in the order they are first used; 0 is the base style. */
export class StyleTable {
  readonly styles: RunStyle[];
  private readonly index = new Map<string, number>();

  constructor(baseFg: string) {
    const base: RunStyle = { fg: baseFg, bg: null, bold: false, italic: false, underline: false, strike: false };
    this.styles = [base];
    this.index.set(StyleTable.key(base), 0);
  }

  static key(s: RunStyle): string {
    return `${s.fg}|${s.bg ?? ''}|${+s.bold}${+s.italic}${+s.underline}${+s.strike}`;
  }

  numberOf(style: RunStyle): number {
    const key = StyleTable.key(style);
    let n = this.index.get(key);
    if (n === undefined) {
      n = this.styles.length;
      this.styles.push(style);
      this.index.set(key, n);
    }
    return n;
  }
}

/** & < > " as entities. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&quot;'));
}

/** A font list safe inside a style sheet: no < > { } ; or backslash; "monospace" when nothing is left. */
export function cleanFontFamily(family: string): string {
  const cleaned = family.replace(/[<>{};\\]/g, '').trim();
  return cleaned || 'monospace';
}

export function padNumber(n: number, width: number): string {
  return String(n).padStart(width, ' ');
}

/** Whole-output text gathered in parts of 4,096 pieces, joined once at the end. */
export class Gather {
  private parts: string[] = [];
  private pieces: string[] = [];

  push(piece: string): void {
    this.pieces.push(piece);
    if (this.pieces.length >= 4096) {
      this.parts.push(this.pieces.join(''));
      this.pieces = [];
    }
  }

  join(): string {
    if (this.pieces.length) this.parts.push(this.pieces.join(''));
    this.pieces = [];
    return this.parts.join('');
  }
}
