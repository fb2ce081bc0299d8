// The folder tree of the Remote panel: one root per connected site, children listed on demand,
// kept across listings so open folders stay open.
import { BackendError } from '../../../backend/errors';
import type { RemoteEntry } from '../../../backend/domains/remote';
import { normalizeRemotePath } from '../address';

export interface RemoteNode {
  /** Site id, NUL, normalised path: unique in the tree. */
  readonly key: string;
  readonly siteId: string;
  readonly path: string;
  /** The shown name; a root shows its site's name. */
  name: string;
  readonly isRoot: boolean;
  readonly isDir: boolean;
  entry: RemoteEntry | null;
  parent: RemoteNode | null;
  readonly depth: number;
  expanded: boolean;
  loading: boolean;
  /** Null until the folder has been listed once, then the sorted children. */
  children: RemoteNode[] | null;
  /** The message of the last failed listing. */
  error: string | null;
}

export type ListFolder = (siteId: string, path: string) => Promise<RemoteEntry[]>;

export function nodeKey(siteId: string, path: string): string {
  return `${siteId}\0${normalizeRemotePath(path)}`;
}

export function isFolderEntry(entry: Pick<RemoteEntry, 'kind' | 'targetIsDir'>): boolean {
  return entry.kind === 'dir' || (entry.kind === 'symlink' && entry.targetIsDir);
}

/** Folders first, then the collator, then UTF-16 code units so equal-looking names keep one order. */
export function remoteChildOrder(collator: Intl.Collator) {
  return (a: { name: string; isDir: boolean }, b: { name: string; isDir: boolean }): number => {
    if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
    const c = collator.compare(a.name, b.name);
    if (c !== 0) return c;
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  };
}

function remoteCollator(locale: string): Intl.Collator {
  return new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
}

export class RemoteTree {
  readonly roots: RemoteNode[] = [];
  selectedKey: string | null = null;
  private order: ReturnType<typeof remoteChildOrder>;

  constructor(locale: string) {
    this.order = remoteChildOrder(remoteCollator(locale));
  }

  /** Lists are sorted the new way at their next listing. */
  setLocale(locale: string): void {
    this.order = remoteChildOrder(remoteCollator(locale));
  }

  setRoot(siteId: string, name: string, path: string): RemoteNode {
    const normal = normalizeRemotePath(path);
    const index = this.roots.findIndex((r) => r.siteId === siteId);
    const old = index >= 0 ? this.roots[index]! : null;
    if (old && old.path === normal) {
      old.name = name;
      return old;
    }
    const root: RemoteNode = {
      key: nodeKey(siteId, normal),
      siteId,
      path: normal,
      name,
      isRoot: true,
      isDir: true,
      entry: null,
      parent: null,
      depth: 0,
      expanded: false,
      loading: false,
      children: null,
      error: null,
    };
    if (index >= 0) this.roots[index] = root;
    else this.roots.push(root);
    return root;
  }

  removeRoot(siteId: string): void {
    const index = this.roots.findIndex((r) => r.siteId === siteId);
    if (index >= 0) this.roots.splice(index, 1);
    if (this.selectedKey !== null && this.selectedKey.startsWith(`${siteId}\0`)) this.selectedKey = null;
  }

  rootOf(siteId: string): RemoteNode | null {
    return this.roots.find((r) => r.siteId === siteId) ?? null;
  }

  /** The loaded node of a site's path, searched down from the site's root. */
  find(siteId: string, path: string): RemoteNode | null {
    const root = this.rootOf(siteId);
    if (!root) return null;
    const target = normalizeRemotePath(path);
    if (target === root.path) return root;
    const prefix = root.path === '/' ? '/' : `${root.path}/`;
    if (!target.startsWith(prefix)) return null;
    const key = nodeKey(siteId, target);
    let node: RemoteNode = root;
    for (const segment of target.slice(prefix.length).split('/')) {
      const next: RemoteNode | undefined = node.children?.find((c) => c.name === segment);
      if (!next) return null;
      node = next;
    }
    return node.key === key ? node : null;
  }

  findByKey(key: string): RemoteNode | null {
    const nul = key.indexOf('\0');
    if (nul < 0) return null;
    return this.find(key.slice(0, nul), key.slice(nul + 1));
  }

  selectedNode(): RemoteNode | null {
    return this.selectedKey === null ? null : this.findByKey(this.selectedKey);
  }

  /** The visible rows, depth first. */
  rows(): RemoteNode[] {
    const out: RemoteNode[] = [];
    const walk = (node: RemoteNode) => {
      out.push(node);
      if (node.expanded && node.children) for (const child of node.children) walk(child);
    };
    for (const root of this.roots) walk(root);
    return out;
  }

  /** Lists a folder again; old subfolders that are still folders keep their state and children. */
  async load(node: RemoteNode, list: ListFolder): Promise<void> {
    if (!node.isDir) return;
    node.loading = true;
    try {
      const entries = await list(node.siteId, node.path);
      const previous = new Map((node.children ?? []).map((c) => [c.name, c]));
      const seen = new Set<string>();
      const children: RemoteNode[] = [];
      const prefix = node.path === '/' ? '/' : `${node.path}/`;
      for (const entry of entries) {
        if (entry.name === '.' || entry.name === '..') continue;
        // Listings are large: a path already in normal form is taken as it is.
        const plain = entry.path === prefix + entry.name && entry.name !== '' && !entry.name.includes('/');
        const path = plain ? entry.path : normalizeRemotePath(entry.path);
        const key = `${node.siteId}\0${path}`;
        if (seen.has(key)) continue;
        seen.add(key);
        const isDir = isFolderEntry(entry);
        // A folder that stays a folder keeps its node, so its open state, its children and
        // anything holding it (a listing under way) carry on.
        const old = previous.get(entry.name);
        if (old && old.isDir && isDir && old.key === key) {
          old.entry = entry;
          children.push(old);
          continue;
        }
        const child: RemoteNode = {
          key,
          siteId: node.siteId,
          path,
          name: entry.name,
          isRoot: false,
          isDir,
          entry,
          parent: node,
          depth: node.depth + 1,
          expanded: false,
          loading: false,
          children: null,
          error: null,
        };
        children.push(child);
      }
      children.sort(this.order);
      node.children = children;
      node.error = null;
    } catch (error) {
      node.error = BackendError.from(error).message;
      throw error;
    } finally {
      node.loading = false;
    }
  }

  async expand(node: RemoteNode, list: ListFolder): Promise<void> {
    if (!node.isDir) return;
    if (node.children === null) await this.load(node, list);
    node.expanded = true;
  }

  collapse(node: RemoteNode): void {
    node.expanded = false;
  }

  /** Lists a listed folder (or a root) again, then its open subfolders, whose failures stay on their rows. */
  async refresh(node: RemoteNode, list: ListFolder): Promise<void> {
    if (!node.isDir) return;
    if (node.children !== null || node.isRoot) await this.load(node, list);
    for (const child of node.children ?? []) {
      if (!child.isDir || !child.expanded) continue;
      try {
        await this.refresh(child, list);
      } catch {
        // Shown on the row as unavailable.
      }
    }
  }
}
