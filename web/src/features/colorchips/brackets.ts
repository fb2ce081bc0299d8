// Bracket depth colouring: one scan over a text window that skips comments and strings.

export interface ColoredBracket {
  pos: number;
  color: number;
}

const CLOSER: Record<string, string> = { '(': ')', '[': ']', '{': '}' };
const CLOSERS = new Set([')', ']', '}']);

/**
 * The coloured brackets of `text` (positions relative to it) that fall in [from, to).
 * An unmatched closer gets no colour; a matched one closes every bracket opened after its partner.
 */
export function scanBrackets(text: string, from = 0, to = text.length): ColoredBracket[] {
  const out: ColoredBracket[] = [];
  const stack: Array<{ closer: string; color: number }> = [];
  const n = Math.min(to, text.length);
  let i = 0;
  while (i < n) {
    const c = text[i]!;
    if (c === '/' && text[i + 1] === '/') {
      const end = text.indexOf('\n', i + 2);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      if (end < 0) break;
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'" || c === '`') {
      i++;
      while (i < n) {
        const d = text[i]!;
        if (d === '\\') i += 2;
        else if (d === c) break;
        else if (d === '\n' && c !== '`') break;
        else i++;
      }
      i++;
      continue;
    }
    const closer = CLOSER[c];
    if (closer) {
      const color = stack.length % 4;
      stack.push({ closer, color });
      if (i >= from) out.push({ pos: i, color });
    } else if (CLOSERS.has(c)) {
      for (let k = stack.length - 1; k >= 0; k--) {
        if (stack[k]!.closer !== c) continue;
        if (i >= from) out.push({ pos: i, color: stack[k]!.color });
        stack.length = k;
        break;
      }
    }
    i++;
  }
  return out;
}
