// The tree panel's filter (a JSONPath subset, else text search) and the rows it shows.
import type { TreeNode } from '../../services/datatree/tree-node';

export type PathStep =
  | { kind: 'member'; name: string }
  | { kind: 'children' }
  | { kind: 'descendants'; name: string | null }
  | { kind: 'index'; index: number };

const NAME = /^[^.[\]\s'"*]+/;

/** The steps of a path such as «$.users[*].email» or «$..port»; null when it does not parse. */
export function parseJsonPath(query: string): PathStep[] | null {
  if (!query.startsWith('$')) return null;
  const steps: PathStep[] = [];
  let rest = query.slice(1);
  while (rest !== '') {
    if (rest.startsWith('..')) {
      rest = rest.slice(2);
      if (rest.startsWith('*')) {
        steps.push({ kind: 'descendants', name: null });
        rest = rest.slice(1);
        continue;
      }
      const name = NAME.exec(rest)?.[0];
      if (!name) return null;
      steps.push({ kind: 'descendants', name });
      rest = rest.slice(name.length);
    } else if (rest.startsWith('.')) {
      rest = rest.slice(1);
      if (rest.startsWith('*')) {
        steps.push({ kind: 'children' });
        rest = rest.slice(1);
        continue;
      }
      const name = NAME.exec(rest)?.[0];
      if (!name) return null;
      steps.push({ kind: 'member', name });
      rest = rest.slice(name.length);
    } else if (rest.startsWith('[')) {
      const bracket = /^\[(?:(\d+)|(\*)|"((?:[^"\\]|\\.)*)"|'([^']*)')\]/.exec(rest);
      if (!bracket) return null;
      if (bracket[1] !== undefined) steps.push({ kind: 'index', index: Number(bracket[1]) });
      else if (bracket[2] !== undefined) steps.push({ kind: 'children' });
      else if (bracket[3] !== undefined) {
        let name: unknown;
        try {
          name = JSON.parse(`"${bracket[3]}"`);
        } catch {
          return null;
        }
        steps.push({ kind: 'member', name: name as string });
      } else steps.push({ kind: 'member', name: bracket[4]! });
      rest = rest.slice(bracket[0].length);
    } else return null;
  }
  return steps;
}

function descendants(node: TreeNode, into: TreeNode[]): void {
  for (const child of node.children) {
    into.push(child);
    descendants(child, into);
  }
}

function step(nodes: readonly TreeNode[], path: PathStep): TreeNode[] {
  const next: TreeNode[] = [];
  for (const node of nodes) {
    switch (path.kind) {
      case 'member':
        if (node.kind === 'object') next.push(...node.children.filter((c) => c.key === path.name));
        break;
      case 'children':
        next.push(...node.children);
        break;
      case 'index':
        if (node.kind === 'array' && path.index < node.children.length) next.push(node.children[path.index]!);
        break;
      case 'descendants': {
        const all: TreeNode[] = [];
        descendants(node, all);
        next.push(...(path.name === null ? all : all.filter((c) => c.key === path.name)));
        break;
      }
    }
  }
  return [...new Set(next)];
}

export function evaluateJsonPath(root: TreeNode, steps: readonly PathStep[]): TreeNode[] {
  let nodes = [root];
  for (const path of steps) {
    if (nodes.length === 0) break;
    nodes = step(nodes, path);
  }
  return nodes;
}

function valueText(node: TreeNode): string {
  return node.value === undefined || node.value === null ? '' : String(node.value);
}

export function textMatches(root: TreeNode, query: string): TreeNode[] {
  const needle = query.toLowerCase();
  const found: TreeNode[] = [];
  const visit = (node: TreeNode) => {
    if (
      node.key.toLowerCase().includes(needle) ||
      valueText(node).toLowerCase().includes(needle) ||
      node.path.toLowerCase().includes(needle)
    )
      found.push(node);
    node.children.forEach(visit);
  };
  visit(root);
  return found;
}

export interface FilterResult {
  mode: 'jsonpath' | 'text';
  matches: TreeNode[];
  /** The ids of the matches and their ancestors. */
  shown: Set<string>;
}

/** The nodes a filter keeps; null for an empty filter. `parents` is the tree's `parentMap`. */
export function filterTree(root: TreeNode, query: string, parents = parentMap(root)): FilterResult | null {
  const trimmed = query.trim();
  if (trimmed === '') return null;
  const steps = parseJsonPath(trimmed);
  const matches = steps ? evaluateJsonPath(root, steps) : textMatches(root, trimmed);
  const shown = new Set<string>();
  for (const match of matches) {
    for (let id: string | undefined = match.id; id !== undefined && !shown.has(id); id = parents.get(id)) shown.add(id);
  }
  return { mode: steps ? 'jsonpath' : 'text', matches, shown };
}

export function parentMap(root: TreeNode): Map<string, string> {
  const parents = new Map<string, string>();
  const visit = (node: TreeNode) => {
    for (const child of node.children) {
      parents.set(child.id, node.id);
      visit(child);
    }
  };
  visit(root);
  return parents;
}

export interface TreeRow {
  node: TreeNode;
  depth: number;
}

/** Depth first: the children of expanded nodes, or under a filter the matches and their ancestors. */
export function treeRows(root: TreeNode, expanded: ReadonlySet<string>, filter: FilterResult | null): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (node: TreeNode, depth: number) => {
    if (filter && !filter.shown.has(node.id)) return;
    rows.push({ node, depth });
    const open = filter ? node.children.some((c) => filter.shown.has(c.id)) : expanded.has(node.id);
    if (open) for (const child of node.children) visit(child, depth + 1);
  };
  visit(root, 0);
  return rows;
}

/** The root and those of its first 24 children that have children. */
export function initialExpanded(root: TreeNode): Set<string> {
  const expanded = new Set([root.id]);
  for (const child of root.children.slice(0, 24)) if (child.children.length > 0) expanded.add(child.id);
  return expanded;
}

export function allExpandable(root: TreeNode): Set<string> {
  const ids = new Set<string>();
  const visit = (node: TreeNode) => {
    if (node.children.length === 0) return;
    ids.add(node.id);
    node.children.forEach(visit);
  };
  visit(root);
  return ids;
}

/** What "Copy value" copies: a string as its text, anything else as JSON indented by 2. */
export function copiedValue(node: TreeNode): string {
  if (node.kind === 'string') return String(node.value);
  return JSON.stringify(plainValue(node), null, 2);
}

function plainValue(node: TreeNode): unknown {
  if (node.kind === 'array') return node.children.map(plainValue);
  if (node.kind === 'object') {
    const object: Record<string, unknown> = {};
    for (const child of node.children)
      Object.defineProperty(object, child.key, {
        value: plainValue(child),
        enumerable: true,
        writable: true,
        configurable: true,
      });
    return object;
  }
  return node.value ?? null;
}

export function findNode(root: TreeNode, id: string): TreeNode | null {
  if (root.id === id) return root;
  for (const child of root.children) {
    if (id === child.id || id.startsWith(child.id)) {
      const found = findNode(child, id);
      if (found) return found;
    }
  }
  return null;
}
