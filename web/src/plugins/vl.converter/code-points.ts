import { codePointLabel } from '../shared/char-name';
import { hexValue } from '../shared/hex-digits';
import { withLineEnd } from '../shared/line-end';
import { failure, success, type Outcome } from '../shared/problem';

/** Every character as "U+XXXX", joined by single spaces; a surrogate pair is one character. */
export function textToCodePoints(text: string, options: { readonly eol: string }): Outcome {
  const codes: string[] = [];
  for (const ch of withLineEnd(text, options.eol)) codes.push(codePointLabel(ch.codePointAt(0) ?? 0));
  return success(codes.join(' '));
}

const TOKEN_SHOWN = 12;

function isCodeSeparator(code: number): boolean {
  return (
    code === 32 || code === 9 || code === 10 || code === 13 || code === 12 || code === 11 || code === 44 || code === 59
  );
}

interface Code {
  readonly value: number;
  readonly start: number;
  readonly end: number;
}

/** Reads "U+E9", "\u00E9" or "\u{1F600}" at `i`; null when none starts there. */
function readCode(text: string, i: number): Code | null {
  const c0 = text[i];
  const c1 = text[i + 1];
  if ((c0 === 'U' || c0 === 'u') && c1 === '+') return hexRun(text, i, i + 2, 1, 6, '');
  if (c0 !== '\\' || c1 !== 'u') return null;
  if (text[i + 2] === '{') return hexRun(text, i, i + 3, 1, 6, '}');
  return hexRun(text, i, i + 2, 4, 4, '');
}

function hexRun(text: string, start: number, from: number, min: number, max: number, close: string): Code | null {
  let value = 0;
  let i = from;
  while (i < text.length && i - from < max) {
    const digit = hexValue(text.charCodeAt(i));
    if (digit < 0) break;
    value = value * 16 + digit;
    i++;
  }
  if (i - from < min) return null;
  if (close) {
    if (text[i] !== close) return null;
    i++;
  }
  return { value, start, end: i };
}

/** Reads code points written as U+XXXX, \uXXXX or \u{X…}, joining surrogate pairs. */
export function codePointsToText(text: string): Outcome {
  const out: string[] = [];
  let i = 0;
  while (i < text.length) {
    if (isCodeSeparator(text.charCodeAt(i))) {
      i++;
      continue;
    }
    const code = readCode(text, i);
    if (!code) return failure('badCodePoint', i, { token: badToken(text, i) });
    const token = text.slice(code.start, code.end);
    if (code.value > 0x10ffff) return failure('invalidCodePoint', code.start, { token });
    if (code.value >= 0xdc00 && code.value <= 0xdfff) return failure('invalidCodePoint', code.start, { token });
    if (code.value >= 0xd800 && code.value <= 0xdbff) {
      const low = readCode(text, code.end);
      if (!low || low.value < 0xdc00 || low.value > 0xdfff) return failure('invalidCodePoint', code.start, { token });
      out.push(String.fromCharCode(code.value, low.value));
      i = low.end;
      continue;
    }
    out.push(String.fromCodePoint(code.value));
    i = code.end;
  }
  return success(out.join(''));
}

/** The text from `i` up to the first separator, at most 12 characters. */
function badToken(text: string, i: number): string {
  let end = i;
  while (end < text.length && end - i < TOKEN_SHOWN && !isCodeSeparator(text.charCodeAt(end))) end++;
  return text.slice(i, end);
}
