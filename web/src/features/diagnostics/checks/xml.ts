// XML: tag balance, unclosed comments, CDATA sections and processing instructions, and repeated
// attributes. Comments, CDATA, processing instructions and declarations are skipped.
import type { Collector } from '../collector';

const NAME_START = /[A-Za-z_:]/;
const NAME = /[A-Za-z_:][\w:.-]*/y;
const ATTRIBUTE = /[^\s=/>"'<]+/y;

interface Open {
  name: string;
  from: number;
  to: number;
}

const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r';

/** The end of a declaration such as <!DOCTYPE …> with an internal subset in brackets, or -1. */
function declarationEnd(text: string, from: number): number {
  let depth = 0;
  for (let at = from; at < text.length; at++) {
    const c = text[at];
    if (c === '"' || c === "'") {
      const close = text.indexOf(c, at + 1);
      if (close === -1) return -1;
      at = close;
    } else if (c === '[') depth++;
    else if (c === ']') depth = Math.max(0, depth - 1);
    else if (c === '>' && depth === 0) return at + 1;
  }
  return -1;
}

export function checkXml(out: Collector): void {
  const text = out.text;
  const stack: Open[] = [];
  let pos = text.indexOf('<');
  while (pos !== -1 && !out.full) {
    if (text.startsWith('<!--', pos)) {
      const end = text.indexOf('-->', pos + 4);
      if (end === -1) {
        out.add(pos, pos + 4, 'error', 'xml', 'Unclosed XML comment "<!--".');
        return;
      }
      pos = text.indexOf('<', end + 3);
      continue;
    }
    if (text.startsWith('<![CDATA[', pos)) {
      const end = text.indexOf(']]>', pos + 9);
      if (end === -1) {
        out.add(pos, pos + 9, 'error', 'xml', 'Unclosed CDATA section.');
        return;
      }
      pos = text.indexOf('<', end + 3);
      continue;
    }
    if (text.startsWith('<?', pos)) {
      const end = text.indexOf('?>', pos + 2);
      if (end === -1) {
        out.add(pos, pos + 2, 'error', 'xml', 'Unclosed XML processing instruction "<?".');
        return;
      }
      pos = text.indexOf('<', end + 2);
      continue;
    }
    if (text.startsWith('<!', pos)) {
      const end = declarationEnd(text, pos + 2);
      if (end === -1) return;
      pos = text.indexOf('<', end);
      continue;
    }
    const closing = text[pos + 1] === '/';
    const nameAt = pos + (closing ? 2 : 1);
    if (!NAME_START.test(text[nameAt] ?? '')) {
      pos = text.indexOf('<', pos + 1);
      continue;
    }
    NAME.lastIndex = nameAt;
    const name = NAME.exec(text)![0];
    let at = nameAt + name.length;
    const tagName = (closing ? '/' : '') + name;
    if (closing) {
      while (at < text.length && isSpace(text[at])) at++;
      if (text[at] !== '>') {
        out.add(pos, nameAt + name.length, 'error', 'xml', `Unclosed tag <${tagName}.`);
        return;
      }
      closeElement(out, stack, name, pos, at + 1);
      pos = text.indexOf('<', at + 1);
      continue;
    }
    const seen = new Set<string>();
    for (;;) {
      while (at < text.length && isSpace(text[at])) at++;
      const c = text[at];
      if (c === undefined || c === '<') {
        out.add(pos, nameAt + name.length, 'error', 'xml', `Unclosed tag <${tagName}.`);
        return;
      }
      if (c === '>') {
        stack.push({ name, from: pos, to: nameAt + name.length });
        at++;
        break;
      }
      if (c === '/' && text[at + 1] === '>') {
        at += 2;
        break;
      }
      if (c === '"' || c === "'") {
        const close = text.indexOf(c, at + 1);
        at = close === -1 ? text.length : close + 1;
        continue;
      }
      ATTRIBUTE.lastIndex = at;
      const attribute = ATTRIBUTE.exec(text);
      if (!attribute) {
        at++;
        continue;
      }
      const attributeName = attribute[0];
      if (seen.has(attributeName)) {
        out.add(
          at,
          at + attributeName.length,
          'warning',
          'xml',
          `Duplicate attribute "${attributeName}" on <${name}>.`,
        );
      } else seen.add(attributeName);
      at += attributeName.length;
      while (at < text.length && isSpace(text[at])) at++;
      if (text[at] !== '=') continue;
      at++;
      while (at < text.length && isSpace(text[at])) at++;
      const quote = text[at];
      if (quote === '"' || quote === "'") {
        const close = text.indexOf(quote, at + 1);
        at = close === -1 ? text.length : close + 1;
      } else {
        while (at < text.length && !isSpace(text[at]) && text[at] !== '>' && text[at] !== '<') at++;
      }
    }
    pos = text.indexOf('<', at);
  }
  // A scan that stopped early cannot tell which elements stay open, so only a full one reports them.
  for (let i = stack.length - 1; i >= 0 && !out.full; i--) {
    const open = stack[i];
    out.add(open.from, open.to, 'error', 'xml', `Unclosed XML tag <${open.name}>.`);
  }
}

function closeElement(out: Collector, stack: Open[], name: string, from: number, to: number): void {
  if (stack.length === 0) {
    out.add(from, to, 'error', 'xml', `Unexpected closing tag </${name}> with no matching opening tag.`);
    return;
  }
  const top = stack[stack.length - 1];
  if (top.name === name) {
    stack.pop();
    return;
  }
  let match = stack.length - 2;
  while (match >= 0 && stack[match].name !== name) match--;
  if (match < 0) {
    out.add(
      from,
      to,
      'error',
      'xml',
      `Mismatched closing tag </${name}>; expected </${top.name}> (opened on line ${out.lineOf(top.from)}).`,
    );
    return;
  }
  const line = out.lineOf(from);
  for (const inner of stack.splice(match + 1).reverse()) {
    out.add(inner.from, inner.to, 'error', 'xml', `Unclosed tag <${inner.name}> before </${name}> on line ${line}.`);
  }
  stack.pop();
}
