// JSON and its lenient relatives (JSON5, JavaScript object literals) read into a tree that keeps every
// scalar's source text. Iterative with an explicit stack, so nesting is limited only by memory.
import { charAt, charName } from '../shared/char-name';
import { hexValue } from '../shared/hex-digits';
import type { Problem } from '../shared/problem';

export type Mode = 'strict' | 'lenient';

export interface ScalarNode {
  readonly kind: 'string' | 'number' | 'literal';
  /** The source text. */
  readonly raw: string;
  /** Written in a form JSON does not allow: printed in its standard form. */
  readonly convert: boolean;
}

export interface Member {
  /** A string node; keys that were not double-quoted strings are already converted to one. */
  readonly key: ScalarNode;
  readonly value: JsonNode;
}

export interface ObjectNode {
  readonly kind: 'object';
  members: Member[];
}

export interface ArrayNode {
  readonly kind: 'array';
  readonly items: JsonNode[];
}

export type JsonNode = ObjectNode | ArrayNode | ScalarNode;

export type ParseResult =
  { readonly ok: true; readonly root: JsonNode } | { readonly ok: false; readonly problem: Problem };

const WORD_CUT = 40;
const ID_START = /[\p{ID_Start}$_]/u;
const ID_CONTINUE = /[\p{ID_Continue}$_\u200c\u200d]/u;
const WORD_CHAR = /[\p{L}\p{N}_$]/u;

class Failure {
  constructor(readonly problem: Problem) {}
}

function fail(code: string, offset: number, params?: Record<string, string>): never {
  throw new Failure({ code, offset, ...(params ? { params } : {}) });
}

function isDigit(c: number): boolean {
  return c >= 0x30 && c <= 0x39;
}

function isLenientSpace(c: number): boolean {
  return (
    c === 0x0b ||
    c === 0x0c ||
    c === 0xa0 ||
    c === 0xfeff ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000
  );
}

function isLineBreak(c: number): boolean {
  return c === 0x0a || c === 0x0d || c === 0x2028 || c === 0x2029;
}

/**
 * What the parser reports while it reads, in document order; offsets are in the text read. A member's key
 * comes first, then its value; `item` comes before each member or array item, with the offset of the comma
 * before it (-1 for the first).
 */
export interface JsonSink {
  open(object: boolean, at: number): void;
  /** A container with nothing in it: `start` is its opening bracket, `end` just after its closing one. */
  empty(object: boolean, start: number, end: number): void;
  item(commaAt: number): void;
  /** A key in double or single quotes; `colonAt` is where its colon is. */
  key(start: number, end: number, convert: boolean, colonAt: number): void;
  /** A key the lenient grammar wrote as a name or a number, as a JSON string. */
  namedKey(raw: string, colonAt: number): void;
  scalar(kind: ScalarNode['kind'], start: number, end: number, convert: boolean): void;
  close(at: number): void;
}

class Parser {
  private pos = 0;
  // Set by each string and number read.
  private converted = false;
  private readonly lenient: boolean;

  constructor(
    private readonly text: string,
    mode: Mode,
    private readonly sink: JsonSink,
  ) {
    this.lenient = mode === 'lenient';
  }

  parse(): void {
    const text = this.text;
    if (text.charCodeAt(0) === 0xfeff) this.pos = 1;
    this.space();
    if (this.pos >= text.length) throw new Failure({ code: 'empty' });
    // Whether each open container is an object.
    const stack: boolean[] = [];
    let done = this.valueStart(stack);
    while (stack.length > 0) {
      // A finished value ends its container or is followed by a comma and another item.
      const object = stack[stack.length - 1];
      const commaAt = done ? this.afterItem(stack, object) : -1;
      if (commaAt === -2) continue;
      this.sink.item(commaAt);
      if (object) this.keyAndColon();
      done = this.valueStart(stack);
    }
    this.space();
    if (this.pos < text.length) fail('extraContent', this.pos);
  }

  /** After an item: -2 when its container ends here, else the offset of the comma before the next item. */
  private afterItem(stack: boolean[], object: boolean): number {
    const text = this.text;
    this.space();
    const close = object ? 0x7d : 0x5d;
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    const c = text.charCodeAt(this.pos);
    if (c === close) {
      this.sink.close(this.pos++);
      stack.pop();
      return -2;
    }
    if (c !== 0x2c) fail(object ? 'expectedCommaOrBrace' : 'expectedCommaOrBracket', this.pos);
    const comma = this.pos++;
    this.space();
    if (text.charCodeAt(this.pos) === close) {
      if (!this.lenient) fail('trailingComma', comma);
      this.sink.close(this.pos++);
      stack.pop();
      return -2;
    }
    return comma;
  }

