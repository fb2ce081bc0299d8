// Section patterns of ".editorconfig" files as regular expressions over relative paths.

const ESCAPED = new Set(['.', '+', '^', '$', '|', '(', ')', '[', ']', '\\']);
const MAX_RANGE = 200;

/** The index of the "}" closing the "{" at `open`, counting nested braces, or -1. */
function closingBrace(glob: string, open: number): number {
  let depth = 0;
  for (let i = open; i < glob.length; i++) {
    const c = glob[i];
    if (c === '\\') i++;
    else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return i;
  }
  return -1;
}

/** Splits at commas that are not inside nested braces. */
function splitItems(inner: string): string[] {
  const items: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < inner.length; i++) {
    const c = inner[i];
    if (c === '\\') i++;
    else if (c === '{') depth++;
    else if (c === '}') depth--;
    else if (c === ',' && depth === 0) {
      items.push(inner.slice(start, i));
      start = i + 1;
    }
  }
  items.push(inner.slice(start));
  return items;
}

const escapeChar = (c: string) => (ESCAPED.has(c) ? `\\${c}` : c);

/** The regular-expression source of a glob. */
export function globSource(glob: string): string {
  let out = '';
  let i = 0;
  while (i < glob.length) {
    const c = glob[i]!;
    if (c === '\\') {
      const next = glob[i + 1];
      if (next !== undefined) out += escapeChar(next).replace(/^([{}*?])$/, '\\$1');
      i += 2;
      continue;
    }
    if (glob.startsWith('**/', i)) {
      out += '(?:[^/]*/)*';
      i += 3;
      continue;
    }
    if (glob.startsWith('**', i)) {
      out += '.*';
      i += 2;
      continue;
    }
    if (c === '*') {
      out += '[^/]*';
      i++;
      continue;
    }
    if (c === '?') {
      out += '[^/]';
      i++;
      continue;
    }
    if (c === '[') {
      const close = glob.indexOf(']', i + 2);
      if (close < 0) {
        out += '\\[';
        i++;
        continue;
      }
      let inner = glob.slice(i + 1, close);
      let negate = false;
      if (inner.startsWith('!')) {
        negate = true;
        inner = inner.slice(1);
      }
      const body = inner.replace(/\//g, '').replace(/[\\\]^]/g, (m) => `\\${m}`);
      out += negate ? `[^${body}]` : `[${body}]`;
      i = close + 1;
      continue;
    }
    if (c === '{') {
      const close = closingBrace(glob, i);
      if (close > 0) {
        const inner = glob.slice(i + 1, close);
        const range = /^([+-]?\d+)\.\.([+-]?\d+)$/.exec(inner);
        if (range) {
          const a = Number(range[1]);
          const b = Number(range[2]);
          if (Math.abs(b - a) <= MAX_RANGE) {
            const numbers: string[] = [];
            for (let n = Math.min(a, b); n <= Math.max(a, b); n++) numbers.push(String(n));
            out += `(?:${numbers.join('|')})`;
            i = close + 1;
            continue;
          }
        } else {
          const items = splitItems(inner);
          if (items.length >= 2) {
            out += `(?:${items.map(globSource).join('|')})`;
            i = close + 1;
            continue;
          }
        }
      }
      out += '\\{';
      i++;
      continue;
    }
    if (c === '}') {
      out += '\\}';
      i++;
      continue;
    }
    out += escapeChar(c);
    i++;
  }
  return out;
}

/** The matcher of a section pattern, or null when it does not compile (it then matches nothing). */
export function compileSection(pattern: string): RegExp | null {
  const anchored = pattern.includes('/') ? pattern.replace(/^\//, '') : `**/${pattern}`;
  try {
    // "u" so that "?" and "[...]" take one character, not half of a surrogate pair.
    return new RegExp(`^${globSource(anchored)}$`, 'u');
  } catch {
    return null;
  }
}
