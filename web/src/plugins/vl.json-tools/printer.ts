// Writes a parse tree back as strict JSON: scalars as written unless marked for conversion, pretty or on
// one line. Iterative, like the parser.
import { hexValue } from '../shared/hex-digits';
import { LineStarts, TextBuilder } from '../shared/text-builder';
import {
  readUnicodeEscape,
  type ArrayNode,
  type JsonNode,
  type JsonSink,
  type ObjectNode,
  type ScalarNode,
} from './parser';

/** Pretty output: one indentation level, and the base indentation every line after the first starts with. */
export interface Layout {
  readonly indent: string;
  readonly base: string;
}

const SIMPLE_ESCAPES: Record<string, string> = { b: '\b', f: '\f', n: '\n', r: '\r', t: '\t', v: '\v', '0': '\0' };

/**
 * The value of a string in the lenient grammar (its source text with the quotes). Escapes not listed stand
 * for the character itself; a backslash before a line break continues the line.
 */
export function decodeLenientString(raw: string): string {
  const body = raw.slice(1, -1);
  if (!body.includes('\\')) return body;
  let out = '';
  let from = 0;
  let i = body.indexOf('\\');
  while (i >= 0) {
    out += body.slice(from, i);
    const c = body[i + 1];
    let end = i + 2;
    if (c in SIMPLE_ESCAPES) out += SIMPLE_ESCAPES[c];
    else if (c === 'x') {
      out += String.fromCharCode(hexValue(body.charCodeAt(i + 2)) * 16 + hexValue(body.charCodeAt(i + 3)));
      end = i + 4;
    } else if (c === 'u') {
      const escaped = readUnicodeEscape(body, i + 2, true)!;
      // Four digits stand for one UTF-16 unit, so a pair written as two escapes stays a pair.
      out += escaped.end === i + 6 ? String.fromCharCode(escaped.code) : String.fromCodePoint(escaped.code);
      end = escaped.end;
    } else if (c === '\r') {
      if (body[i + 2] === '\n') end = i + 3;
    } else if (c !== '\n' && c !== '\u2028' && c !== '\u2029') {
      const code = body.codePointAt(i + 1)!;
      out += String.fromCodePoint(code);
      end = i + 1 + (code > 0xffff ? 2 : 1);
    }
    from = end;
    i = body.indexOf('\\', end);
  }
  return out + body.slice(from);
}

/** A number in the lenient grammar in its JSON form: no "+", hexadecimal as decimal, no bare ".". */
export function normalizeNumber(raw: string): string {
  let sign = '';
  let body = raw;
  if (body[0] === '+' || body[0] === '-') {
    sign = body[0] === '-' ? '-' : '';
    body = body.slice(1);
  }
  if (body[1] === 'x' || body[1] === 'X') return sign + BigInt('0x' + body.slice(2)).toString();
  if (body[0] === '.') body = '0' + body;
  body = body.replace(/\.(?![0-9])/, '');
  return sign + body;
}

/** A scalar written in a form only the lenient grammar allows, in its JSON form. */
function convertedText(kind: ScalarNode['kind'], raw: string): string {
  return kind === 'string' ? JSON.stringify(decodeLenientString(raw)) : normalizeNumber(raw);
}

function scalarText(node: ScalarNode): string {
  return node.convert ? convertedText(node.kind, node.raw) : node.raw;
}

/** The decoded value of a key, for sorting. */
export function keyName(key: ScalarNode): string {
  return key.convert ? decodeLenientString(key.raw) : (JSON.parse(key.raw) as string);
}

interface Frame {
  readonly node: ObjectNode | ArrayNode;
  index: number;
}