  /** A value's start: true when the value is complete (a scalar or an empty container), false when a container opened. */
  private valueStart(stack: boolean[]): boolean {
    const text = this.text;
    this.space();
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    const c = text.charCodeAt(this.pos);
    if (c === 0x7b || c === 0x5b) {
      const object = c === 0x7b;
      const start = this.pos++;
      this.space();
      if (text.charCodeAt(this.pos) === (object ? 0x7d : 0x5d)) {
        this.sink.empty(object, start, ++this.pos);
        return true;
      }
      this.sink.open(object, start);
      stack.push(object);
      return false;
    }
    this.scalar();
    return true;
  }

  private keyAndColon(): void {
    const text = this.text;
    const start = this.pos;
    const named = this.key();
    const end = this.pos;
    this.space();
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    if (text.charCodeAt(this.pos) !== 0x3a) fail('expectedColon', this.pos);
    if (named === null) this.sink.key(start, end, this.converted, this.pos);
    else this.sink.namedKey(named, this.pos);
    this.pos++;
  }

  /** Reads a key: null for a quoted one (its source is the key), else the JSON string a name or number stands for. */
  private key(): string | null {
    const text = this.text;
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    const c = text.charCodeAt(this.pos);
    if (c === 0x22) {
      this.string(0x22);
      return null;
    }
    if (c === 0x27) {
      if (!this.lenient) fail('singleQuotes', this.pos);
      this.string(0x27);
      return null;
    }
    const ch = charAt(text, this.pos);
    if (!this.lenient) fail(ID_START.test(ch) ? 'unquotedKey' : 'expectedKey', this.pos);
    if (isDigit(c) || c === 0x2d || c === 0x2b || c === 0x2e) {
      const start = this.pos;
      this.number();
      return JSON.stringify(String(numberValue(text.slice(start, this.pos))));
    }
    return JSON.stringify(this.identifier());
  }

  /** An identifier used as a property name, its "\u" escapes decoded. */
  private identifier(): string {
    const text = this.text;
    let name = '';
    for (;;) {
      const at = this.pos;
      if (at >= text.length) break;
      const first = name === '';
      let ch: string;
      if (text.charCodeAt(at) === 0x5c) {
        const escaped = text.charCodeAt(at + 1) === 0x75 ? readUnicodeEscape(text, at + 2, true) : null;
        if (!escaped || escaped.code > 0x10ffff || (escaped.code >= 0xd800 && escaped.code <= 0xdfff))
          fail(first ? 'expectedKey' : 'badEscape', at);
        ch = String.fromCodePoint(escaped.code);
        if (!(first ? ID_START : ID_CONTINUE).test(ch)) fail(first ? 'expectedKey' : 'badEscape', at);
        this.pos = escaped.end;
      } else {
        ch = charAt(text, at);
        if (!(first ? ID_START : ID_CONTINUE).test(ch)) {
          if (first) fail('expectedKey', at);
          break;
        }
        this.pos += ch.length;
      }
      name += ch;
    }
    return name;
  }

  private scalar(): void {
    const text = this.text;
    const start = this.pos;
    const c = text.charCodeAt(start);
    if (c === 0x22 || c === 0x27) {
      if (c === 0x27 && !this.lenient) fail('singleQuotes', start);
      this.string(c);
      this.sink.scalar('string', start, this.pos, this.converted);
      return;
    }
    if (c === 0x2d || isDigit(c) || ((c === 0x2b || c === 0x2e) && this.lenient)) {
      this.number();
      this.sink.scalar('number', start, this.pos, this.converted);
      return;
    }
    if ((c === 0x2b || c === 0x2e) && isDigit(text.charCodeAt(start + 1))) fail('badNumber', start);
    if (c === 0x7d || c === 0x5d || c === 0x2c || c === 0x3a) fail('expectedValue', start);
    const ch = charAt(text, start);
    if (!WORD_CHAR.test(ch)) fail('unexpectedChar', start, { char: charName(ch) });
    const word = this.word();
    if (word === 'true' || word === 'false' || word === 'null') {
      this.sink.scalar('literal', start, this.pos, false);
      return;
    }
    if (word === 'Infinity' || word === 'NaN') fail('notFinite', start);
    const shown = word.length > WORD_CUT ? word.slice(0, WORD_CUT) + '…' : word;
    fail('unexpectedWord', start, { word: shown });
  }

