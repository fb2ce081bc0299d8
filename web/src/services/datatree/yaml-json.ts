// JSON written as block YAML, and a reader for the YAML subset people paste: mappings, sequences,
// flow collections, block scalars and plain scalars. Only plain data comes out; no tags, no anchors.

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

const SCALAR_LIKE = /^(true|false|yes|no|on|off|null|~|[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|0x[0-9a-f]+)$/i;
const PLAIN_KEY = /^[A-Za-z0-9_.-]+$/;
const NEEDS_QUOTES = /[\n\r\t:#[\]{},&*!|>'"`%@?]/;

function keyText(key: string): string {
  return key === '' || !PLAIN_KEY.test(key) || SCALAR_LIKE.test(key) ? JSON.stringify(key) : key;
}

function scalarText(value: Exclude<Json, Json[] | { [key: string]: Json }>): string {
  if (value === null) return 'null';
  // YAML 1.1 readers take "1e-7" for a string: an exponent needs a fraction before it.
  if (typeof value === 'number') return String(value).replace(/^(-?\d+)e/, '$1.0e');
  if (typeof value !== 'string') return String(value);
  if (value === '') return '""';
  const quoted =
    SCALAR_LIKE.test(value) ||
    NEEDS_QUOTES.test(value) ||
    /^\s|\s$/u.test(value) ||
    value.startsWith('- ') ||
    value.startsWith('? ');
  return quoted ? JSON.stringify(value) : value;
}

const isEmptyCollection = (value: Json): value is Json[] | { [key: string]: Json } =>
  typeof value === 'object' &&
  value !== null &&
  (Array.isArray(value) ? value.length === 0 : Object.keys(value).length === 0);
const emptyText = (value: Json[] | { [key: string]: Json }) => (Array.isArray(value) ? '[]' : '{}');

function writeBlock(value: Json, indent: string, out: string[]): void {
  if (Array.isArray(value)) {
    for (const item of value) {
      if (isEmptyCollection(item)) out.push(`${indent}- ${emptyText(item)}`);
      else if (typeof item === 'object' && item !== null) {
        out.push(`${indent}-`);
        writeBlock(item, `${indent}  `, out);
      } else out.push(`${indent}- ${scalarText(item)}`);
    }
    return;
  }
  if (typeof value === 'object' && value !== null) {
    for (const [key, item] of Object.entries(value)) {
      if (isEmptyCollection(item)) out.push(`${indent}${keyText(key)}: ${emptyText(item)}`);
      else if (typeof item === 'object' && item !== null) {
        out.push(`${indent}${keyText(key)}:`);
        writeBlock(item, `${indent}  `, out);
      } else out.push(`${indent}${keyText(key)}: ${scalarText(item)}`);
    }
    return;
  }
  out.push(indent + scalarText(value));
}

export function jsonToYaml(text: string): string {
  const value = JSON.parse(text) as Json;
  if (isEmptyCollection(value)) return emptyText(value);
  const out: string[] = [];
  writeBlock(value, '', out);
  return out.join('\n');
}

export class YamlError extends Error {}

interface Line {
  indent: number;
  text: string;
  number: number;
}

/**
 * Calls `visit` for each character outside quotes (double quotes with backslash escapes, single
 * quotes where '' reads as two quoted runs) and stops at the first true answer: its index, or -1.
 */
function findOutsideQuotes(text: string, visit: (ch: string, at: number) => boolean): number {
  let quote: string | null = null;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quote === '"') {
      if (ch === '\\') i++;
      else if (ch === '"') quote = null;
    } else if (quote === "'") {
      if (ch === "'") quote = null;
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (visit(ch, i)) return i;
  }
  return -1;
}

/** Where a "#" outside quotes starts a comment, or -1. */
function commentStart(text: string): number {
  return findOutsideQuotes(text, (ch, i) => ch === '#' && (i === 0 || /\s/.test(text[i - 1]!)));
}

/** The first ":" outside quotes and flow nesting that is followed by white space or the end. */
function keySeparator(text: string): number {
  let depth = 0;
  return findOutsideQuotes(text, (ch, i) => {
    if (ch === '[' || ch === '{') depth++;
    else if (ch === ']' || ch === '}') depth = Math.max(0, depth - 1);
    else return ch === ':' && depth === 0 && (i + 1 === text.length || /\s/.test(text[i + 1]!));
    return false;
  });
}

/** Splits flow collection content at commas outside quotes and nesting. */
function splitFlow(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  findOutsideQuotes(text, (ch, i) => {
    if (ch === '[' || ch === '{') depth++;
    else if (ch === ']' || ch === '}') depth--;
    else if (ch === ',' && depth === 0) {
      parts.push(text.slice(start, i).trim());
      start = i + 1;
    }
    return false;
  });
  parts.push(text.slice(start).trim());
  return parts.filter((part, i) => part !== '' || i < parts.length - 1);
}

export function yamlScalar(raw: string): Json {
  const text = raw.trim();
  if (text === '' || text === 'null' || text === 'Null' || text === 'NULL' || text === '~') return null;
  if (text === 'true' || text === 'True' || text === 'TRUE') return true;
  if (text === 'false' || text === 'False' || text === 'FALSE') return false;
  if (text === '[]') return [];
  if (text === '{}') return {};
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) return JSON.parse(text) as string;
  if (text.length >= 2 && text.startsWith("'") && text.endsWith("'")) return text.slice(1, -1).replaceAll("''", "'");
  if (text.startsWith('[') && text.endsWith(']')) return splitFlow(text.slice(1, -1)).map(yamlScalar);
  if (text.startsWith('{') && text.endsWith('}')) {
    const result: { [key: string]: Json } = {};
    for (const part of splitFlow(text.slice(1, -1))) {
      const at = keySeparator(part);
      if (at < 0) throw new YamlError(`Invalid flow mapping entry: ${part}`);
      result[String(yamlScalar(part.slice(0, at)))] = yamlScalar(part.slice(at + 1));
    }
    return result;
  }
  if (/^-?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?$/.test(text)) return Number(text);
  if (/^0x[0-9a-fA-F]+$/.test(text)) return Number.parseInt(text.slice(2), 16);
  return text;
}