/** Writes the tree as JSON text: pretty with a layout, else on one line without spaces. */
export function writeJson(root: JsonNode, layout: Layout | null, out: TextBuilder): void {
  const lineStarts = layout ? new LineStarts(layout.base, layout.indent) : null;
  const separator = layout ? ': ' : ':';
  const stack: Frame[] = [];
  let node: JsonNode | null = root;
  for (;;) {
    if (node !== null) {
      if (node.kind === 'object' || node.kind === 'array') {
        const count = node.kind === 'object' ? node.members.length : node.items.length;
        if (count === 0) out.text(node.kind === 'object' ? '{}' : '[]');
        else {
          out.text(node.kind === 'object' ? '{' : '[');
          stack.push({ node, index: 0 });
        }
      } else out.text(scalarText(node));
      node = null;
    }
    const top = stack.at(-1);
    if (!top) return;
    const container = top.node;
    const count = container.kind === 'object' ? container.members.length : container.items.length;
    if (top.index < count) {
      if (top.index > 0) out.text(',');
      lineStarts?.write(out, stack.length);
      if (container.kind === 'object') {
        const member = container.members[top.index];
        out.text(scalarText(member.key));
        out.text(separator);
        node = member.value;
      } else node = container.items[top.index];
      top.index++;
    } else {
      stack.pop();
      lineStarts?.write(out, stack.length);
      out.text(container.kind === 'object' ? '}' : ']');
    }
  }
}

/** The tree as JSON text: pretty with a layout, else on one line without spaces. */
export function printJson(root: JsonNode, layout: Layout | null): string {
  const out = new TextBuilder('');
  writeJson(root, layout, out);
  return out.finish()!;
}

/** Sorts the members of every object by their decoded key in UTF-16 order; equal keys keep their order. */
export function sortKeys(root: JsonNode): void {
  const pending: JsonNode[] = [root];
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (node.kind === 'array') for (const item of node.items) pending.push(item);
    else if (node.kind === 'object') {
      const named = node.members.map((member) => ({ member, name: keyName(member.key) }));
      named.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      node.members = named.map((entry) => entry.member);
      for (const member of node.members) pending.push(member.value);
    }
  }
}

/**
 * Prints JSON as the parser reads it, without a tree: pretty with a layout, else on one line without
 * spaces. Scalars are copied from the text as written unless marked for conversion.
 */
export class JsonWriter implements JsonSink {
  private readonly out: TextBuilder;
  private readonly lineStarts: LineStarts | null;
  private depth = 0;

  /** What is written past `room` units is only counted. */
  constructor(
    private readonly text: string,
    layout: Layout | null,
    room = Infinity,
  ) {
    this.out = new TextBuilder(text, room);
    this.lineStarts = layout ? new LineStarts(layout.base, layout.indent) : null;
  }

  open(_object: boolean, at: number): void {
    this.depth++;
    this.out.copy(at, at + 1);
  }

  empty(object: boolean, start: number, end: number): void {
    if (end - start === 2) this.out.copy(start, end);
    else this.out.text(object ? '{}' : '[]');
  }

  item(commaAt: number): void {
    if (commaAt >= 0) this.out.copy(commaAt, commaAt + 1);
    this.lineStarts?.write(this.out, this.depth);
  }

  key(start: number, end: number, convert: boolean, colonAt: number): void {
    this.scalar('string', start, end, convert);
    this.colon(colonAt);
  }

  namedKey(raw: string, colonAt: number): void {
    this.out.text(raw);
    this.colon(colonAt);
  }

  scalar(kind: ScalarNode['kind'], start: number, end: number, convert: boolean): void {
    if (convert) this.out.text(convertedText(kind, this.text.slice(start, end)));
    else this.out.copy(start, end);
  }

  close(at: number): void {
    this.depth--;
    this.lineStarts?.write(this.out, this.depth);
    this.out.copy(at, at + 1);
  }

  /** The length of the text printed so far, kept or only counted. */
  get size(): number {
    return this.out.size;
  }

  /** The text printed, or null when it went past the room. */
  finish(): string | null {
    return this.out.finish();
  }

  private colon(at: number): void {
    if (this.lineStarts) this.out.text(': ');
    else this.out.copy(at, at + 1);
  }
}
