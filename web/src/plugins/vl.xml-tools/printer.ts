// Pretty Print and Linearize: markup rewritten, everything the reader did not look inside copied as written.
import { TextBuilder } from '../shared/text-builder';
import type { ElementNode, XmlNode } from './reader';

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
  index: number;
}

/** The nodes written one per line (with a layout) or one after another (without). */
export function printXml(text: string, nodes: readonly XmlNode[], layout: Layout | null): string {
  const lineStarts: string[] = [];
  const out = new TextBuilder(text);
  let first = true;
  // Starts the next node's line.
  const line = (depth: number): void => {
    if (layout && !first) {
      for (let d = lineStarts.length; d <= depth; d++)
        lineStarts.push(d === 0 ? '\n' + layout.base : lineStarts[d - 1] + layout.indent);
      out.text(lineStarts[depth]);
    }
    first = false;
  };
  const root: Frame = { element: { children: nodes } as ElementNode, index: 0 };
  const stack: Frame[] = [root];
  while (stack.length > 0) {
    const frame = stack.at(-1)!;
    const depth = stack.length - 1;
    if (frame.index === frame.element.children.length) {
      stack.pop();
      if (frame !== root) {
        line(depth - 1);
        writeEndTag(out, frame.element);
      }
      continue;
    }
    const node = frame.element.children[frame.index++];
    if (node.type === 'text') {
      if (isBlank(text, node.start, node.end)) continue;
      line(depth);
      if (layout) out.text(text.slice(node.start, node.end).trim());
      else out.copy(node.start, node.end);
    } else if (node.type !== 'element' || (!node.selfClosing && isPreserved(node))) {
      line(depth);
      out.copy(node.start, node.end);
    } else if (node.selfClosing) {
      line(depth);
      writeStartTag(out, node);
    } else if (
      node.children.some(
        (child) => child.type === 'cdata' || (child.type === 'text' && !isBlank(text, child.start, child.end)),
      )
    ) {
      line(depth);
      writeStartTag(out, node);
      out.copy(node.startTagEnd, node.endTagStart);
      writeEndTag(out, node);
    } else if (node.children.every((child) => child.type === 'text')) {
      line(depth);
      writeStartTag(out, node);
      writeEndTag(out, node);
    } else {
      line(depth);
      writeStartTag(out, node);
      stack.push({ element: node, index: 0 });
    }
  }
  return out.finish();
}
