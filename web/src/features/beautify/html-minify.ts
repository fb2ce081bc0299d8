// HTML (and XML) minifier: squeezes white space between and inside tags, drops comments but the
// conditional ones, and leaves raw-text elements alone except scripts and styles, which are
// minified as JavaScript and CSS.
import { isSpace, minifyCss } from './css-minify';
import { minifyJs } from './js-minify';

const RAW_ELEMENTS = new Set(['pre', 'textarea', 'script', 'style', 'xmp', 'plaintext']);
const SCRIPT_TYPES = new Set(['text/javascript', 'application/javascript', 'module', 'text/ecmascript']);

function isLetter(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

/** Reads a tag starting at `start` ("<" then a letter or "/" and a letter); white space squeezed. */
function readTag(source: string, start: number): { text: string; end: number } {
  const n = source.length;
  const out: string[] = [];
  let i = start;
  let pendingBlank = false;
  let last = '';
  while (i < n) {
    const c = source.charCodeAt(i);
    if (isSpace(c)) {
      pendingBlank = true;
      i++;
      continue;
    }
    const ch = source[i]!;
    if ((c === 34 || c === 39) && (last === '=' || pendingBlank)) {
      const close = source.indexOf(ch, i + 1);
      const end = close < 0 ? n : close + 1;
      if (pendingBlank && last !== '=') out.push(' ');
      pendingBlank = false;
      out.push(source.slice(i, end));
      last = ch;
      i = end;
      continue;
    }
    if (ch === '>') {
      out.push('>');
      return { text: out.join(''), end: i + 1 };
    }
    if (pendingBlank && ch !== '=' && last !== '=') out.push(' ');
    pendingBlank = false;
    out.push(ch);
    last = ch;
    i++;
  }
  return { text: out.join(''), end: n };
}

function attribute(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s>]+))`, 'i').exec(tag);
  if (!match) return null;
  return match[1] ?? match[2] ?? match[3] ?? '';
}

export function minifyHtml(source: string): string {
  const out: string[] = [];
  const n = source.length;
  let i = 0;
  let textBlank = false;
  const flushBlank = () => {
    if (textBlank) out.push(' ');
    textBlank = false;
  };
  while (i < n) {
    const c = source.charCodeAt(i);
    if (isSpace(c)) {
      textBlank = true;
      i++;
      continue;
    }
    if (c !== 60 /* < */) {
      let j = i + 1;
      while (j < n && source.charCodeAt(j) !== 60 && !isSpace(source.charCodeAt(j))) j++;
      flushBlank();
      out.push(source.slice(i, j));
      i = j;
      continue;
    }
    if (source.startsWith('<!--', i)) {
      const close = source.indexOf('-->', i + 4);
      const end = close < 0 ? n : close + 3;
      if (source.startsWith('[if', i + 4) || source.startsWith('<![', i + 4)) {
        flushBlank();
        out.push(source.slice(i, end));
      }
      i = end;
      continue;
    }
    if (source.startsWith('<![CDATA[', i)) {
      const close = source.indexOf(']]>', i);
      const end = close < 0 ? n : close + 3;
      flushBlank();
      out.push(source.slice(i, end));
      i = end;
      continue;
    }
    if (source.startsWith('<!', i) || source.startsWith('<?', i)) {
      const close = source.indexOf('>', i);
      const end = close < 0 ? n : close + 1;
      flushBlank();
      out.push(source.slice(i, end));
      i = end;
      continue;
    }
    const d = source.charCodeAt(i + 1);
    const closing = d === 47;
    if (!isLetter(d) && !(closing && isLetter(source.charCodeAt(i + 2)))) {
      flushBlank();
      out.push('<');
      i++;
      continue;
    }
    const tag = readTag(source, i);
    flushBlank();
    out.push(tag.text);
    i = tag.end;
    if (closing) continue;
    const name = /^<([A-Za-z][^\s/>]*)/.exec(tag.text)![1]!.toLowerCase();
    if (!RAW_ELEMENTS.has(name) || tag.text.endsWith('/>')) continue;
    let closeAt = -1;
    if (name !== 'plaintext') {
      const closer = new RegExp(`</${name}`, 'ig');
      closer.lastIndex = i;
      closeAt = closer.exec(source)?.index ?? -1;
    }
    const end = closeAt < 0 ? n : closeAt;
    const content = source.slice(i, end);
    if (name === 'script') {
      const type = attribute(tag.text, 'type');
      out.push(type === null || SCRIPT_TYPES.has(type.trim().toLowerCase()) ? minifyJs(content).trim() : content);
    } else if (name === 'style') out.push(minifyCss(content).trim());
    else out.push(content);
    i = end;
  }
  return out.join('').trim();
}
