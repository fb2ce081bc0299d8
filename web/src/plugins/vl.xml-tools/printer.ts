// Pretty Print and Linearize: markup rewritten, everything the reader did not look inside copied as written.
import { LineStarts, TextBuilder } from '../shared/text-builder';
import type { ElementNode, XmlNode, XmlSink } from './reader';

/** Pretty output: one indentation level, and the base indentation every line after the first starts with. */
export interface Layout {
  readonly indent: string;
  readonly base: string;
}

function isBlank(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) return false;
  }
  return true;
}

function writeStartTag(out: TextBuilder, element: ElementNode): void {
  out.text('<');
  out.text(element.name);
  for (const attribute of element.attributes) {
    out.text(' ');
    out.text(attribute.name);
    out.text('=');
    out.text(attribute.value);
  }
  out.text(element.selfClosing ? '/>' : '>');
}

function writeEndTag(out: TextBuilder, element: ElementNode): void {
  out.text('</');
  out.text(element.name);
  out.text('>');
}

function isPreserved(element: ElementNode): boolean {
  return element.attributes.some(
    (attribute) => attribute.name === 'xml:space' && attribute.value.slice(1, -1) === 'preserve',
  );
}

interface Frame {
  readonly element: ElementNode;
  /** Where the output stood just after the start tag. */
  readonly mark: number;
  /** Copied as written from its start tag to its end tag: it holds text or CDATA, or preserves space. */
  asWritten: boolean;
  /** Holds an element, a comment or a processing instruction. */
  markup: boolean;
}

/**
 * Writes the nodes as the reader finds them, one per line (with a layout) or one after another (without).
 * An element's children are written as lines until one shows that the element is to be copied as written;
 * then what was written for them is taken back. What is written past `room` units is only counted.
 */
export class XmlWriter implements XmlSink {
  private readonly out: TextBuilder;
  private readonly lineStarts: LineStarts | null;
  private readonly open: Frame[] = [];
  private first = true;

  constructor(
    private readonly text: string,
    private readonly layout: Layout | null,
    room = Infinity,
  ) {
    this.out = new TextBuilder(text, room);
    this.lineStarts = layout ? new LineStarts(layout.base, layout.indent) : null;
  }

  node(node: XmlNode): void {
    const parent = this.open.at(-1);
    if (parent?.asWritten) {
      if (node.type === 'element' && !node.selfClosing)
        this.open.push({ element: node, mark: -1, asWritten: true, markup: true });
      return;
    }
    const text = this.text;
    const depth = this.open.length;
    if (node.type === 'text' || node.type === 'cdata') {
      if (node.type === 'text' && isBlank(text, node.start, node.end)) return;
      if (parent) {
        // The parent is copied as written: its children's lines are taken back.
        parent.asWritten = true;
        this.out.truncate(parent.mark);
        return;
      }
      this.line(depth);
      if (node.type === 'text' && this.layout) this.out.text(text.slice(node.start, node.end).trim());
      else this.out.copy(node.start, node.end);
      return;
    }
    if (parent) parent.markup = true;
    this.line(depth);
    if (node.type !== 'element') this.out.copy(node.start, node.end);
    else {
      const preserved = !node.selfClosing && isPreserved(node);
      if (!preserved) writeStartTag(this.out, node);
      if (!node.selfClosing)
        this.open.push({ element: node, mark: this.out.mark(), asWritten: preserved, markup: false });
    }
  }

  end(element: ElementNode): void {
    const frame = this.open.pop()!;
    if (frame.mark < 0) return;
    if (isPreserved(element)) this.out.copy(element.start, element.end);
    else {
      if (frame.asWritten) this.out.copy(element.startTagEnd, element.endTagStart);
      else if (frame.markup) this.line(this.open.length);
      writeEndTag(this.out, element);
    }
  }

  /** The length of the text printed so far, kept or only counted. */
  get size(): number {
    return this.out.size;
  }

  /** The text printed, or null when it went past the room. */
  finish(): string | null {
    return this.out.finish();
  }

  /** Starts the next node's line. */
  private line(depth: number): void {
    if (this.lineStarts && !this.first) this.lineStarts.write(this.out, depth);
    this.first = false;
  }
}
