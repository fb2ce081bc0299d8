// Reading a Notepad++ style file ("stylers.xml" or one of its theme files) into plain records.

export interface NppStyle {
  name: string;
  styleId?: number;
  /** "#rrggbb" in lower case. */
  fg?: string;
  bg?: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  fontName?: string;
  fontSize?: number;
}

export interface NppLexer {
  name: string;
  desc: string;
  styles: NppStyle[];
}

export interface NppStyleFile {
  globals: NppStyle[];
  lexers: NppLexer[];
}

export type NppParseFailure = { ok: false; code: 'invalidXml' | 'notATheme' | 'unavailable'; message: string };
export type NppParseResult = { ok: true; value: NppStyleFile } | NppParseFailure;

const COLOUR = /^(?:#|0x)?([0-9a-f]{6}|[0-9a-f]{3})$/i;

/** "#" or "0x" (or nothing) and six or three hexadecimal digits, as "#rrggbb". */
export function readNppColour(value: string | undefined): string | undefined {
  const match = value === undefined ? null : COLOUR.exec(value.trim());
  if (!match) return undefined;
  const digits = match[1]!.toLowerCase();
  return `#${digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits}`;
}

/** Attribute values by lower-case name: Notepad++ files are not consistent about case. */
function attributesOf(element: Element): Map<string, string> {
  const out = new Map<string, string>();
  for (const attribute of Array.from(element.attributes)) {
    const name = (attribute.localName || attribute.name).toLowerCase();
    if (!out.has(name)) out.set(name, attribute.value);
  }
  return out;
}

function readStyle(element: Element): NppStyle {
  const attrs = attributesOf(element);
  const style: NppStyle = { name: (attrs.get('name') ?? '').trim() };
  const id = attrs.get('styleid')?.trim();
  if (id !== undefined && /^[+-]?\d+$/.test(id)) style.styleId = Number(id);
  const fg = readNppColour(attrs.get('fgcolor'));
  if (fg !== undefined) style.fg = fg;
  const bg = readNppColour(attrs.get('bgcolor'));
  if (bg !== undefined) style.bg = bg;
  const fontStyle = attrs.get('fontstyle')?.trim();
  if (fontStyle !== undefined && /^\d+$/.test(fontStyle)) {
    const bits = Number(fontStyle);
    style.bold = (bits & 1) !== 0;
    style.italic = (bits & 2) !== 0;
    style.underline = (bits & 4) !== 0;
  }
  const fontName = attrs.get('fontname')?.trim();
  if (fontName) style.fontName = fontName;
  const sizeText = attrs.get('fontsize')?.trim();
  const size = sizeText ? Number(sizeText) : NaN;
  if (Number.isFinite(size) && size > 0) style.fontSize = size;
  return style;
}

const localName = (element: Element) => (element.localName || element.nodeName).toLowerCase();

/** The parser's complaint: its message element, else the first line of its text, else "not XML". */
function parserMessage(error: Element): string {
  const detail = error.querySelector('div')?.textContent?.trim();
  if (detail) return detail;
  const line = (error.textContent ?? '')
    .split(/\r?\n/)
    .map((text) => text.trim())
    .find((text) => text !== '');
  return line ?? 'not XML';
}

/** Reads a style file's text; every element counts by its local name, at any depth. */
export function parseNppStyles(text: string): NppParseResult {
  if (typeof DOMParser === 'undefined') {
    return { ok: false, code: 'unavailable', message: 'no XML parser available' };
  }
  const source = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(source, 'application/xml');
  } catch (error) {
    return { ok: false, code: 'invalidXml', message: (error as Error)?.message || 'not XML' };
  }
  const failure = doc.getElementsByTagName('parsererror')[0];
  if (failure) return { ok: false, code: 'invalidXml', message: parserMessage(failure) };
  if (!doc.documentElement) return { ok: false, code: 'invalidXml', message: 'not XML' };

  const file: NppStyleFile = { globals: [], lexers: [] };
  let containers = 0;
  for (const element of Array.from(doc.getElementsByTagName('*'))) {
    const name = localName(element);
    if (name === 'globalstyles' || name === 'lexerstyles') containers++;
    else if (name === 'widgetstyle') file.globals.push(readStyle(element));
    else if (name === 'lexertype') {
      const attrs = attributesOf(element);
      file.lexers.push({
        name: (attrs.get('name') ?? '').trim(),
        desc: (attrs.get('desc') ?? '').trim(),
        styles: Array.from(element.children)
          .filter((child) => localName(child) === 'wordsstyle')
          .map(readStyle),
      });
    }
  }
  if (containers === 0 && file.globals.length === 0 && file.lexers.length === 0) {
    return { ok: false, code: 'notATheme', message: 'no <GlobalStyles> or <LexerStyles>' };
  }
  return { ok: true, value: file };
}
