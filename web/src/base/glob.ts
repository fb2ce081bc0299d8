// Globs as regular expressions over "/"-separated paths: "*" and "?" stay within one segment,
// "**" crosses segments, "[...]" is a class ("[!...]" negated), "{a,b}" alternatives, "\" escapes.
// The compiled expressions carry the "u" flag, so "?" and a class take one code point.

/** Where the dialects of the editor's globs differ. */
export interface GlobDialect {
  /** "{1..3}" stands for the numbers of the range. */
  numericRanges?: boolean;
  /** Braces with fewer than two items ("{a}", "{}") are literal text, not a group. */
  singleItemBracesLiteral?: boolean;
  /**
   * How "/" meets a class: "drop" leaves it out of the class (a negated class may still match
   * "/"); "keep" keeps it in a class and never lets a negated class match "/".
   */
  slashInClass?: 'drop' | 'keep';
}

const MAX_RANGE = 200;

function escapeChar(c: string): string {
  return /[.*+?^${}()|[\]\\/]/.test(c) ? `\\${c}` : c;
}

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

function rangeSource(inner: string): string | null {
  const range = /^([+-]?\d+)\.\.([+-]?\d+)$/.exec(inner);
  if (!range) return null;
  const a = Number(range[1]);
  const b = Number(range[2]);
  if (Math.abs(b - a) > MAX_RANGE) return null;
  const numbers: string[] = [];
  for (let n = Math.min(a, b); n <= Math.max(a, b); n++) numbers.push(String(n));
  return `(?:${numbers.join('|')})`;
}

/** The regular-expression source of a glob (not anchored), for a "u" expression. */
export function globSource(glob: string, dialect: GlobDialect = {}): string {
  const keepSlash = dialect.slashInClass === 'keep';
  let out = '';
  let i = 0;
  while (i < glob.length) {
    const c = glob[i]!;
    if (c === '\\') {
      const next = glob[i + 1];
      if (next !== undefined) out += escapeChar(next);
      i += 2;
    } else if (glob.startsWith('**/', i)) {
      out += '(?:[^/]*/)*';
      i += 3;
    } else if (glob.startsWith('**', i)) {
      out += '.*';
      i += 2;
    } else if (c === '*') {
      out += '[^/]*';
      i++;
    } else if (c === '?') {
      out += '[^/]';
      i++;
    } else if (c === '[') {
      const close = glob.indexOf(']', i + 2);
      if (close < 0) {
        out += '\\[';
        i++;
        continue;
      }
      let inner = glob.slice(i + 1, close);
      const negated = inner.startsWith('!');
      if (negated) inner = inner.slice(1);
      const body = (keepSlash ? inner : inner.replace(/\//g, '')).replace(/[\\\]^]/g, (m) => `\\${m}`);
      out += negated ? `[^${keepSlash ? '/' : ''}${body}]` : `[${body}]`;
      i = close + 1;
    } else if (c === '{') {
      const close = closingBrace(glob, i);
      const inner = close > 0 ? glob.slice(i + 1, close) : '';
      const range = close > 0 && dialect.numericRanges ? rangeSource(inner) : null;
      const items = close > 0 ? splitItems(inner) : [];
      if (range !== null) {
        out += range;
        i = close + 1;
      } else if (close > 0 && (items.length >= 2 || !dialect.singleItemBracesLiteral)) {
        out += `(?:${items.map((item) => globSource(item, dialect)).join('|')})`;
        i = close + 1;
      } else {
        out += '\\{';
        i++;
      }
    } else {
      out += escapeChar(c);
      i++;
    }
  }
  return out;
}

/** The expression matching whole strings against a glob; `flags` are added to "u". */
export function globRegExp(glob: string, dialect: GlobDialect = {}, flags = ''): RegExp {
  return new RegExp(`^${globSource(glob, dialect)}$`, `u${flags}`);
}
