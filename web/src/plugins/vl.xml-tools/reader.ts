// A small XML reader that resolves nothing: it finds the markup and the offsets of every node so the
// printers can copy text, CDATA, comments and attribute values exactly as written. An explicit stack of
// open elements instead of recursion.
import { codePointLabel } from '../shared/char-name';
import { lineColumn } from '../shared/location';
import type { Problem } from '../shared/problem';
import { isNameStart, isXmlChar, nameEnd } from './names';

/** Strict reads one well-formed document; fragment reads any run of nodes whose tags match. */
export type Mode = 'strict' | 'fragment';

export interface Attribute {
  readonly name: string;
  /** The value with its quotes. */
  readonly value: string;
  readonly start: number;
}

export interface LeafNode {
  readonly type: 'decl' | 'doctype' | 'comment' | 'pi' | 'cdata' | 'text';
  readonly start: number;
  readonly end: number;
}

export interface ElementNode {
  readonly type: 'element';
  readonly name: string;
  readonly attributes: Attribute[];
  readonly selfClosing: boolean;
  readonly start: number;
  /** Just after the start tag's ">". */
  readonly startTagEnd: number;
  /** The "<" of the end tag (the start tag's end when self-closing). */
  endTagStart: number;
  end: number;
}

export type XmlNode = LeafNode | ElementNode;

/** What the reader reports while it reads, in document order. */
export interface XmlSink {
  /** A leaf, or an element at its start tag (`end` of the element is not known yet unless it closes itself). */
  node(node: XmlNode): void;
  /** The end tag of an element that `node` reported; its `endTagStart` and `end` are set now. */
  end(element: ElementNode): void;
}

export interface ReadOptions {
  /** The document line the text starts on, for the line a mismatched end tag names. */
  readonly firstLine?: number;
}

const PREDEFINED = new Set(['amp', 'lt', 'gt', 'quot', 'apos']);

class Failure {
  constructor(readonly problem: Problem) {}
}

function fail(code: string, offset: number, params?: Record<string, string>): never {
  throw new Failure({ code, offset, ...(params ? { params } : {}) });
}

function isSpace(c: number): boolean {
  return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
}

function isBlank(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (!isSpace(text.charCodeAt(i))) return false;
  return true;
}

class Reader {
  private pos = 0;
  private readonly strict: boolean;
  // Outside any element: how many nodes were read, and whether one that is not blank text was.
  private topNodes = 0;
  private topMarkup = false;
  private readonly open: ElementNode[] = [];
  private rootStarted = false;
  private doctypeSeen = false;
  private externalSubset = false;
  private readonly entities = new Set<string>();
  private contentStart = 0;
  // The attribute names of the tag being read, once it has too many to compare one by one.
  private attributeNames: Set<string> | null = null;

  constructor(
    private readonly text: string,
    mode: Mode,
    private readonly firstLine: number,
    private readonly sink: XmlSink | null,
  ) {
    this.strict = mode === 'strict';
  }

  read(): void {
    const text = this.text;
    if (text.charCodeAt(0) === 0xfeff) this.pos = this.contentStart = 1;
    if (this.strict) this.checkChars();
    while (this.pos < text.length) {
      if (text.charCodeAt(this.pos) !== 0x3c) this.textNode();
      else if (text.startsWith('<!--', this.pos)) this.comment();
      else if (text.startsWith('<![CDATA[', this.pos)) this.cdata();
      else if (this.isDoctype()) this.doctype();
      else if (text.startsWith('<!', this.pos)) fail('badMarkup', this.pos);
      else if (text.startsWith('<?', this.pos)) this.processingInstruction();
      else if (text.startsWith('</', this.pos)) this.endTag();
      else this.startTag();
    }
    const innermost = this.open.at(-1);
    if (innermost) fail('unclosedTag', innermost.start, { name: innermost.name });
    if (this.strict ? !this.rootStarted : this.topNodes === 0) {
      if (isBlank(text, this.contentStart, text.length)) throw new Failure({ code: 'empty' });
      throw new Failure({ code: 'noRoot' });
    }
  }

