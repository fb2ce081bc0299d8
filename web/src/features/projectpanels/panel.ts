// One project panel's state: its workspace tree, file, dirty flag, selection, expanded nodes
// and missing-file marks.
import { Emitter } from '../../base/events';
import {
  append,
  createNode,
  detach,
  dropTarget,
  fileNode,
  isContainer,
  nodeKey,
  pathKey,
  renameFile,
  walkNodes,
  type DropPosition,
  type ProjectNode,
} from './model';
import { baseName } from './paths';

export type PanelNumber = 1 | 2 | 3;
export const PANEL_NUMBERS: readonly PanelNumber[] = [1, 2, 3];

export interface Row {
  node: ProjectNode;
  depth: number;
}

export class ProjectPanel {
  root: ProjectNode = createNode('root', '');
  file: string | null = null;
  dirty = false;
  selectedId: string | null = null;
  readonly expanded = new Set<string>([this.root.id]);
  readonly missing = new Set<string>();
  version = 0;
  revealCount = 0;
  firstRow = 0;
  /** Raised whenever the workspace is replaced; checks of an older one are dropped. */
  generation = 0;
  private cachedRows: { version: number; rows: Row[] } | null = null;
  private readonly changed = new Emitter<void>();
  /** Fires on every change of the tree, selection, marks or file. */
  readonly onDidChange = this.changed.event;

  constructor(readonly number: PanelNumber) {}

  displayName(): string {
    return this.file !== null ? baseName(this.file) : 'Workspace';
  }

  isEmpty(): boolean {
    return this.file === null && this.root.children.length === 0;
  }

  changedNow(dirty = false): void {
    if (dirty) this.dirty = true;
    this.version++;
    this.changed.fire();
  }

  find(id: string | null | undefined): ProjectNode | null {
    if (!id) return null;
    for (const node of walkNodes(this.root)) if (node.id === id) return node;
    return null;
  }

  selected(): ProjectNode | null {
    return this.find(this.selectedId);
  }

  rows(): Row[] {
    if (this.cachedRows?.version === this.version) return this.cachedRows.rows;
    const rows: Row[] = [];
    const visit = (node: ProjectNode, depth: number) => {
      rows.push({ node, depth });
      if (this.expanded.has(node.id)) for (const child of node.children) visit(child, depth + 1);
    };
    visit(this.root, 0);
    this.cachedRows = { version: this.version, rows };
    return rows;
  }

  rowOf(node: ProjectNode): number {
    return this.rows().findIndex((r) => r.node === node);
  }

  select(node: ProjectNode | null, reveal = false): void {
    this.selectedId = node?.id ?? null;
    for (let p = node?.parent ?? null; p; p = p.parent) this.expanded.add(p.id);
    if (reveal) this.revealCount++;
    this.changedNow();
  }

  /** Expands a container; answers the file nodes it newly shows. */
  expand(node: ProjectNode): ProjectNode[] {
    if (!isContainer(node) || this.expanded.has(node.id)) return [];
    this.expanded.add(node.id);
    this.changedNow();
    return node.children.filter((c) => c.kind === 'file');
  }

  collapse(node: ProjectNode): void {
    if (node.kind === 'root' || !this.expanded.delete(node.id)) return;
    this.changedNow();
  }

  /** A loaded or new workspace: the root and its projects expanded, nothing selected, clean. */
  replace(root: ProjectNode, file: string | null): void {
    this.root = root;
    this.file = file;
    this.dirty = false;
    this.selectedId = null;
    this.expanded.clear();
    this.expanded.add(root.id);
    for (const project of root.children) this.expanded.add(project.id);
    this.missing.clear();
    this.firstRow = 0;
    this.generation++;
    this.changedNow();
  }

  addProject(name: string): ProjectNode {
    const project = append(this.root, createNode('project', name));
    this.select(project, true);
    this.changedNow(true);
    return project;
  }

  addFolder(parent: ProjectNode, name: string): ProjectNode {
    const folders = parent.children.filter((c) => c.kind === 'folder');
    const at = folders.length > 0 ? parent.children.indexOf(folders[folders.length - 1]!) + 1 : 0;
    const folder = append(parent, createNode('folder', name), at);
    this.select(folder, true);
    this.changedNow(true);
    return folder;
  }

  /** Adds file references a container does not hold yet; answers the new nodes. */
  addFiles(parent: ProjectNode, paths: readonly string[], caseSensitive: boolean): ProjectNode[] {
    const held = new Set(parent.children.filter((c) => c.kind === 'file').map((c) => pathKey(c.path!, caseSensitive)));
    const added: ProjectNode[] = [];
    for (const path of paths) {
      const key = pathKey(path, caseSensitive);
      if (held.has(key)) continue;
      held.add(key);
      added.push(append(parent, fileNode(path)));
    }
    if (added.length > 0) {
      this.select(added[added.length - 1]!, true);
      this.changedNow(true);
    }
    return added;
  }

  rename(node: ProjectNode, name: string): void {
    if (node.kind === 'root') return;
    if (node.kind === 'file') {
      renameFile(node, name);
      this.missing.delete(node.id);
    } else node.name = name;
    this.changedNow(true);
  }

  setFilePath(node: ProjectNode, path: string): void {
    node.path = path;
    node.name = baseName(path) || path;
    this.missing.delete(node.id);
    this.changedNow(true);
  }

  remove(node: ProjectNode): void {
    const parent = node.parent;
    if (!parent) return;
    const i = parent.children.indexOf(node);
    detach(node);
    for (const gone of walkNodes(node)) {
      this.missing.delete(gone.id);
      this.expanded.delete(gone.id);
    }
    const next = parent.children[i] ?? parent.children[i - 1] ?? parent;
    this.selectedId = next.id;
    this.changedNow(true);
  }

  canMove(node: ProjectNode | null, delta: -1 | 1): boolean {
    const siblings = node?.parent?.children;
    if (!siblings) return false;
    const to = siblings.indexOf(node!) + delta;
    return to >= 0 && to < siblings.length;
  }

  move(node: ProjectNode, delta: -1 | 1): void {
    if (!this.canMove(node, delta)) return;
    const siblings = node.parent!.children;
    const i = siblings.indexOf(node);
    [siblings[i], siblings[i + delta]] = [siblings[i + delta]!, siblings[i]!];
    this.changedNow(true);
  }

  /** Moves a node by drag and drop; false when the drop is refused or changes nothing. */
  drop(node: ProjectNode, target: ProjectNode, position: DropPosition): boolean {
    const place = dropTarget(node, target, position);
    if (!place) return false;
    detach(node);
    append(place.parent, node, place.index);
    this.expanded.add(place.parent.id);
    this.changedNow(true);
    return true;
  }

  expandedKeys(): string[] {
    const keys: string[] = [];
    for (const node of walkNodes(this.root))
      if (node.kind !== 'root' && this.expanded.has(node.id)) keys.push(nodeKey(node));
    return keys;
  }

  applyExpandedKeys(keys: readonly string[]): void {
    const wanted = new Set(keys);
    this.expanded.clear();
    this.expanded.add(this.root.id);
    for (const node of walkNodes(this.root))
      if (node.kind !== 'root' && isContainer(node) && wanted.has(nodeKey(node))) this.expanded.add(node.id);
    this.changedNow();
  }

  setMissing(found: ReadonlyMap<string, boolean>): void {
    let changed = false;
    for (const [id, missing] of found) {
      if (missing === this.missing.has(id)) continue;
      if (missing) this.missing.add(id);
      else this.missing.delete(id);
      changed = true;
    }
    if (changed) this.changedNow();
  }
}
