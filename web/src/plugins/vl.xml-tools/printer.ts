// Pretty Print and Linearize: markup rewritten, everything the reader did not look inside copied as written.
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

function startTag(element: ElementNode): string {
  let tag = '<' + element.name;
  for (const attribute of element.attributes) tag += ' ' + attribute.name + '=' + attribute.value;
  return tag + (element.selfClosing ? '/>' : '>');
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
  let out = '';
  let first = true;
  const line = (depth: number, content: string): void => {
    if (layout && !first) {
      for (let d = lineStarts.length; d <= depth; d++)
        lineStarts.push(d === 0 ? '\n' + layout.base : lineStarts[d - 1] + layout.indent);
      out += lineStarts[depth];
    }
    out += content;
    first = false;
  };
  const root: Frame = { element: { children: nodes } as ElementNode, index: 0 };
  const stack: Frame[] = [root];
  while (stack.length > 0) {
    const frame = stack.at(-1)!;
    const depth = stack.length - 1;
    if (frame.index === frame.element.children.length) {
      stack.pop();
      if (frame !== root) line(depth - 1, '</' + frame.element.name + '>');
      continue;
    }
    const node = frame.element.children[frame.index++];
    if (node.type === 'text') {
      if (isBlank(text, node.start, node.end)) continue;
      const written = text.slice(node.start, node.end);
      line(depth, layout ? written.trim() : written);
    } else if (node.type !== 'element') line(depth, text.slice(node.start, node.end));
    else if (node.selfClosing) line(depth, startTag(node));
    else if (isPreserved(node)) line(depth, text.slice(node.start, node.end));
    else if (
      node.children.some(
        (child) => child.type === 'cdata' || (child.type === 'text' && !isBlank(text, child.start, child.end)),
      )
    )
      line(depth, startTag(node) + text.slice(node.startTagEnd, node.endTagStart) + '</' + node.name + '>');
    else if (node.children.every((child) => child.type === 'text'))
      line(depth, startTag(node) + '</' + node.name + '>');
    else {
      line(depth, startTag(node));
      stack.push({ element: node, index: 0 });
    }
  }
  return out;
}