  private word(): string {
    const text = this.text;
    const start = this.pos;
    while (this.pos < text.length) {
      const ch = charAt(text, this.pos);
      if (!WORD_CHAR.test(ch)) break;
      this.pos += ch.length;
    }
    return text.slice(start, this.pos);
  }

  /** Reads a number; `converted` tells whether only the lenient grammar allows how it is written. */
  private number(): void {
    const text = this.text;
    const start = this.pos;
    let pos = start;
    let convert = false;
    const sign = text.charCodeAt(pos);
    if (sign === 0x2d || sign === 0x2b) {
      convert = sign === 0x2b;
      pos++;
    }
    if (text.startsWith('Infinity', pos) || text.startsWith('NaN', pos)) fail('notFinite', start);
    const c = text.charCodeAt(pos);
    if (this.lenient && c === 0x30 && (text.charCodeAt(pos + 1) | 0x20) === 0x78) {
      pos += 2;
      const digitsStart = pos;
      while (hexValue(text.charCodeAt(pos)) >= 0) pos++;
      if (pos === digitsStart || this.continuesWord(pos)) fail('badNumber', start);
      this.pos = pos;
      this.converted = true;
      return;
    }
    const intStart = pos;
    if (c === 0x30) {
      pos++;
      if (isDigit(text.charCodeAt(pos))) fail('badNumber', start);
    } else while (isDigit(text.charCodeAt(pos))) pos++;
    const intDigits = pos - intStart;
    let fractionDigits = -1;
    if (text.charCodeAt(pos) === 0x2e) {
      const fractionStart = ++pos;
      while (isDigit(text.charCodeAt(pos))) pos++;
      fractionDigits = pos - fractionStart;
    }
    if (intDigits === 0) {
      if (!this.lenient || fractionDigits <= 0) fail('badNumber', start);
      convert = true;
    }
    if (fractionDigits === 0) {
      if (!this.lenient) fail('badNumber', start);
      convert = true;
    }
    if ((text.charCodeAt(pos) | 0x20) === 0x65) {
      pos++;
      const s = text.charCodeAt(pos);
      if (s === 0x2b || s === 0x2d) pos++;
      const expStart = pos;
      while (isDigit(text.charCodeAt(pos))) pos++;
      if (pos === expStart) fail('badNumber', start);
    }
    if (text.charCodeAt(pos) === 0x2e || this.continuesWord(pos)) fail('badNumber', start);
    this.pos = pos;
    this.converted = convert;
  }

  private continuesWord(pos: number): boolean {
    return pos < this.text.length && ID_CONTINUE.test(charAt(this.text, pos));
  }

  /** Reads a string; `converted` tells whether only the lenient grammar allows how it is written. */
  private string(quote: number): void {
    const text = this.text;
    const start = this.pos;
    let convert = quote === 0x27;
    let pos = start + 1;
    for (;;) {
      if (pos >= text.length) fail('unterminatedString', start);
      const c = text.charCodeAt(pos);
      if (c === quote) break;
      if (c === 0x5c) {
        if (pos + 1 >= text.length) fail('unterminatedString', start);
        const next = this.escapeEnd(pos);
        if (next < 0) {
          convert = true;
          pos = -next;
        } else pos = next;
        continue;
      }
      if (c === 0x0a || c === 0x0d) fail('unterminatedString', start);
      if (c < 0x20) {
        if (!this.lenient) fail('controlChar', pos);
        convert = true;
      }
      pos++;
    }
    this.pos = pos + 1;
    this.converted = convert;
  }

  /** The end of the escape at `at` (a backslash); negated when only the lenient grammar allows it. */
  private escapeEnd(at: number): number {
    const text = this.text;
    const c = text.charCodeAt(at + 1);
    switch (c) {
      case 0x22:
      case 0x5c:
      case 0x2f:
      case 0x62:
      case 0x66:
      case 0x6e:
      case 0x72:
      case 0x74:
        return at + 2;
      case 0x75: {
        if (isHex4(text, at + 2)) return at + 6;
        if (!this.lenient) fail('badEscape', at);
        const escaped = readUnicodeEscape(text, at + 2, false);
        if (!escaped || escaped.code > 0x10ffff) fail('badEscape', at);
        return -escaped.end;
      }
    }
    if (!this.lenient) fail('badEscape', at);
    if (c === 0x78) {
      if (hexValue(text.charCodeAt(at + 2)) < 0 || hexValue(text.charCodeAt(at + 3)) < 0) fail('badEscape', at);
      return -(at + 4);
    }
    if ((c >= 0x31 && c <= 0x39) || (c === 0x30 && isDigit(text.charCodeAt(at + 2)))) fail('badEscape', at);
    if (c === 0x0d && text.charCodeAt(at + 2) === 0x0a) return -(at + 3);
    return -(at + 1 + charAt(text, at + 1).length);
  }

