// Paths of workspace files and the files they name, in POSIX or Windows form: a workspace file
// written on Windows keeps its form when read here, and the other way round.

export interface SplitPath {
  windows: boolean;
  /** "\\server\share\", "C:\", "/", "\" or "" for a relative path. */
  root: string;
  segments: string[];
}

const DRIVE = /^[A-Za-z]:(?:[\\/]|$)/;

export function isWindowsForm(path: string): boolean {
  return DRIVE.test(path) || path.startsWith('\\\\') || (path.includes('\\') && !path.includes('/'));
}

function normalizeSegments(parts: readonly string[], absolute: boolean): string[] {
  const out: string[] = [];
  for (const part of parts) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (out.length > 0 && out[out.length - 1] !== '..') out.pop();
      else if (!absolute) out.push('..');
    } else out.push(part);
  }
  return out;
}

export function splitPath(path: string, windows = isWindowsForm(path)): SplitPath {
  if (!windows) {
    const absolute = path.startsWith('/');
    return { windows, root: absolute ? '/' : '', segments: normalizeSegments(path.split('/'), absolute) };
  }
  let rest = path;
  let root = '';
  if (path.startsWith('\\\\') || path.startsWith('//')) {
    const [server = '', share = '', ...more] = path.slice(2).split(/[\\/]/);
    root = `\\\\${server}\\${share}\\`;
    rest = more.join('\\');
  } else if (DRIVE.test(path)) {
    root = `${path[0]!.toUpperCase()}:\\`;
    rest = path.slice(2);
  } else if (path.startsWith('\\') || path.startsWith('/')) {
    root = '\\';
    rest = path.slice(1);
  }
  return { windows, root, segments: normalizeSegments(rest.split(/[\\/]/), root !== '') };
}

export function joinPath(split: SplitPath): string {
  return split.root + split.segments.join(split.windows ? '\\' : '/');
}

export function normalizePath(path: string): string {
  return joinPath(splitPath(path));
}

export function baseName(path: string): string {
  return splitPath(path).segments.at(-1) ?? '';
}

/** The folder of a path ("" for a bare name). */
export function folderOf(path: string): string {
  const split = splitPath(path);
  return joinPath({ ...split, segments: split.segments.slice(0, -1) });
}

/** A name from a workspace file, made absolute against the workspace file's folder. */
export function resolveName(name: string, folder: string): string {
  const windows = isWindowsForm(folder);
  if (DRIVE.test(name) || name.startsWith('\\\\')) return normalizePath(name);
  const leading = name.startsWith('/') || name.startsWith('\\');
  if (windows && leading) {
    // One leading separator: the root of the workspace's own drive.
    const base = splitPath(folder, true);
    return joinPath({
      windows,
      root: base.root.length > 1 ? base.root : '\\',
      segments: normalizeSegments(name.split(/[\\/]/), true),
    });
  }
  if (!windows && name.startsWith('/')) return normalizePath(name);
  const base = splitPath(folder, windows);
  const extra = windows ? name.split(/[\\/]/) : name.split('/');
  return joinPath({ ...base, segments: normalizeSegments([...base.segments, ...extra], base.root !== '') });
}

/** How a workspace file at `workspacePath` writes the path of a file it holds. */
export function relativeName(path: string, workspacePath: string): string {
  const folder = folderOf(workspacePath);
  const windows = isWindowsForm(folder);
  if (windows !== isWindowsForm(path)) return path;
  const from = splitPath(folder, windows);
  const to = splitPath(path, windows);
  const same = (a: string, b: string) => (windows ? a.toLowerCase() === b.toLowerCase() : a === b);
  if (!same(from.root, to.root)) return joinPath(to);
  let common = 0;
  while (
    common < from.segments.length &&
    common < to.segments.length &&
    same(from.segments[common]!, to.segments[common]!)
  )
    common++;
  const ups = from.segments.slice(common).map(() => '..');
  return [...ups, ...to.segments.slice(common)].join(windows ? '\\' : '/');
}
