// The workspace tree: root folders, lazily listed children, the selection and the flat row
// list that the virtual view draws.
import { Emitter } from '../../base/events';
import type { DirEntry } from '../../backend/types';
import { childComparator, isDirEntry, isEntryShown, type EntryFilter } from './filter';
import { baseName, joinPath, keyInside, PathRules, relativePath } from './paths';

export type NodeKind = DirEntry['kind'];

export interface WorkspaceNode {
  key: string;
  path: string;
  name: string;
  isRoot: boolean;
  isDir: boolean;
  kind: NodeKind;
  hidden: boolean;
  size: number;
  mtimeMs: number;
  depth: number;
  parent: WorkspaceNode | null;
  root: WorkspaceNode;
  /** The last listing, unfiltered; null when never loaded. */
  entries: DirEntry[] | null;
  /** Shown children, filtered and sorted; null when never loaded. */
  children: WorkspaceNode[] | null;
  expanded: boolean;
  loading: boolean;
  /** The error code of the last failed listing. */
  error: string | null;
}

export interface ListingOutcome {
  /** Children whose spelling changed while expanded: they need a new listing. */
  reload: WorkspaceNode[];
}

export class WorkspaceTree {
  roots: WorkspaceNode[] = [];
  readonly nodes = new Map<string, WorkspaceNode>();
  selectedKey: string | null = null;
  version = 0;
  private rowCache: WorkspaceNode[] | null = null;
  private rowIndex: Map<string, number> | null = null;
  private readonly changedEmitter = new Emitter<void>();
  readonly onDidChange = this.changedEmitter.event;

  constructor(public rules: PathRules) {}

  nodeKey(root: WorkspaceNode | string, path: string): string {
    const rootKey = typeof root === 'string' ? this.rules.key(root) : this.rules.key(root.path);
    return `${rootKey}\u0000${this.rules.key(path)}`;
  }

  changed(): void {
    this.version++;
    this.rowCache = null;
    this.changedEmitter.fire();
  }

  get selected(): WorkspaceNode | null {
    return this.selectedKey === null ? null : (this.nodes.get(this.selectedKey) ?? null);
  }

  select(node: WorkspaceNode | null): void {
    const key = node?.key ?? null;
    if (key === this.selectedKey) return;
    this.selectedKey = key;
    this.changed();
  }

  rows(): WorkspaceNode[] {
    if (this.rowCache) return this.rowCache;
    const rows: WorkspaceNode[] = [];
    const visit = (node: WorkspaceNode) => {
      rows.push(node);
      if (node.expanded && node.children) for (const child of node.children) visit(child);
    };
    for (const root of this.roots) visit(root);
    this.rowCache = rows;
    this.rowIndex = null;
    return rows;
  }

  rowOf(node: WorkspaceNode): number {
    const rows = this.rows();
    this.rowIndex ??= new Map(rows.map((n, i) => [n.key, i]));
    return this.rowIndex.get(node.key) ?? -1;
  }

  rootFor(path: string): WorkspaceNode | null {
    const root = this.rules.rootOf(
      path,
      this.roots.map((r) => r.path),
    );
    return root === null ? null : (this.roots.find((r) => r.path === root) ?? null);
  }

  /** The node of a path under the longest root that holds it. */
  find(path: string): WorkspaceNode | null {
    const root = this.rootFor(path);
    return root ? (this.nodes.get(this.nodeKey(root, path)) ?? null) : null;
  }

  /** Every node of a path, under any root (nested roots can show one path twice). */
  findAll(path: string): WorkspaceNode[] {
    const out: WorkspaceNode[] = [];
    for (const root of this.roots) {
      if (!this.rules.inside(path, root.path)) continue;
      const node = this.nodes.get(this.nodeKey(root, path));
      if (node) out.push(node);
    }
    return out;
  }

  addRoot(path: string): WorkspaceNode {
    const node = this.makeRoot(path);
    this.roots.push(node);
    this.nodes.set(node.key, node);
    this.changed();
    return node;
  }

  /** Puts a root for `path` in the place of `old` (a renamed root folder). */
  replaceRoot(old: WorkspaceNode, path: string): WorkspaceNode {
    const node = this.makeRoot(path);
    const i = this.roots.indexOf(old);
    this.dropSubtree(old, true);
    if (i >= 0) this.roots.splice(i, 1, node);
    else this.roots.push(node);
    this.nodes.set(node.key, node);
    this.changed();
    return node;
  }

  private makeRoot(path: string): WorkspaceNode {
    const name = baseName(path) || path;
    const node = {
      key: '',
      path,
      name,
      isRoot: true,
      isDir: true,
      kind: 'dir',
      hidden: false,
      size: 0,
      mtimeMs: 0,
      depth: 0,
      parent: null,
      entries: null,
      children: null,
      expanded: false,
      loading: false,
      error: null,
    } as unknown as WorkspaceNode;
    node.root = node;
    node.key = this.nodeKey(path, path);
    return node;
  }

  removeRoot(root: WorkspaceNode): void {
    const i = this.roots.indexOf(root);
    if (i < 0) return;
    this.roots.splice(i, 1);
    this.dropSubtree(root, true);
    if (this.selectedKey !== null && !this.nodes.has(this.selectedKey)) this.selectedKey = null;
    this.changed();
  }