  /** White space of the mode, and comments: skipped when lenient, refused when strict. */
  private space(): void {
    const text = this.text;
    let pos = this.pos;
    for (;;) {
      const c = text.charCodeAt(pos);
      if (c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) pos++;
      else if (c === 0x2f && (text.charCodeAt(pos + 1) === 0x2f || text.charCodeAt(pos + 1) === 0x2a)) {
        if (!this.lenient) fail('comment', pos);
        pos = this.commentEnd(pos);
      } else if (this.lenient && isLenientSpace(c)) pos++;
      else break;
    }
    this.pos = pos;
  }

  private commentEnd(start: number): number {
    const text = this.text;
    if (text.charCodeAt(start + 1) === 0x2f) {
      let pos = start + 2;
      while (pos < text.length && !isLineBreak(text.charCodeAt(pos))) pos++;
      return pos;
    }
    const end = text.indexOf('*/', start + 2);
    if (end < 0) fail('unterminatedComment', start);
    return end + 2;
  }
}

function isHex4(text: string, at: number): boolean {
  return (
    hexValue(text.charCodeAt(at)) >= 0 &&
    hexValue(text.charCodeAt(at + 1)) >= 0 &&
    hexValue(text.charCodeAt(at + 2)) >= 0 &&
    hexValue(text.charCodeAt(at + 3)) >= 0
  );
}

/** The code of "XXXX" or "{X…}" (1 to 6 digits) at `at` (after "\u"), or null when neither is there. */
export function readUnicodeEscape(
  text: string,
  at: number,
  withFour: boolean,
): { readonly code: number; readonly end: number } | null {
  if (withFour && isHex4(text, at)) return { code: parseInt(text.slice(at, at + 4), 16), end: at + 4 };
  if (text.charCodeAt(at) !== 0x7b) return null;
  let pos = at + 1;
  let code = 0;
  while (hexValue(text.charCodeAt(pos)) >= 0 && pos - at <= 6) code = code * 16 + hexValue(text.charCodeAt(pos++));
  const digits = pos - at - 1;
  if (digits < 1 || digits > 6 || text.charCodeAt(pos) !== 0x7d) return null;
  return { code, end: pos + 1 };
}

/** The value of a number the lenient grammar accepted, as JavaScript reads it. */
function numberValue(raw: string): number {
  const negative = raw.startsWith('-');
  const body = raw.replace(/^[+-]/, '');
  const value = Number(body);
  return negative ? -value : value;
}

/** Reads the text, telling the sink what it finds; the first problem stops the reading. */
export function readJson(text: string, mode: Mode, sink: JsonSink): Problem | null {
  try {
    new Parser(text, mode, sink).parse();
    return null;
  } catch (error) {
    if (error instanceof Failure) return error.problem;
    throw error;
  }
}

class TreeBuilder implements JsonSink {
  root: JsonNode | null = null;
  private readonly stack: { readonly node: ObjectNode | ArrayNode; key: ScalarNode | null }[] = [];

  constructor(private readonly text: string) {}

  private add(node: JsonNode): void {
    const top = this.stack.at(-1);
    if (!top) this.root = node;
    else if (top.node.kind === 'array') top.node.items.push(node);
    else top.node.members.push({ key: top.key!, value: node });
  }

  private container(object: boolean): ObjectNode | ArrayNode {
    return object ? { kind: 'object', members: [] } : { kind: 'array', items: [] };
  }

  open(object: boolean): void {
    const node = this.container(object);
    this.add(node);
    this.stack.push({ node, key: null });
  }

  empty(object: boolean): void {
    this.add(this.container(object));
  }

  item(): void {}

  key(start: number, end: number, convert: boolean): void {
    this.stack.at(-1)!.key = { kind: 'string', raw: this.text.slice(start, end), convert };
  }

  namedKey(raw: string): void {
    this.stack.at(-1)!.key = { kind: 'string', raw, convert: false };
  }

  scalar(kind: ScalarNode['kind'], start: number, end: number, convert: boolean): void {
    this.add({ kind, raw: this.text.slice(start, end), convert });
  }

  close(): void {
    this.stack.pop();
  }
}

export function parseJson(text: string, mode: Mode): ParseResult {
  const builder = new TreeBuilder(text);
  const problem = readJson(text, mode, builder);
  return problem ? { ok: false, problem } : { ok: true, root: builder.root! };
}
