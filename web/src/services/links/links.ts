// Finding links in text: the scheme set, candidates with their boundary test and trimming.
export const FIXED_SCHEMES = ['http://', 'https://', 'ftp://', 'file://', 'mailto:'] as const;

const SCHEME_ENTRY = /^[a-z][a-z0-9+.-]*:(\/\/)?$/;

/** The fixed schemes and the custom ones, longest first, then alphabetically. */
export function linkSchemes(custom: unknown): string[] {
  const set = new Set<string>(FIXED_SCHEMES);
  const text = typeof custom === 'string' ? custom : '';
  for (const raw of text.split(/[\s,;]+/)) {
    let entry = raw.trim().toLowerCase();
    if (entry === '') continue;
    if (!entry.includes(':')) entry += '://';
    if (SCHEME_ENTRY.test(entry)) set.add(entry);
  }
  return [...set].sort((a, b) => b.length - a.length || (a < b ? -1 : a > b ? 1 : 0));
}

export interface FoundLink {
  from: number;
  to: number;
  url: string;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
const BOUNDARY = /[\p{L}\p{N}_+.-]/u;
const OPEN_CLOSE: Record<string, string> = { '(': ')', '[': ']', '{': '}', "'": "'", '"': '"', '<': '>' };
const CLOSE_OPEN: Record<string, string> = { ')': '(', ']': '[', '}': '{' };
const TRAILING = '.,:;!?';

/** A compiled matcher for one scheme set. */
export function linkPattern(schemes: readonly string[]): RegExp {
  return new RegExp(`(?:${schemes.map(escape).join('|')})[^\\s"<>\`\\u0000-\\u001f\\u007f]+`, 'giu');
}

const count = (text: string, ch: string) => text.split(ch).length - 1;

/** Cuts a candidate at the closer of the bracket or quote before it and drops trailing punctuation. */
export function trimLink(link: string, before: string): string {
  const closer = OPEN_CLOSE[before];
  if (closer !== undefined) {
    let depth = 0;
    for (let i = 0; i < link.length; i++) {
      const ch = link[i]!;
      if (ch === closer && (closer === before || depth === 0)) {
        link = link.slice(0, i);
        break;
      }
      if (ch === before) depth++;
      else if (ch === closer) depth--;
    }
  }
  for (;;) {
    const last = link.at(-1);
    if (last === undefined) return link;
    const opener = CLOSE_OPEN[last];
    const drop =
      TRAILING.includes(last) ||
      (opener !== undefined && count(link, last) > count(link, opener)) ||
      ((last === '"' || last === "'") && count(link, last) % 2 === 1);
    if (!drop) return link;
    link = link.slice(0, -1);
  }
}

/** The links of a piece of text; `offset` is added to the positions. */
export function findLinks(text: string, pattern: RegExp, offset = 0): FoundLink[] {
  const out: FoundLink[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
    const start = m.index;
    const before = start > 0 ? text[start - 1]! : '';
    if (before !== '' && BOUNDARY.test(before)) continue;
    const url = trimLink(m[0], before);
    const scheme = /^[^:]*:(\/\/)?/.exec(url)?.[0] ?? '';
    const rest = url.slice(scheme.length);
    if (rest === '' || /^[.:/]*$/.test(rest)) continue;
    out.push({ from: offset + start, to: offset + start + url.length, url });
  }
  return out;
}
