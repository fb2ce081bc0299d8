// Which open documents a batch of folder-watch events concerns.
import type { FsEvent } from '../../backend/types';
import { nameOf, parentFolder, pathKey } from './files';

export interface RoutedDocument {
  id: string;
  path: string;
  realPath: string | null;
}

export interface Routing {
  /** Affected documents, with whether any of their events was structural. */
  affected: Map<string, boolean>;
  /** Documents beside a changed file, checked later unless affected themselves. */
  siblings: Set<string>;
  /** Documents whose real path must be resolved again (a structural event on their path). */
  resolveAgain: Set<string>;
}

const STRUCTURAL = new Set(['create', 'remove', 'rename']);

export function routeEvents(
  events: readonly FsEvent[],
  docs: readonly RoutedDocument[],
  watchesFolder: (folderKey: string) => boolean,
  os: string,
): Routing {
  const key = (p: string) => pathKey(p, os);
  const folderKey = (p: string) => {
    const folder = parentFolder(p);
    return folder === null ? null : key(folder);
  };
  const fold = (name: string) => (os === 'linux' ? name : name.toLowerCase());
  const entries = docs.map((doc) => ({
    doc,
    pathKey: key(doc.path),
    realKey: doc.realPath === null ? null : key(doc.realPath),
    folders: [folderKey(doc.path), doc.realPath === null ? null : folderKey(doc.realPath)],
    name: fold(nameOf(doc.path)),
  }));
  const routing: Routing = { affected: new Map(), siblings: new Set(), resolveAgain: new Set() };
  const affect = (id: string, structural: boolean) =>
    routing.affected.set(id, (routing.affected.get(id) ?? false) || structural);

  for (const event of events) {
    const structural = STRUCTURAL.has(event.kind);
    const paths = event.paths ?? [];
    if (paths.length === 0) {
      for (const e of entries) affect(e.doc.id, structural);
      continue;
    }
    for (const path of paths) {
      const k = key(path);
      let found = false;
      for (const e of entries) {
        if (e.pathKey === k) {
          affect(e.doc.id, structural);
          if (structural) routing.resolveAgain.add(e.doc.id);
          found = true;
        }
        if (e.realKey === k) {
          affect(e.doc.id, structural);
          found = true;
        }
      }
      if (found) continue;
      if (watchesFolder(k)) {
        for (const e of entries) if (e.folders.includes(k)) affect(e.doc.id, structural);
        continue;
      }
      const parent = folderKey(path);
      if (parent !== null && watchesFolder(parent)) {
        for (const e of entries) if (e.folders.includes(parent)) routing.siblings.add(e.doc.id);
        continue;
      }
      const name = fold(nameOf(path));
      for (const e of entries) if (e.name === name) affect(e.doc.id, structural);
    }
  }
  return routing;
}
