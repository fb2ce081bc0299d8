// The file name at the cursor and how it resolves to a path.

const QUOTES = ['"', "'", '`'];
const NOT_IN_QUOTED = /[\n"<>|*?]/;
const RUN_STOP = /[\s"'`<>|*?,;()[\]{}]/u;

/** The name around `column` of `line`, or null when there is none. */
export function nameAt(line: string, column: number): string | null {
  for (const quote of QUOTES) {
    const before = line.slice(0, column);
    const count = before.split(quote).length - 1;
    if (count % 2 === 0) continue;
    const open = before.lastIndexOf(quote);
    const close = line.indexOf(quote, column);
    if (close < 0) continue;
    const inner = line.slice(open + 1, close).trim();
    if (inner && !NOT_IN_QUOTED.test(inner)) return inner;
  }
  let start = column;
  while (start > 0 && !RUN_STOP.test(line[start - 1]!)) start--;
  let end = column;
  while (end < line.length && !RUN_STOP.test(line[end]!)) end++;
  let name = line
    .slice(start, end)
    .replace(/(:\d+)+$/, '')
    .replace(/[.:]+$/, '');
  name = stripQuotes(name);
  return name || null;
}

function stripQuotes(name: string): string {
  const first = name[0];
  if (name.length >= 2 && first !== undefined && QUOTES.includes(first) && name.endsWith(first))
    return name.slice(1, -1);
  return name;
}

/** A file:// URL becomes its decoded path; anything else stays. */
function fromFileUrl(name: string): string {
  const match = /^file:\/\/(?:localhost)?(\/.*)$/i.exec(name);
  if (!match) return name;
  let path: string;
  try {
    path = decodeURIComponent(match[1]!);
  } catch {
    path = match[1]!;
  }
  return /^\/[A-Za-z]:/.test(path) ? path.slice(1) : path;
}

function isAbsolute(path: string): boolean {
  return path.startsWith('/') || path.startsWith('\\') || /^[A-Za-z]:[\\/]/.test(path);
}

/** Joins a relative name to a base folder, dropping "." and folding "..". */
function resolveAgainst(base: string, name: string): string {
  const backslash = base.includes('\\') && !base.includes('/');
  const separator = backslash ? '\\' : '/';
  const parts = `${base}${separator}${name}`.split(/[\\/]/);
  const out: string[] = [];
  for (const part of parts) {
    if (part === '.') continue;
    if (part !== '..') out.push(part);
    else if (out.length === 1 && out[0] === '')
      continue; // nothing above the root
    else if (out.length > 0 && out[out.length - 1] !== '..') out.pop();
    else out.push(part);
  }
  return out.join(separator).replace(/(.)[\\/]+$/, '$1') || separator;
}

export interface PathBases {
  documentFolder: string | null;
  lastFolder: string | null;
  home: string;
}

/** The path that a name names, or null for an empty name. */
export function resolveName(raw: string, bases: PathBases): string | null {
  let name = stripQuotes(raw.trim());
  name = fromFileUrl(name);
  if (!name) return null;
  if (name === '~' || name.startsWith('~/') || name.startsWith('~\\'))
    return resolveAgainst(bases.home, name.slice(2) || '.');
  if (isAbsolute(name)) return name;
  return resolveAgainst(bases.documentFolder ?? bases.lastFolder ?? bases.home, name);
}
