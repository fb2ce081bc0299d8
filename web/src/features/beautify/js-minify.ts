// JavaScript minifier that never joins two lines: white space holding a line break stays one line
// break, so code relying on automatic semicolons keeps working. Strings, template literals and
// regular expression literals are copied as they are.
import { stringEnd } from './css-minify';

const TIGHT = new Set(['{', '}', '(', ')', '[', ']', ';', ',', ':', '?', '=', '>', '*', '%', '&', '|', '^', '~']);
const REGEX_AFTER_WORDS = new Set([
  'return',
  'typeof',
  'instanceof',
  'in',
  'of',
  'new',
  'delete',
  'void',
  'throw',
  'case',
  'do',
  'else',
  'yield',
  'await',
]);

function isWordCode(c: number): boolean {
  return (
    (c >= 48 && c <= 57) ||
    (c >= 65 && c <= 90) ||
    (c >= 97 && c <= 122) ||
    c === 95 ||
    c === 36 ||
    c === 92 ||
    c >= 0x80
  );
}

function isSpace(c: number): boolean {
  return (
    c === 32 ||
    c === 9 ||
    c === 10 ||
    c === 13 ||
    c === 11 ||
    c === 12 ||
    c === 0xa0 ||
    c === 0xfeff ||
    c === 0x2028 ||
    c === 0x2029
  );
}

function blankNeeded(last: string, next: string): boolean {
  if ((last === '<' && next === '!') || (last === '-' && next === '>')) return true;
  if (isWordCode(last.charCodeAt(0)) && isWordCode(next.charCodeAt(0))) return true;
  return !TIGHT.has(last) && !TIGHT.has(next);
}

/** The index after a template literal starting at `start`, its ${ } expressions included. */
function templateEnd(source: string, start: number): number {
  const n = source.length;
  let i = start + 1;
  while (i < n) {
    const c = source.charCodeAt(i);
    if (c === 92) i += 2;
    else if (c === 96) return i + 1;
    else if (c === 36 && source.charCodeAt(i + 1) === 123) i = expressionEnd(source, i + 2);
    else i++;
  }
  return n;
}

/** The index after the "}" that closes an expression opened just before `start`. */
function expressionEnd(source: string, start: number): number {
  const n = source.length;
  let depth = 1;
  let i = start;
  while (i < n) {
    const c = source.charCodeAt(i);
    if (c === 34 || c === 39) i = stringEnd(source, i);
    else if (c === 96) i = templateEnd(source, i);
    else if (c === 123) {
      depth++;
      i++;
    } else if (c === 125) {
      i++;
      if (--depth === 0) return i;
    } else i++;
  }
  return n;
}

function regexEnd(source: string, start: number): number {
  const n = source.length;
  let i = start + 1;
  let inClass = false;
  while (i < n) {
    const c = source.charCodeAt(i);
    if (c === 10 || c === 13) return i;
    if (c === 92) i += 2;
    else if (c === 91) {
      inClass = true;
      i++;
    } else if (c === 93) {
      inClass = false;
      i++;
    } else if (c === 47 && !inClass) {
      i++;
      while (i < n && isWordCode(source.charCodeAt(i))) i++;
      return i;
    } else i++;
  }
  return n;
}

export function minifyJs(source: string): string {
  const out: string[] = [];
  const n = source.length;
  let i = 0;
  let last = '';
  let lastWord = '';
  // 0 none, 1 blank, 2 line break
  let pending = 0;
  // Whether the last thing written ends a value (a "/" after it divides).
  let afterValue = false;

  if (source.startsWith('#!')) {
    const eol = source.indexOf('\n');
    out.push(eol < 0 ? source : source.slice(0, eol).replace(/\r$/, ''), '\n');
    i = eol < 0 ? n : eol + 1;
  }

  const write = (text: string, endsValue: boolean, word = '') => {
    if (pending === 2) {
      if (last !== '' && last !== '\n') out.push('\n');
      if (last !== '') last = '\n';
    } else if (pending === 1 && last !== '' && last !== '\n' && blankNeeded(last, text[0]!)) out.push(' ');
    pending = 0;
    out.push(text);
    last = text[text.length - 1]!;
    lastWord = word;
    afterValue = endsValue;
  };

  while (i < n) {
    const c = source.charCodeAt(i);
    if (isSpace(c)) {
      const br = c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
      pending = br ? 2 : Math.max(pending, 1);
      i++;
      continue;
    }
    if (c === 47 /* / */) {
      const d = source.charCodeAt(i + 1);
      if (d === 47) {
        const eol = source.slice(i).search(/[\n\r\u2028\u2029]/);
        i = eol < 0 ? n : i + eol;
        pending = Math.max(pending, 1);
        continue;
      }
      if (d === 42) {
        const end = source.indexOf('*/', i + 2);
        const stop = end < 0 ? n : end + 2;
        const body = source.slice(i, stop);
        if (source.charCodeAt(i + 2) === 33) {
          write(body, false);
          pending = 2;
        } else {
          pending = /[\n\r\u2028\u2029]/.test(body) ? 2 : Math.max(pending, 1);
        }
        i = stop;
        continue;
      }
      const regexAllowed = !afterValue || REGEX_AFTER_WORDS.has(lastWord);
      if (regexAllowed) {
        const end = regexEnd(source, i);
        write(source.slice(i, end), true);
        i = end;
        continue;
      }
      write('/', false);
      i++;
      continue;
    }
    if (c === 34 || c === 39) {
      const end = stringEnd(source, i);
      write(source.slice(i, end), true);
      i = end;
      continue;
    }
    if (c === 96) {
      const end = templateEnd(source, i);
      write(source.slice(i, end), true);
      i = end;
      continue;
    }
    if (isWordCode(c)) {
      let j = i + 1;
      while (j < n && isWordCode(source.charCodeAt(j))) j++;
      // A number's fraction and exponent sign stay with it.
      if (c >= 48 && c <= 57) {
        for (;;) {
          const d = source.charCodeAt(j);
          const prev = source.charCodeAt(j - 1);
          if (
            d === 46 ||
            ((d === 43 || d === 45) && (prev === 101 || prev === 69) && !/[xX]/.test(source.slice(i, j)))
          ) {
            j++;
            while (j < n && isWordCode(source.charCodeAt(j))) j++;
          } else break;
        }
      }
      const word = source.slice(i, j);
      write(word, true, word);
      i = j;
      continue;
    }
    const ch = source[i]!;
    write(ch, ch === ')' || ch === ']');
    i++;
  }
  return out.join('');
}
