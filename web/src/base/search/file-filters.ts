// The file and folder filters of find in files: "*.c !*.test.c !+node_modules !\src\gen".
// Names compare after full lower-case folding (as the back end folds them, so "İ" is "i̇");
// "*" is any run of characters and "?" one character.

export interface FileFilters {
  /** Empty: every file. */
  include: RegExp[];
  excludeFiles: RegExp[];
  /** One pattern per folder below the searched folder. */
  excludePaths: RegExp[][];
  /** Folder names excluded at any depth. */
  excludeDirs: RegExp[];
}

const SEPARATOR = /[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000;]/u;

/** Each character replaced by its full lower-case mapping, which may be several characters. */
const fold = (text: string) => text.toLowerCase();

function globToRegExp(glob: string): RegExp {
  let source = '';
  for (const c of fold(glob))
    source += c === '*' ? '[^]*' : c === '?' ? '[^]' : c.replace(/[.+^${}()|[\]\\/]/g, '\\$&');
  return new RegExp(`^${source}$`, 'u');
}

/** Entries separated by white space or ";", double quotes grouping one entry. */
export function tokenizeFilters(text: string): string[] {
  const out: string[] = [];
  let cur = '';
  let quoted = false;
  for (const c of text) {
    if (c === '"') quoted = !quoted;
    else if (!quoted && SEPARATOR.test(c)) {
      if (cur) out.push(cur);
      cur = '';
    } else cur += c;
  }
  if (cur) out.push(cur);
  return out;
}

const splitPath = (s: string) => s.split(/[\\/]/);

export function parseFileFilters(text: string): FileFilters {
  const f: FileFilters = { include: [], excludeFiles: [], excludePaths: [], excludeDirs: [] };
  let allFiles = false;
  for (const t of tokenizeFilters(text)) {
    if (t.length >= 2 && t.startsWith('!+')) {
      const rest = t.slice(2).replace(/^[\\/]+|[\\/]+$/g, '');
      if (rest) f.excludeDirs.push(globToRegExp(splitPath(rest).pop()!));
    } else if (t.length >= 2 && t[0] === '!' && (t[1] === '/' || t[1] === '\\')) {
      const globs = splitPath(t.slice(1))
        .filter((p) => p !== '' && p !== '.')
        .map(globToRegExp);
      if (globs.length) f.excludePaths.push(globs);
    } else if (t.length >= 2 && t[0] === '!') f.excludeFiles.push(globToRegExp(t.slice(1)));
    else if (t === '*' || t === '*.*') allFiles = true;
    else if (t !== '!') f.include.push(globToRegExp(t));
  }
  if (allFiles) f.include = [];
  return f;
}

export function matchesFileName(filters: FileFilters, name: string): boolean {
  const folded = fold(name);
  if (filters.include.length && !filters.include.some((re) => re.test(folded))) return false;
  return !filters.excludeFiles.some((re) => re.test(folded));
}

/** Whether a folder, given by its names below the searched folder, is excluded. */
export function excludesFolder(filters: FileFilters, components: readonly string[]): boolean {
  if (components.length === 0) return false;
  const folded = components.map(fold);
  const last = folded[folded.length - 1]!;
  if (filters.excludeDirs.some((re) => re.test(last))) return true;
  return filters.excludePaths.some(
    (globs) => globs.length === folded.length && globs.every((re, i) => re.test(folded[i]!)),
  );
}

export interface PathScope {
  directory: string;
  filters: FileFilters;
  inSubfolders: boolean;
  inHiddenFolders: boolean;
  caseInsensitive: boolean;
}

const trimSlashes = (p: string) => p.replace(/[\\/]+$/, '');

/** Whether a file path lies in the searched folder under the rules, and its name passes. */
export function matchesPath(path: string, scope: PathScope): boolean {
  const dir = trimSlashes(scope.directory);
  const fold = (s: string) => (scope.caseInsensitive ? s.toLowerCase() : s);
  const p = path.replace(/\\/g, '/');
  const d = dir.replace(/\\/g, '/');
  const prefix = d === '' ? '/' : d + '/';
  if (!fold(p).startsWith(fold(prefix))) return false;
  const parts = p.slice(prefix.length).split('/');
  const name = parts.pop()!;
  if (!name) return false;
  if (parts.length > 0 && !scope.inSubfolders) return false;
  if (!scope.inHiddenFolders && parts.some((s) => s.startsWith('.'))) return false;
  for (let n = 1; n <= parts.length; n++) if (excludesFolder(scope.filters, parts.slice(0, n))) return false;
  return matchesFileName(scope.filters, name);
}
