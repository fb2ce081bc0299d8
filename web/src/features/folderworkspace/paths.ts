// Path rules of the workspace: POSIX and Windows spellings, root lengths, and the keys that
// decide equality and containment (case-insensitive only where the platform's file system is).

const DRIVE = /^[A-Za-z]:/;

export function separatorOf(path: string): '/' | '\\' {
  if (DRIVE.test(path) && path[2] === '\\') return '\\';
  if (path.startsWith('\\\\')) return '\\';
  if (path.includes('\\') && !path.includes('/')) return '\\';
  return '/';
}

function isSep(c: string | undefined, sep: '/' | '\\'): boolean {
  return sep === '\\' ? c === '\\' || c === '/' : c === '/';
}

/** Length of the root part: a UNC share, a drive, a leading separator, or nothing. */
export function rootLength(path: string): number {
  const sep = separatorOf(path);
  const unc = sep === '\\' ? /^[\\/]{2}[^\\/]+[\\/][^\\/]+[\\/]?/ : /^\/\/[^/]+\/[^/]+\/?/;
  const m = unc.exec(path);
  if (m) return m[0].length;
  if (DRIVE.test(path)) return isSep(path[2], sep) ? 3 : 2;
  return isSep(path[0], sep) ? 1 : 0;
}

export function trimPath(path: string): string {
  const sep = separatorOf(path);
  const min = rootLength(path);
  let end = path.length;
  while (end > min && isSep(path[end - 1], sep)) end--;
  return path.slice(0, end);
}

function lastSeparator(path: string): number {
  return separatorOf(path) === '\\' ? Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/')) : path.lastIndexOf('/');
}

export function baseName(path: string): string {
  const trimmed = trimPath(path);
  if (trimmed.length <= rootLength(trimmed)) return trimmed;
  return trimmed.slice(lastSeparator(trimmed) + 1);
}

export function parentPath(path: string): string | null {
  const trimmed = trimPath(path);
  const root = rootLength(trimmed);
  if (root > 0 && trimmed.length <= root) return null;
  const i = lastSeparator(trimmed);
  if (i < 0) return null;
  return i < root ? trimmed.slice(0, root) : trimmed.slice(0, i);
}

export function joinPath(folder: string, name: string): string {
  const sep = separatorOf(folder);
  return isSep(folder[folder.length - 1], sep) ? folder + name : folder + sep + name;
}

export function pathKey(path: string, caseInsensitive: boolean): string {
  const key = trimPath(path).replace(/\\/g, '/');
  return caseInsensitive ? key.toLowerCase() : key;
}

/** Whether a key lies inside (or is) a folder's key. */
export function keyInside(key: string, folderKey: string): boolean {
  if (key === folderKey) return true;
  return key.startsWith(folderKey.endsWith('/') ? folderKey : `${folderKey}/`);
}

/** The path of `path` below `folder`, with "/"; empty for the folder itself. */
export function relativePath(path: string, folder: string): string {
  const p = trimPath(path).replace(/\\/g, '/');
  const f = trimPath(folder).replace(/\\/g, '/');
  if (p.length <= f.length) return '';
  return p.slice(f.endsWith('/') ? f.length : f.length + 1);
}

export class PathRules {
  constructor(readonly caseInsensitive: boolean) {}

  key(path: string): string {
    return pathKey(path, this.caseInsensitive);
  }

  equal(a: string, b: string): boolean {
    return this.key(a) === this.key(b);
  }

  inside(path: string, folder: string): boolean {
    return keyInside(this.key(path), this.key(folder));
  }

  /** The longest of `roots` that contains the path. */
  rootOf<R extends string>(path: string, roots: readonly R[]): R | null {
    const key = this.key(path);
    let best: R | null = null;
    let bestLength = -1;
    for (const root of roots) {
      const rootKey = this.key(root);
      if (rootKey.length > bestLength && keyInside(key, rootKey)) {
        best = root;
        bestLength = rootKey.length;
      }
    }
    return best;
  }
}

export function isCaseInsensitiveOs(os: string): boolean {
  return os === 'macos' || os === 'windows';
}