  private add(node: XmlNode): void {
    if (this.open.length === 0) {
      this.topNodes++;
      if (node.type !== 'text' || !isBlank(this.text, node.start, node.end)) this.topMarkup = true;
    }
    this.sink?.node(node);
  }

  private checkChars(): void {
    const text = this.text;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0x20 && c < 0xd800) continue;
      const code = text.codePointAt(i)!;
      if (!isXmlChar(code)) fail('badChar', i, { char: codePointLabel(code) });
      if (code > 0xffff) i++;
    }
  }

  private textNode(): void {
    const text = this.text;
    const start = this.pos;
    let end = text.indexOf('<', start);
    if (end < 0) end = text.length;
    this.pos = end;
    if (this.strict) {
      if (this.open.length === 0) {
        for (let i = start; i < end; i++) if (!isSpace(text.charCodeAt(i))) fail('textOutsideRoot', i);
      }
      this.checkReferences(start, end, true);
    }
    this.add({ type: 'text', start, end });
  }

  private comment(): void {
    const text = this.text;
    const start = this.pos;
    const close = text.indexOf('-->', start + 4);
    if (close < 0) fail('unterminatedComment', start);
    if (this.strict) {
      const dashes = text.indexOf('--', start + 4);
      if (dashes >= 0 && dashes < close) fail('commentDoubleDash', dashes);
      if (close > start + 4 && text.charCodeAt(close - 1) === 0x2d) fail('commentDoubleDash', close - 1);
    }
    this.pos = close + 3;
    this.add({ type: 'comment', start, end: this.pos });
  }

  private cdata(): void {
    const text = this.text;
    const start = this.pos;
    if (this.strict && this.open.length === 0) fail('cdataOutsideRoot', start);
    const close = text.indexOf(']]>', start + 9);
    if (close < 0) fail('unterminatedCdata', start);
    this.pos = close + 3;
    this.add({ type: 'cdata', start, end: this.pos });
  }

  private isDoctype(): boolean {
    const word = this.text.slice(this.pos, this.pos + 9);
    return this.strict ? word === '<!DOCTYPE' : word.toUpperCase() === '<!DOCTYPE';
  }

  private doctype(): void {
    const text = this.text;
    const start = this.pos;
    if (this.strict && (this.rootStarted || this.doctypeSeen)) fail('doctypeMisplaced', start);
    this.doctypeSeen = true;
    let pos = start + 9;
    let subsetStart = -1;
    for (;;) {
      if (pos >= text.length) fail('unterminatedDoctype', start);
      const c = text.charCodeAt(pos);
      if (c === 0x3e) break;
      if (c === 0x22 || c === 0x27) pos = this.quotedEnd(pos, start);
      else if (c === 0x5b && subsetStart < 0) {
        subsetStart = pos;
        pos = this.internalSubset(pos + 1, start);
      } else pos++;
    }
    const external = text.slice(start + 9, subsetStart < 0 ? pos : subsetStart);
    if (/\b(SYSTEM|PUBLIC)\b/.test(external)) this.externalSubset = true;
    this.pos = pos + 1;
    this.add({ type: 'doctype', start, end: this.pos });
  }

  /** Just after a quoted string in the DOCTYPE. */
  private quotedEnd(at: number, doctypeStart: number): number {
    const close = this.text.indexOf(this.text[at], at + 1);
    if (close < 0) fail('unterminatedDoctype', doctypeStart);
    return close + 1;
  }

  /** Reads the internal subset from `pos` to just after its "]", noting the general entities it declares. */
  private internalSubset(from: number, doctypeStart: number): number {
    const text = this.text;
    let pos = from;
    const skipTo = (marker: string, after: number): number => {
      const at = text.indexOf(marker, after);
      if (at < 0) fail('unterminatedDoctype', doctypeStart);
      return at + marker.length;
    };
    for (;;) {
      if (pos >= text.length) fail('unterminatedDoctype', doctypeStart);
      const c = text.charCodeAt(pos);
      if (c === 0x5d) return pos + 1;
      if (c === 0x22 || c === 0x27) pos = this.quotedEnd(pos, doctypeStart);
      else if (text.startsWith('<!--', pos)) pos = skipTo('-->', pos + 4);
      else if (text.startsWith('<?', pos)) pos = skipTo('?>', pos + 2);
      else if (text.startsWith('<!ENTITY', pos) && isSpace(text.charCodeAt(pos + 8))) {
        pos += 8;
        while (isSpace(text.charCodeAt(pos))) pos++;
        const end = nameEnd(text, pos);
        if (end > pos) this.entities.add(text.slice(pos, end));
        pos = Math.max(end, pos);
      } else pos++;
    }
  }

  private processingInstruction(): void {
    const text = this.text;
    const start = this.pos;
    const close = text.indexOf('?>', start + 2);
    if (close < 0) fail('unterminatedPi', start);
    const targetEnd = nameEnd(text, start + 2);
    if (targetEnd === start + 2 || (targetEnd !== close && !isSpace(text.charCodeAt(targetEnd))))
      fail('piTarget', start + 2);
    const target = text.slice(start + 2, targetEnd);
    let type: LeafNode['type'] = 'pi';
    if (target.toLowerCase() === 'xml') {
      if (target !== 'xml') fail('reservedPiTarget', start + 2, { target });
      const first = this.strict ? start === this.contentStart : !this.topMarkup;
      if (!first || this.open.length > 0) fail('xmlDeclNotFirst', start);
      type = 'decl';
    }
    this.pos = close + 2;
    this.add({ type, start, end: this.pos });
  }

  private endTag(): void {
    const text = this.text;
    const start = this.pos;
    const end = nameEnd(text, start + 2);
    if (end === start + 2) fail('badName', start + 2);
    const name = text.slice(start + 2, end);
    let pos = end;
    while (isSpace(text.charCodeAt(pos))) pos++;
    if (pos >= text.length) fail('unterminatedTag', start, { name: '/' + name });
    if (text.charCodeAt(pos) !== 0x3e) fail('expectedTagEnd', pos);
    const element = this.open.pop();
    if (!element) fail('unexpectedCloseTag', start, { name });
    if (element.name !== name) {
      const line = String(lineColumn(text, element.start).line + this.firstLine - 1);
      fail('mismatchedTag', start, { expected: element.name, found: name, line });
    }
    element.endTagStart = start;
    this.pos = element.end = pos + 1;
    this.sink?.end(element);
  }

  private startTag(): void {
    const text = this.text;
    const start = this.pos;
    const end = nameEnd(text, start + 1);
    if (end === start + 1) fail('badName', start + 1);
    const name = text.slice(start + 1, end);
    if (this.strict && this.open.length === 0 && this.rootStarted) fail('secondRoot', start);
    const attributes: Attribute[] = [];
    this.attributeNames = null;
    let pos = end;
    let selfClosing = false;
    for (;;) {
      const spaceStart = pos;
      while (isSpace(text.charCodeAt(pos))) pos++;
      if (pos >= text.length) fail('unterminatedTag', start, { name });
      const c = text.charCodeAt(pos);
      if (c === 0x3e) {
        pos++;
        break;
      }
      if (c === 0x2f && text.charCodeAt(pos + 1) === 0x3e) {
        selfClosing = true;
        pos += 2;
        break;
      }
      if (!isNameStart(text.codePointAt(pos)!))
        fail(
          c === 0x3c ? 'unterminatedTag' : 'expectedTagEnd',
          c === 0x3c ? start : pos,
          c === 0x3c ? { name } : undefined,
        );
      if (pos === spaceStart) fail('spaceBeforeAttr', pos);
      pos = this.attribute(pos, start, name, attributes);
    }
    if (this.open.length === 0) this.rootStarted = true;
    const element: ElementNode = {
      type: 'element',
      name,
      attributes,
      selfClosing,
      start,
      startTagEnd: pos,
      endTagStart: pos,
      end: pos,
    };
    this.add(element);
    if (!selfClosing) this.open.push(element);
    this.pos = pos;
  }

  /** Reads one attribute at `at`; gives the offset after its value. */
  private attribute(at: number, tagStart: number, tagName: string, attributes: Attribute[]): number {
    const text = this.text;
    const end = nameEnd(text, at);
    const name = text.slice(at, end);
    let pos = end;
    while (isSpace(text.charCodeAt(pos))) pos++;
    if (pos >= text.length) fail('unterminatedTag', tagStart, { name: tagName });
    if (text.charCodeAt(pos) !== 0x3d) fail('expectedEquals', pos, { name });
    pos++;
    while (isSpace(text.charCodeAt(pos))) pos++;
    if (pos >= text.length) fail('unterminatedTag', tagStart, { name: tagName });
    const quote = text.charCodeAt(pos);
    if (quote !== 0x22 && quote !== 0x27) fail('unquotedAttr', pos);
    const close = text.indexOf(text[pos], pos + 1);
    if (close < 0) fail('unterminatedAttr', pos);
    const lt = text.slice(pos + 1, close).indexOf('<');
    if (lt >= 0) fail('ltInAttr', pos + 1 + lt);
    if (this.strict) this.checkReferences(pos + 1, close, false);
    // A tag with thousands of attributes must not cost their square: past a few, their names go in a set.
    const seen =
      attributes.length < 16
        ? attributes.some((attribute) => attribute.name === name)
        : (this.attributeNames ??= new Set(attributes.map((attribute) => attribute.name))).has(name);
    if (seen) fail('duplicateAttr', at, { name });
    attributes.push({ name, value: text.slice(pos, close + 1), start: at });
    if (attributes.length > 16) this.attributeNames!.add(name);
    return close + 1;
  }

  /**
   * Every "&" between `from` and `to` must start a reference, ending there, to a known entity or to a
   * character XML allows; text must not hold "]]>". The first problem in the run is reported.
   */
  private checkReferences(from: number, to: number, inText: boolean): void {
    const run = this.text.slice(from, to);
    const cdataEnd = inText ? run.indexOf(']]>') : -1;
    const limit = cdataEnd >= 0 ? cdataEnd : run.length;
    for (let amp = run.indexOf('&'); amp >= 0 && amp < limit; amp = run.indexOf('&', amp + 1)) {
      const semicolon = run.indexOf(';', amp + 1);
      if (semicolon < 0) fail('badEntity', from + amp);
      const body = run.slice(amp + 1, semicolon);
      if (body.startsWith('#')) {
        const digits = /^#x[0-9a-fA-F]+$/.test(body) ? body.slice(2) : /^#[0-9]+$/.test(body) ? body.slice(1) : null;
        if (digits === null) fail('badEntity', from + amp);
        // Past eight digits no value is a character; parsing them could lose the digits that say so.
        const code = digits.replace(/^0+/, '').length > 8 ? Infinity : parseInt(digits, body[1] === 'x' ? 16 : 10);
        if (!isXmlChar(code)) fail('badCharRef', from + amp, { ref: run.slice(amp, semicolon + 1) });
      } else {
        if (body === '' || nameEnd(body, 0) !== body.length) fail('badEntity', from + amp);
        if (!PREDEFINED.has(body) && !this.entities.has(body) && !this.externalSubset)
          fail('undefinedEntity', from + amp, { name: body });
      }
    }
    if (cdataEnd >= 0) fail('cdataEndInText', from + cdataEnd);
  }
}

/** Reads the text, telling the sink (if any) what it finds; gives the first problem, or null. */
export function readXml(text: string, mode: Mode, sink: XmlSink | null, options: ReadOptions = {}): Problem | null {
  try {
    new Reader(text, mode, options.firstLine ?? 1, sink).read();
    return null;
  } catch (error) {
    if (error instanceof Failure) return error.problem;
    throw error;
  }
}
