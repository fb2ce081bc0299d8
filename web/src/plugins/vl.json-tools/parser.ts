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

interface Frame {
  readonly node: ObjectNode | ArrayNode;
  key: ScalarNode | null;
}

class Parser {
  private pos = 0;
  private readonly lenient: boolean;

  constructor(
    private readonly text: string,
    mode: Mode,
  ) {
    this.lenient = mode === 'lenient';
  }

  parse(): JsonNode {
    const text = this.text;
    if (text.charCodeAt(0) === 0xfeff) this.pos = 1;
    this.space();
    if (this.pos >= text.length) throw new Failure({ code: 'empty' });
    const stack: Frame[] = [];
    let root: JsonNode | undefined;
    let node: JsonNode | null = this.valueStart(stack);
    while (root === undefined) {
      if (node !== null) {
        // A finished value: hand it to its container, or it is the root.
        const top = stack.at(-1);
        if (!top) {
          root = node;
          continue;
        }
        if (top.node.kind === 'array') top.node.items.push(node);
        else {
          top.node.members.push({ key: top.key!, value: node });
          top.key = null;
        }
        node = this.afterItem(stack, top);
        continue;
      }
      // A container was just opened or a comma read: the next item, or a key and colon first.
      const top = stack.at(-1)!;
      if (top.node.kind === 'object') this.keyAndColon(top);
      node = this.valueStart(stack);
    }
    this.space();
    if (this.pos < text.length) fail('extraContent', this.pos);
    return root;
  }

  /** After an item: the end of the container (a finished value) or a comma (null: another item follows). */
  private afterItem(stack: Frame[], top: Frame): JsonNode | null {
    const text = this.text;
    this.space();
    const isArray = top.node.kind === 'array';
    const close = isArray ? 0x5d : 0x7d;
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    const c = text.charCodeAt(this.pos);
    if (c === close) {
      this.pos++;
      stack.pop();
      return top.node;
    }
    if (c !== 0x2c) fail(isArray ? 'expectedCommaOrBracket' : 'expectedCommaOrBrace', this.pos);
    const comma = this.pos++;
    this.space();
    if (text.charCodeAt(this.pos) === close) {
      if (!this.lenient) fail('trailingComma', comma);
      this.pos++;
      stack.pop();
      return top.node;
    }
    return null;
  }

  /** A value's start: a scalar (returned), or an opened container with nothing in it yet (null). */
  private valueStart(stack: Frame[]): JsonNode | null {
    const text = this.text;
    this.space();
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    const c = text.charCodeAt(this.pos);
    if (c === 0x7b || c === 0x5b) {
      const node: ObjectNode | ArrayNode = c === 0x7b ? { kind: 'object', members: [] } : { kind: 'array', items: [] };
      this.pos++;
      this.space();
      if (text.charCodeAt(this.pos) === (c === 0x7b ? 0x7d : 0x5d)) {
        this.pos++;
        return node;
      }
      stack.push({ node, key: null });
      return null;
    }
    return this.scalar();
  }

  private keyAndColon(top: Frame): void {
    const text = this.text;
    top.key = this.key();
    this.space();
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    if (text.charCodeAt(this.pos) !== 0x3a) fail('expectedColon', this.pos);
    this.pos++;
  }

  private key(): ScalarNode {
    const text = this.text;
    if (this.pos >= text.length) fail('unexpectedEnd', this.pos);
    const c = text.charCodeAt(this.pos);
    if (c === 0x22) return this.string(0x22);
    if (c === 0x27) {
      if (!this.lenient) fail('singleQuotes', this.pos);
      return this.string(0x27);
    }
    const ch = charAt(text, this.pos);
    if (!this.lenient) fail(ID_START.test(ch) ? 'unquotedKey' : 'expectedKey', this.pos);
    if (isDigit(c) || c === 0x2d || c === 0x2b || c === 0x2e) {
      const number = this.number();
      return { kind: 'string', raw: JSON.stringify(String(numberValue(number.raw))), convert: false };
    }
    return { kind: 'string', raw: JSON.stringify(this.identifier()), convert: false };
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

  private scalar(): ScalarNode {
    const text = this.text;
    const start = this.pos;
    const c = text.charCodeAt(start);
    if (c === 0x22) return this.string(0x22);
    if (c === 0x27) {
      if (!this.lenient) fail('singleQuotes', start);
      return this.string(0x27);
    }
    if (c === 0x2d || isDigit(c)) return this.number();
    if (c === 0x2b || c === 0x2e) {
      if (this.lenient) return this.number();
      if (isDigit(text.charCodeAt(start + 1))) fail('badNumber', start);
    }
    if (c === 0x7d || c === 0x5d || c === 0x2c || c === 0x3a) fail('expectedValue', start);
    const ch = charAt(text, start);
    if (!WORD_CHAR.test(ch)) fail('unexpectedChar', start, { char: charName(ch) });
    const word = this.word();
    if (word === 'true' || word === 'false' || word === 'null') return { kind: 'literal', raw: word, convert: false };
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

  private number(): ScalarNode {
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
      return { kind: 'number', raw: text.slice(start, pos), convert: true };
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
    return { kind: 'number', raw: text.slice(start, pos), convert };
  }

  private continuesWord(pos: number): boolean {
    return pos < this.text.length && ID_CONTINUE.test(charAt(this.text, pos));
  }

  private string(quote: number): ScalarNode {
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
    return { kind: 'string', raw: text.slice(start, pos + 1), convert };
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

export function parseJson(text: string, mode: Mode): ParseResult {
  try {
    return { ok: true, root: new Parser(text, mode).parse() };
  } catch (error) {
    if (error instanceof Failure) return { ok: false, problem: error.problem };
    throw error;
  }
}