const isItem = (line: Line) => line.text === '-' || line.text.startsWith('- ');

class YamlReader {
  private at = 0;

  constructor(private readonly lines: Line[]) {}

  read(): Json {
    const value = this.block(this.lines[0]!.indent);
    const left = this.lines[this.at];
    if (left) throw new YamlError(`Unexpected trailing YAML on line ${left.number}`);
    return value;
  }

  private block(indent: number): Json {
    const first = this.lines[this.at]!;
    if (isItem(first)) return this.sequence(indent);
    if (keySeparator(first.text) < 0) {
      this.at++;
      return yamlScalar(first.text);
    }
    return this.mapping(indent);
  }

  private sequence(indent: number): Json[] {
    const items: Json[] = [];
    for (let line = this.lines[this.at]; line; line = this.lines[this.at]) {
      if (line.indent > indent) throw new YamlError(`Unexpected indentation on line ${line.number}`);
      if (line.indent < indent || !isItem(line)) break;
      this.at++;
      const content = line.text.slice(1).trim();
      const next = this.lines[this.at];
      if (content === '') items.push(next && next.indent > indent ? this.block(next.indent) : null);
      else if (keySeparator(content) >= 0 && !content.startsWith('{') && !content.startsWith('[')) {
        // An inline mapping: the content, then the lines at least two columns right of the dash.
        const column = line.indent + line.text.length - line.text.slice(1).trimStart().length;
        this.at--;
        this.lines[this.at] = { ...line, indent: column, text: content };
        items.push(this.mapping(column, line.indent + 2));
      } else items.push(yamlScalar(content));
    }
    return items;
  }

  /**
   * The first line sits at `firstIndent`; later lines at one indentation of at least `minIndent`
   * (that of the second line), which is `firstIndent` for a mapping that starts a line.
   */
  private mapping(firstIndent: number, minIndent = firstIndent): { [key: string]: Json } {
    const result: { [key: string]: Json } = {};
    let indent: number | null = firstIndent === minIndent ? firstIndent : null;
    let first = true;
    for (let line = this.lines[this.at]; line; line = this.lines[this.at]) {
      if (!first) {
        if (line.indent < minIndent) break;
        indent ??= line.indent;
        if (line.indent > indent) throw new YamlError(`Unexpected indentation on line ${line.number}`);
        if (line.indent < indent || isItem(line)) break;
      }
      const lineIndent = first ? firstIndent : indent!;
      first = false;
      const at = keySeparator(line.text);
      if (at < 0) throw new YamlError(`Expected "key: value" on line ${line.number}`);
      const key = String(yamlScalar(line.text.slice(0, at)));
      const value = line.text.slice(at + 1).trim();
      this.at++;
      const next = this.lines[this.at];
      if (value === '') {
        if (next && next.indent > lineIndent) result[key] = this.block(next.indent);
        else if (next && next.indent === lineIndent && isItem(next)) result[key] = this.sequence(lineIndent);
        else result[key] = null;
      } else if (/^[|>]-?$/.test(value)) result[key] = this.blockScalar(value, lineIndent);
      else result[key] = yamlScalar(value);
    }
    return result;
  }

  private blockScalar(style: string, keyIndent: number): string {
    const parts: string[] = [];
    const first = this.lines[this.at];
    if (!first || first.indent <= keyIndent) return '';
    const base = first.indent;
    while (this.lines[this.at] && this.lines[this.at]!.indent >= base) {
      const line = this.lines[this.at]!;
      parts.push(' '.repeat(line.indent - base) + line.text);
      this.at++;
    }
    return parts.join(style.startsWith('|') ? '\n' : ' ');
  }
}

export function yamlToJson(text: string): string {
  const raw = text.replace(/\r\n?/g, '\n').split('\n');
  const lines: Line[] = [];
  raw.forEach((source, i) => {
    if (/^\s*(---|\.\.\.)\s*$/.test(source)) return;
    const comment = commentStart(source);
    const kept = (comment >= 0 ? source.slice(0, comment) : source).trimEnd();
    if (kept.trim() === '') return;
    const indent = kept.length - kept.trimStart().length;
    lines.push({ indent, text: kept.trimStart(), number: i + 1 });
  });
  if (lines.length === 0) throw new YamlError('Empty YAML input');
  return JSON.stringify(new YamlReader(lines).read(), null, 2);
}
