// Format and minify in one pass: the text is checked against the strict JSON grammar while the
// output is written, with no tree in between. Scalars and keys are copied as they stand, so
// escapes and number text survive. It accepts exactly what the strict tree reader accepts
// (nesting depth and numeric overflow included); the reader supplies the message for the rest.
import { MAX_TREE_DEPTH } from '../../services/datatree/tree-node';

const enum Ch {
  Tab = 9,
  Lf = 10,
  Cr = 13,
  Space = 32,
  Quote = 34,
  Plus = 43,
  Comma = 44,
  Minus = 45,
  Dot = 46,
  Slash = 47,
  Zero = 48,
  Nine = 57,
  Colon = 58,
  UpperE = 69,
  OpenBracket = 91,
  Backslash = 92,
  CloseBracket = 93,
  LowerB = 98,
  LowerE = 101,
  LowerF = 102,
  LowerN = 110,
  LowerR = 114,
  LowerT = 116,
  LowerU = 117,
  OpenBrace = 123,
  CloseBrace = 125,
}

/** Integers with more digits than this may overflow a double; shorter ones never do. */
const SAFE_INTEGER_DIGITS = 308;

function isDigit(code: number): boolean {
  return code >= Ch.Zero && code <= Ch.Nine;
}

function isHex(code: number): boolean {
  return isDigit(code) || (code >= 65 && code <= 70) || (code >= 97 && code <= 102);
}

function skipSpace(text: string, pos: number): number {
  for (;;) {
    const code = text.charCodeAt(pos);
    if (code === Ch.Space || code === Ch.Lf || code === Ch.Cr || code === Ch.Tab) pos++;
    else return pos;
  }
}

/** The end of the string that opens at `open`, or -1 when it is not a valid JSON string. */
function stringEnd(text: string, open: number): number {
  const length = text.length;
  let pos = open + 1;
  for (;;) {
    if (pos >= length) return -1;
    const code = text.charCodeAt(pos);
    if (code === Ch.Quote) return pos + 1;
    if (code === Ch.Backslash) {
      const escaped = text.charCodeAt(pos + 1);
      if (escaped === Ch.LowerU) {
        if (
          pos + 5 >= length ||
          !isHex(text.charCodeAt(pos + 2)) ||
          !isHex(text.charCodeAt(pos + 3)) ||
          !isHex(text.charCodeAt(pos + 4)) ||
          !isHex(text.charCodeAt(pos + 5))
        )
          return -1;
        pos += 6;
      } else if (
        escaped === Ch.Quote ||
        escaped === Ch.Backslash ||
        escaped === Ch.Slash ||
        escaped === Ch.LowerB ||
        escaped === Ch.LowerF ||
        escaped === Ch.LowerN ||
        escaped === Ch.LowerR ||
        escaped === Ch.LowerT
      )
        pos += 2;
      else return -1;
    } else if (code < Ch.Space) return -1;
    else pos++;
  }
}

function digitsEnd(text: string, pos: number): number {
  if (!isDigit(text.charCodeAt(pos))) return -1;
  do pos++;
  while (isDigit(text.charCodeAt(pos)));
  return pos;
}

/** The end of the number at `from`, or -1 when it is malformed or overflows a double. */
function numberEnd(text: string, from: number): number {
  let pos = from;
  if (text.charCodeAt(pos) === Ch.Minus) pos++;
  const intStart = pos;
  if (text.charCodeAt(pos) === Ch.Zero) pos++;
  else if ((pos = digitsEnd(text, pos)) < 0) return -1;
  let mayOverflow = pos - intStart > SAFE_INTEGER_DIGITS;
  if (text.charCodeAt(pos) === Ch.Dot && (pos = digitsEnd(text, pos + 1)) < 0) return -1;
  const e = text.charCodeAt(pos);
  if (e === Ch.LowerE || e === Ch.UpperE) {
    pos++;
    const sign = text.charCodeAt(pos);
    if (sign === Ch.Plus || sign === Ch.Minus) pos++;
    if ((pos = digitsEnd(text, pos)) < 0) return -1;
    mayOverflow = true;
  }
  if (mayOverflow && !Number.isFinite(Number(text.slice(from, pos)))) return -1;
  return pos;
}

/** The end of the scalar at `pos`, or -1 when no valid scalar starts there. */
function scalarEnd(text: string, pos: number): number {
  const code = text.charCodeAt(pos);
  if (code === Ch.Quote) return stringEnd(text, pos);
  if (code === Ch.Minus || isDigit(code)) return numberEnd(text, pos);
  if (text.startsWith('true', pos) || text.startsWith('null', pos)) return pos + 4;
  if (text.startsWith('false', pos)) return pos + 5;
  return -1;
}

/**
 * The JSON value of `text` written with one level of `indent` per depth (on one line without
 * spaces when `indent` is empty), or null when the text is not strict JSON.
 */
export function formatStrictJson(text: string, indent: string): string | null {
  const length = text.length;
  const pretty = indent !== '';
  const colon = pretty ? ': ' : ':';
  // Line breaks with the indentation of each depth, made as deeper levels are reached.
  const breaks = [pretty ? '\n' : ''];
  const lineAt = (depth: number): string => {
    while (breaks.length <= depth) breaks.push(breaks[breaks.length - 1] + indent);
    return breaks[depth]!;
  };
  // The closing character of each open container.
  const closers = new Uint8Array(MAX_TREE_DEPTH);
  let depth = 0;
  let out = '';
  let pos = skipSpace(text, 0);
  if (pos >= length) return null;
  // Inside an object, a key and its colon come before the value.
  let keyFirst = false;
  for (;;) {
    if (keyFirst) {
      if (text.charCodeAt(pos) !== Ch.Quote) return null;
      const keyEnd = stringEnd(text, pos);
      if (keyEnd < 0) return null;
      const colonAt = skipSpace(text, keyEnd);
      if (text.charCodeAt(colonAt) !== Ch.Colon) return null;
      out += text.slice(pos, keyEnd) + colon;
      pos = skipSpace(text, colonAt + 1);
    }
    // At the start of a value, white space skipped.
    const code = text.charCodeAt(pos);
    if (code === Ch.OpenBrace || code === Ch.OpenBracket) {
      if (depth >= MAX_TREE_DEPTH) return null;
      const close = code === Ch.OpenBrace ? Ch.CloseBrace : Ch.CloseBracket;
      pos = skipSpace(text, pos + 1);
      if (text.charCodeAt(pos) !== close) {
        closers[depth++] = close;
        out += (code === Ch.OpenBrace ? '{' : '[') + lineAt(depth);
        keyFirst = close === Ch.CloseBrace;
        continue;
      }
      out += code === Ch.OpenBrace ? '{}' : '[]';
      pos++;
    } else {
      const end = scalarEnd(text, pos);
      if (end < 0) return null;
      out += text.slice(pos, end);
      pos = end;
    }
    // After a value: close containers until a comma leads to the next value.
    for (;;) {
      pos = skipSpace(text, pos);
      if (depth === 0) return pos === length ? out : null;
      const next = text.charCodeAt(pos);
      const close = closers[depth - 1]!;
      if (next === close) {
        depth--;
        out += lineAt(depth) + (close === Ch.CloseBrace ? '}' : ']');
        pos++;
        continue;
      }
      if (next !== Ch.Comma) return null;
      out += ',' + lineAt(depth);
      pos = skipSpace(text, pos + 1);
      keyFirst = close === Ch.CloseBrace;
      break;
    }
  }
}
