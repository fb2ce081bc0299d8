// The tree of one project workspace: projects directly under the root, folders and file
// references inside them. Nothing here touches the disk.
import { baseName, isWindowsForm, joinPath, splitPath } from './paths';

export type NodeKind = 'root' | 'project' | 'folder' | 'file';

export interface ProjectNode {
  id: string;
  kind: NodeKind;
  name: string;
  /** Files only: the absolute path. */
  path?: string;
  children: ProjectNode[];
  parent: ProjectNode | null;
}

export type DropPosition = 'before' | 'after' | 'inside';

let counter = 0;

export function createNode(kind: NodeKind, name: string, path?: string): ProjectNode {
  counter++;
  const node: ProjectNode = { id: `n${counter}`, kind, name, children: [], parent: null };
  if (path !== undefined) node.path = path;
  return node;
}

/** A file reference; `name` saves splitting the path when the caller knows it. */
export function fileNode(path: string, name = baseName(path) || path): ProjectNode {
  return createNode('file', name, path);
}

export const isContainer = (node: ProjectNode) => node.kind !== 'file';

export function append(parent: ProjectNode, child: ProjectNode, index = parent.children.length): ProjectNode {
  child.parent = parent;
  if (index >= parent.children.length) parent.children.push(child);
  else parent.children.splice(index, 0, child);
  return child;
}

export function detach(node: ProjectNode): void {
  const parent = node.parent;
  if (!parent) return;
  const i = parent.children.indexOf(node);
  if (i >= 0) parent.children.splice(i, 1);
  node.parent = null;
}

export function* walkNodes(node: ProjectNode): Generator<ProjectNode> {
  yield node;
  for (const child of node.children) yield* walkNodes(child);
}

export function isAncestor(node: ProjectNode, of: ProjectNode): boolean {
  for (let p = of.parent; p; p = p.parent) if (p === node) return true;
  return false;
}

/** "Name", then "Name 2", "Name 3", … until no sibling has it. */
export function uniqueName(siblings: readonly ProjectNode[], name: string): string {
  const taken = new Set(siblings.map((s) => s.name));
  if (!taken.has(name)) return name;
  for (let n = 2; ; n++) if (!taken.has(`${name} ${n}`)) return `${name} ${n}`;
}

/** A path key for "is this file already here": without case except on Linux. */
export function pathKey(path: string, caseSensitive: boolean): string {
  return caseSensitive ? path : path.toLowerCase();
}

/** Where a node may be dropped; null when the drop is refused or changes nothing. */
export function dropTarget(
  node: ProjectNode,
  target: ProjectNode,
  position: DropPosition,
): { parent: ProjectNode; index: number } | null {
  if (node.kind === 'root' || node === target || isAncestor(node, target)) return null;
  const parent = position === 'inside' ? target : target.parent;
  if (!parent || !isContainer(parent)) return null;
  if ((node.kind === 'project') !== (parent.kind === 'root')) return null;
  let index =
    position === 'inside' ? parent.children.length : parent.children.indexOf(target) + (position === 'after' ? 1 : 0);
  // Within one parent the index counts after the node's removal.
  const from = node.parent === parent ? parent.children.indexOf(node) : -1;
  if (from >= 0 && from < index) index--;
  if (from === index) return null;
  return { parent, index };
}

/** The drop position over a row, from where the pointer is within it (0 top, 1 bottom). */
export function dropPositionAt(target: ProjectNode, fraction: number): DropPosition {
  if (target.kind === 'root') return 'inside';
  if (target.kind === 'file') return fraction < 0.5 ? 'before' : 'after';
  return fraction < 0.25 ? 'before' : fraction > 0.75 ? 'after' : 'inside';
}

/** The key of an expanded node in the state file: "project:Tools/folder:src". */
export function nodeKey(node: ProjectNode): string {
  const steps: string[] = [];
  for (let n: ProjectNode | null = node; n && n.kind !== 'root'; n = n.parent) steps.unshift(`${n.kind}:${n.name}`);
  return steps.join('/');
}

/** Renames a file node: only the name part of its path changes. */
export function renameFile(node: ProjectNode, name: string): void {
  const path = node.path ?? name;
  const split = splitPath(path, isWindowsForm(path));
  node.path =
    split.segments.length > 0 ? joinPath({ ...split, segments: [...split.segments.slice(0, -1), name] }) : name;
  node.name = name;
}
