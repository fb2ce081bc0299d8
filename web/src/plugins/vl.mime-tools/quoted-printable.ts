import { ByteWriter } from '../shared/byte-writer';
import { hexValue, UPPER_DIGITS } from '../shared/hex-digits';
import { failure, success, type Outcome } from '../shared/problem';
import { decodeUtf8, encodeUtf8 } from '../shared/utf8';

const EQUALS = 61;
const MAX_LINE = 76;

/**
 * Quoted-printable as e-mail writes it: lines split at CR LF, LF or CR and joined by LF; soft line breaks keep
 * every line at most 76 characters and never cut an escape.
 */
export function qpEncode(text: string): Outcome {
  const out = new ByteWriter();
  const lines = text.split(/\r\n|\n|\r/);
  for (let l = 0; l < lines.length; l++) {
    if (l > 0) out.byte(10);
    const bytes = encodeUtf8(lines[l]);
    let column = 0;
    for (let k = 0; k < bytes.length; k++) {
      const b = bytes[k];
      const last = k === bytes.length - 1;
      // A blank at the end of a line would be dropped in transit, so there it is escaped.
      const literal = (b >= 33 && b <= 126 && b !== EQUALS) || ((b === 32 || b === 9) && !last);
      const width = literal ? 1 : 3;
      // The soft break's "=" takes the 76th column, except after the line's last token.
      if (column + width > (last ? MAX_LINE : MAX_LINE - 1)) {
        out.byte(EQUALS);
        out.byte(10);
        column = 0;
      }
      if (literal) out.byte(b);
      else {
        out.byte(EQUALS);
        out.byte(UPPER_DIGITS[b >> 4]);
        out.byte(UPPER_DIGITS[b & 15]);
      }
      column += width;
    }
  }
  return success(out.finish());
}

/**
 * Decodes quoted-printable: per line a final CR, trailing blanks and a soft-break "=" go; runs of "=XX" escapes,
 * also across soft breaks, are read as UTF-8 bytes.
 */
export function qpDecode(text: string): Outcome {
  const parts: string[] = [];
  let run = new Uint8Array(64);
  let runLength = 0;
  let runStart = -1;
  const flush = (): Outcome | null => {
    if (runLength === 0) return null;
    const decoded = decodeUtf8(run, runLength);
    if (!decoded.ok) return failure('notUtf8', escapeOffset(text, runStart, decoded.index));
    parts.push(decoded.text);
    runLength = 0;
    return null;
  };
  let lineStart = 0;
  while (lineStart <= text.length) {
    const lf = text.indexOf('\n', lineStart);
    const lineEnd = lf < 0 ? text.length : lf;
    let end = lineEnd;
    if (end > lineStart && text.charCodeAt(end - 1) === 13) end--;
    while (end > lineStart && (text.charCodeAt(end - 1) === 32 || text.charCodeAt(end - 1) === 9)) end--;
    const soft = end > lineStart && text.charCodeAt(end - 1) === EQUALS;
    if (soft) end--;
    let copied = lineStart;
    let i = lineStart;
    while (i < end) {
      if (text.charCodeAt(i) !== EQUALS) {
        i++;
        continue;
      }
      const high = i + 2 < end ? hexValue(text.charCodeAt(i + 1)) : -1;
      const low = i + 2 < end ? hexValue(text.charCodeAt(i + 2)) : -1;
      if (high < 0 || low < 0) return failure('badQp', i);
      if (i > copied) {
        const problem = flush();
        if (problem) return problem;
        parts.push(text.slice(copied, i));
      }
      if (runLength === 0) runStart = i;
      if (runLength === run.length) {
        const bigger = new Uint8Array(run.length * 2);
        bigger.set(run);
        run = bigger;
      }
      run[runLength++] = (high << 4) | low;
      i += 3;
      copied = i;
    }
    if (end > copied) {
      const problem = flush();
      if (problem) return problem;
      parts.push(text.slice(copied, end));
    }
    if (lf < 0) break;
    if (!soft) {
      const problem = flush();
      if (problem) return problem;
      parts.push('\n');
    }
    lineStart = lf + 1;
  }
  const problem = flush();
  if (problem) return problem;
  return success(parts.join(''));
}

/** Offset of the escape holding byte `index` of the run that starts at `start`; soft breaks lie between them. */
function escapeOffset(text: string, start: number, index: number): number {
  let seen = 0;
  for (let i = start; i + 2 < text.length; i++) {
    if (text.charCodeAt(i) !== EQUALS) continue;
    if (hexValue(text.charCodeAt(i + 1)) < 0 || hexValue(text.charCodeAt(i + 2)) < 0) continue;
    if (seen++ === index) return i;
    i += 2;
  }
  return start;
}
