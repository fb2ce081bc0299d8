// The RTF writer: one font, a colour table in order of first use, 7-bit text with \uN? escapes.
import { Gather, padNumber, type PreparedDocument, type RunStyle } from './model';
import { PACE_LINES, type Pace } from './html';
import { parseColor } from '../../services/themes/colours';

export type FontPlatform = 'macos' | 'windows' | 'linux';

const GENERIC = new Set([
  'monospace',
  'ui-monospace',
  'serif',
  'sans-serif',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'cursive',
  'fantasy',
  'math',
  'emoji',
  'sf mono',
]);

const PLATFORM_FONTS: Record<FontPlatform, string[]> = {
  macos: ['Menlo', 'Monaco', 'Courier New'],
  windows: ['Cascadia Mono', 'Cascadia Code', 'Consolas', 'Courier New'],
  linux: ['DejaVu Sans Mono', 'Liberation Mono', 'Ubuntu Mono', 'Noto Sans Mono'],
};

/** The font an RTF reader is likely to have, chosen from the editor's font list. */
export function rtfFont(family: string, platform: FontPlatform): string {
  const names = family
    .split(',')
    .map((name) => name.replace(/["']/g, '').trim())
    .filter((name) => name && !GENERIC.has(name.toLowerCase()));
  const known = PLATFORM_FONTS[platform].map((f) => f.toLowerCase());
  return (
    names.find((name) => known.includes(name.toLowerCase())) ?? names[0] ?? PLATFORM_FONTS[platform][0] ?? 'Courier New'
  );
}

/** Backslash and braces escaped, printable ASCII kept, tab as \tab, every other code unit as \uN?. */
export function rtfEscape(text: string): string {
  let out = '';
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0x20 && code < 0x7f && code !== 0x5c && code !== 0x7b && code !== 0x7d) continue;
    out += text.slice(start, i);
    start = i + 1;
    if (code === 0x5c || code === 0x7b || code === 0x7d) out += `\\${text[i]}`;
    else if (code === 0x09) out += '\\tab ';
    else out += `\\u${code >= 0x8000 ? code - 0x10000 : code}?`;
  }
  return out + text.slice(start);
}

class ColourTable {
  readonly entries: string[] = [];
  private readonly index = new Map<string, number>();
  /** 1-based number of the colour. */
  add(colour: string): number {
    const key = colour.toLowerCase();
    let n = this.index.get(key);
    if (n === undefined) {
      this.entries.push(key);
      n = this.entries.length;
      this.index.set(key, n);
    }
    return n;
  }
  text(): string {
    const rows = this.entries.map((c) => {
      const { r, g, b } = parseColor(c) ?? { r: 0, g: 0, b: 0 };
      return `\\red${Math.round(r)}\\green${Math.round(g)}\\blue${Math.round(b)};`;
    });
    return `{\\colortbl ;${rows.join('')}}`;
  }
}

const shading = (n: number) => `\\chshdng0\\chcbpat${n}\\cb${n}`;

function styleWords(style: RunStyle, baseFg: string, colours: ColourTable): string {
  let words = '';
  if (style.fg.toLowerCase() !== baseFg.toLowerCase()) words += `\\cf${colours.add(style.fg)}`;
  if (style.bg) words += shading(colours.add(style.bg));
  if (style.bold) words += '\\b';
  if (style.italic) words += '\\i';
  if (style.underline) words += '\\ul';
  if (style.strike) words += '\\strike';
  return words;
}

export async function rtfDocument(doc: PreparedDocument, platform: FontPlatform, pace?: Pace): Promise<string> {
  const colours = new ColourTable();
  const base = colours.add(doc.baseFg);
  const page = doc.pageBg ? colours.add(doc.pageBg) : 0;
  const words = doc.styles.map((style, n) => (n === 0 ? '' : styleWords(style, doc.baseFg, colours)));
  const ln = doc.lineNumbers
    ? styleWords(
        { ...doc.lineNumberStyle, bold: false, italic: false, underline: false, strike: false },
        doc.baseFg,
        colours,
      )
    : '';
  const out = new Gather();
  const font = rtfEscape(rtfFont(doc.fontFamily, platform));
  out.push(`{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 ${font};}}\n`);
  out.push(`${colours.text()}\n`);
  const size = Math.max(2, Math.round(1.5 * doc.fontSizePx));
  out.push(`{\\*\\generator Fennimar+;}\\viewkind4\\uc1\\pard\\plain\\f0\\fs${size}\\cf${base}`);
  if (page) out.push(shading(page));
  out.push(' ');
  const total = doc.lines.length;
  for (let i = 0; i < total; i++) {
    if (pace && i % PACE_LINES === 0) await pace(i, total);
    const line = doc.lines[i]!;
    if (i > 0) out.push('\n\\par ');
    if (doc.lineNumbers) {
      const number = `${padNumber(line.number, doc.numberWidth)} `;
      out.push(ln ? `{${ln} ${number}}` : number);
    }
    for (const run of line.runs) {
      const w = words[run.style];
      out.push(w ? `{${w} ${rtfEscape(run.text)}}` : rtfEscape(run.text));
    }
  }
  if (pace) await pace(total, total);
  out.push('\n}\n');
  return out.join();
}