  /** Forgets a node's descendants (and the node itself when asked). */
  dropSubtree(node: WorkspaceNode, self: boolean): void {
    const forget = (n: WorkspaceNode) => {
      if (this.nodes.get(n.key) === n) this.nodes.delete(n.key);
    };
    const visit = (n: WorkspaceNode) => {
      for (const child of n.children ?? []) {
        visit(child);
        forget(child);
      }
    };
    visit(node);
    node.children = node.entries === null ? null : [];
    if (self) forget(node);
  }

  /** Forgets a node's listing so that it counts as never loaded. */
  unload(node: WorkspaceNode): void {
    this.dropSubtree(node, false);
    node.entries = null;
    node.children = null;
  }

  isBelow(node: WorkspaceNode, ancestor: WorkspaceNode): boolean {
    for (let n: WorkspaceNode | null = node; n; n = n.parent) if (n === ancestor) return true;
    return false;
  }

  relOf(node: WorkspaceNode): string {
    return relativePath(node.path, node.root.path);
  }

  /** Rebuilds a folder's children from its stored listing. */
  applyListing(folder: WorkspaceNode, filter: EntryFilter, collator: Intl.Collator): ListingOutcome {
    const reload: WorkspaceNode[] = [];
    const entries = folder.entries ?? [];
    const old = folder.children ?? [];
    const oldByKey = new Map(old.map((child) => [child.key, child]));
    const byPath = filter.excludes.some((p) => p.byPath);
    const folderRel = byPath ? relativePath(folder.path, folder.root.path) : '';
    // Keys of children built from the folder's key when the entry path is the plain join.
    const folderKey = this.rules.key(folder.path);
    const prefix = `${this.rules.key(folder.root.path)}\u0000${folderKey.endsWith('/') ? folderKey : `${folderKey}/`}`;
    const plainJoin = joinPath(folder.path, '');
    const ci = this.rules.caseInsensitive;
    const used = new Set<WorkspaceNode>();
    const next: WorkspaceNode[] = [];
    for (const entry of entries) {
      const isDir = isDirEntry(entry);
      const rel = byPath ? (folderRel === '' ? entry.name : `${folderRel}/${entry.name}`) : entry.name;
      if (!isEntryShown(filter, entry, rel, isDir)) continue;
      const simple =
        entry.path.length === plainJoin.length + entry.name.length &&
        entry.path.startsWith(plainJoin) &&
        entry.path.endsWith(entry.name) &&
        !/[\\/]/.test(entry.name);
      const key = simple
        ? prefix + (ci ? entry.name.toLowerCase() : entry.name)
        : this.nodeKey(folder.root, entry.path);
      const existing = oldByKey.get(key);
      if (existing && existing.isDir === isDir && !used.has(existing)) {
        used.add(existing);
        const respelled = existing.path !== entry.path;
        Object.assign(existing, {
          name: entry.name,
          path: entry.path,
          kind: entry.kind,
          hidden: entry.hidden,
          size: entry.size,
          mtimeMs: entry.mtimeMs,
          depth: folder.depth + 1,
        });
        if (respelled && existing.entries !== null) {
          this.unload(existing);
          if (existing.expanded) reload.push(existing);
        }
        next.push(existing);
        continue;
      }
      if (this.nodes.has(key) && this.nodes.get(key)!.parent === folder) continue;
      const node: WorkspaceNode = {
        key,
        path: entry.path,
        name: entry.name,
        isRoot: false,
        isDir,
        kind: entry.kind,
        hidden: entry.hidden,
        size: entry.size,
        mtimeMs: entry.mtimeMs,
        depth: folder.depth + 1,
        parent: folder,
        root: folder.root,
        entries: null,
        children: null,
        expanded: false,
        loading: false,
        error: null,
      };
      this.nodes.set(key, node);
      used.add(node);
      next.push(node);
    }
    next.sort(childComparator(collator));
    const kept = used;
    const selected = this.selected;
    let reselect: WorkspaceNode | undefined;
    old.forEach((child, index) => {
      if (kept.has(child)) return;
      if (selected && this.isBelow(selected, child)) reselect = next[index] ?? next[next.length - 1] ?? folder;
      this.dropSubtree(child, true);
    });
    folder.children = next;
    if (reselect !== undefined) this.selectedKey = reselect.key;
    else if (this.selectedKey !== null && !this.nodes.has(this.selectedKey)) this.selectedKey = folder.key;
    return { reload };
  }

  /** Every node in tree order, loaded or not shown. */
  *walk(): Generator<WorkspaceNode> {
    const stack = [...this.roots].reverse();
    while (stack.length > 0) {
      const node = stack.pop()!;
      yield node;
      if (node.children) for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]!);
    }
  }

  /** The loaded folders at or below a node. */
  loadedFoldersUnder(node: WorkspaceNode): WorkspaceNode[] {
    const out: WorkspaceNode[] = [];
    const visit = (n: WorkspaceNode) => {
      if (!n.isDir || n.entries === null) return;
      out.push(n);
      for (const child of n.children ?? []) visit(child);
    };
    visit(node);
    return out;
  }

  keyInside(key: string, folderKey: string): boolean {
    return keyInside(key, folderKey);
  }
}
