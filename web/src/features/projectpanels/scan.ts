// Add Files from Directory: finds the files of a folder under find-in-files filters and
// arranges them below a container as folders mirroring the disk.
import { matchesFileName, matchesPath, parseFileFilters, tokenizeFilters } from '../../base/search/file-filters';
import { append, createNode, fileNode, pathKey, type ProjectNode } from './model';
import { isWindowsForm, joinPath, splitPath } from './paths';
import { DOCUMENTS, FILES, type DomainSource } from '../../services/backend-domains';

export const MAX_ACCEPTED = 50_000;
export const MAX_WALKED = 200_000;

export interface ScanRequest {
  directory: string;
  filters: string;
  inSubfolders: boolean;
  inHiddenFolders: boolean;
}

export type ScanResult = { kind: 'notFound' } | { kind: 'found'; paths: string[]; truncated: boolean };

/** Folder excludes the walker can apply itself; the full filter rules run on every path after. */
export function walkExcludes(filters: string, inHiddenFolders: boolean): string[] {
  const out = inHiddenFolders ? [] : ['.*/'];
  const plain = (s: string) => !/[[\]{}]/.test(s);
  for (const token of tokenizeFilters(filters)) {
    if (token.length > 2 && token.startsWith('!+')) {
      const name = token.slice(2).replace(/^[\\/]+|[\\/]+$/g, '');
      if (name && plain(name)) out.push(`${name.split(/[\\/]/).pop()}/`);
    } else if (token.length > 2 && token[0] === '!' && (token[1] === '/' || token[1] === '\\')) {
      const parts = token
        .slice(1)
        .split(/[\\/]/)
        .filter((p) => p !== '' && p !== '.');
      if (parts.length === 0 || !parts.every(plain)) continue;
      out.push(parts.length === 1 ? `${parts[0]}/*` : `${parts.join('/')}/`);
    }
  }
  return out;
}

export async function scanDirectory(app: DomainSource, request: ScanRequest): Promise<ScanResult> {
  const files = app.service(FILES);
  const stat = await app
    .service(DOCUMENTS)
    .stat(request.directory)
    .catch(() => null);
  if (!stat?.isDir) return { kind: 'notFound' };
  const filters = parseFileFilters(request.filters);
  if (!request.inSubfolders) {
    const entries = await files.listDir(request.directory);
    const paths: string[] = [];
    for (const entry of entries) {
      const isFile = entry.kind === 'file' || (entry.kind === 'symlink' && entry.targetKind === 'file');
      if (!isFile || !matchesFileName(filters, entry.name)) continue;
      if (paths.length === MAX_ACCEPTED) return { kind: 'found', paths, truncated: true };
      paths.push(entry.path);
    }
    return { kind: 'found', paths, truncated: false };
  }
  const scope = {
    directory: request.directory,
    filters,
    inSubfolders: true,
    inHiddenFolders: request.inHiddenFolders,
    caseInsensitive: isWindowsForm(request.directory),
  };
  const paths: string[] = [];
  let capped = false;
  const handle = files.walkFiles(
    [request.directory],
    {
      respectGitignore: false,
      includeHidden: true,
      maxFiles: MAX_WALKED,
      exclude: walkExcludes(request.filters, request.inHiddenFolders),
    },
    (batch) => {
      if (capped) return;
      for (const path of batch) {
        // The name test first: it turns most paths away for the cost of two pattern tests.
        const name = path.slice(
          Math.max(path.lastIndexOf('/'), scope.caseInsensitive ? path.lastIndexOf('\\') : -1) + 1,
        );
        if (!matchesFileName(filters, name) || !matchesPath(path, scope)) continue;
        if (paths.length === MAX_ACCEPTED) {
          capped = true;
          handle.cancel();
          return;
        }
        paths.push(path);
      }
    },
  );
  const summary = await handle.done;
  return { kind: 'found', paths, truncated: capped || summary.truncated };
}

/**
 * Puts found files below `target`: one folder per sub-folder of `directory` (reusing a folder of
 * the same name, new ones after the existing folders), folders and files in name order, no
 * path twice. Answers the new file nodes.
 */
export function arrangeFound(
  target: ProjectNode,
  directory: string,
  paths: readonly string[],
  options: { caseSensitive: boolean; collator: Intl.Collator },
): ProjectNode[] {
  interface Group {
    folders: Map<string, Group>;
    files: Array<{ name: string; path: string }>;
  }
  const top: Group = { folders: new Map(), files: [] };
  const dir = splitPath(directory);
  const base = dir.segments.length;
  const windows = dir.windows;
  const prefix = `${joinPath(dir).replace(/[\\/]+$/, '')}${windows ? '\\' : '/'}`;
  for (const path of paths) {
    // Walked paths start with the folder as given; others are split in full.
    const segments = path.startsWith(prefix)
      ? path.slice(prefix.length).split(windows ? /[\\/]/ : '/')
      : splitPath(path).segments.slice(base);
    const name = segments.pop();
    if (!name) continue;
    let group = top;
    for (const folder of segments) {
      let next = group.folders.get(folder);
      if (!next) group.folders.set(folder, (next = { folders: new Map(), files: [] }));
      group = next;
    }
    group.files.push({ name, path });
  }
  const added: ProjectNode[] = [];
  const order = (a: string, b: string) => options.collator.compare(a, b);
  const place = (container: ProjectNode, group: Group) => {
    const folders = new Map<string, ProjectNode>();
    let insertAt = 0;
    container.children.forEach((child, i) => {
      if (child.kind !== 'folder') return;
      if (!folders.has(child.name)) folders.set(child.name, child);
      insertAt = i + 1;
    });
    for (const name of [...group.folders.keys()].sort(order)) {
      let folder = folders.get(name);
      if (!folder) {
        folder = append(container, createNode('folder', name), insertAt++);
        folders.set(name, folder);
      }
      place(folder, group.folders.get(name)!);
    }
    const held = new Set(
      container.children.filter((c) => c.kind === 'file').map((c) => pathKey(c.path!, options.caseSensitive)),
    );
    for (const file of [...group.files].sort((a, b) => order(a.name, b.name))) {
      const key = pathKey(file.path, options.caseSensitive);
      if (held.has(key)) continue;
      held.add(key);
      added.push(append(container, fileNode(file.path, file.name)));
    }
  };
  place(target, top);
  return added;
}
