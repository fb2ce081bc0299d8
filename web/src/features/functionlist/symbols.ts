// The symbol tree shared by every engine: nodes, kinds, and the steps that arrange candidates.

export const KINDS = [
  'namespace',
  'module',
  'package',
  'class',
  'struct',
  'interface',
  'trait',
  'enum',
  'impl',
  'object',
  'type',
  'function',
  'method',
  'constructor',
  'macro',
  'procedure',
  'heading',
  'section',
  'label',
  'target',
  'stage',
  'selector',
  'atRule',
  'element',
  'key',
  'table',
  'view',
  'index',
  'trigger',
  'variable',
] as const;
export type SymbolKind = (typeof KINDS)[number];

const TYPE_GROUP = new Set<SymbolKind>(KINDS.slice(0, 11));
const FUNCTION_GROUP = new Set<SymbolKind>(['function', 'method', 'constructor', 'macro', 'procedure']);
export const CONTAINER_KINDS = new Set<SymbolKind>([
  'namespace',
  'module',
  'package',
  'class',
  'struct',
  'interface',
  'trait',
  'enum',
  'impl',
  'object',
]);
export const TYPE_KINDS = new Set<SymbolKind>(['class', 'struct', 'interface', 'trait', 'impl', 'object', 'enum']);

export type IconGroup = 'type' | 'function' | 'heading' | 'other';

export function iconGroup(kind: SymbolKind): IconGroup {
  if (TYPE_GROUP.has(kind)) return 'type';
  if (FUNCTION_GROUP.has(kind)) return 'function';
  return kind === 'heading' || kind === 'section' ? 'heading' : 'other';
}

export const MAX_SYMBOLS = 20000;
export const MAX_NAME = 160;
export const ANONYMOUS = '\u0001anonymous';
export const DEFAULT_EXPORT = '\u0001defaultExport';

export interface SymbolNode {
  name: string;
  kind: SymbolKind;
  from: number;
  to: number;
  nameFrom: number;
  nameTo: number;
  detail?: string;
  children: SymbolNode[];
  id: string;
}

export interface SymbolResult {
  symbols: SymbolNode[];
  complete: boolean;
  truncated: boolean;
}

/** White space runs become one blank; long names keep 159 characters and an ellipsis. */
export function cleanName(text: string): string {
  const name = text.replace(/\s+/g, ' ').trim();
  return name.length > MAX_NAME ? `${name.slice(0, MAX_NAME - 1)}…` : name;
}

export function makeNode(
  name: string,
  kind: SymbolKind,
  from: number,
  to: number,
  nameFrom: number,
  nameTo: number,
  detail?: string,
): SymbolNode {
  const node: SymbolNode = { name, kind, from, to, nameFrom, nameTo, children: [], id: '' };
  if (detail) node.detail = detail;
  return node;
}

export function byStart(a: SymbolNode, b: SymbolNode): number {
  return a.from - b.from || b.to - a.to;
}

const MAX_DEPTH = 31;

/** Nests nodes by containment: each goes under the innermost open node that holds it. */
export function nestByRange(nodes: SymbolNode[]): SymbolNode[] {
  const sorted = [...nodes].sort(byStart);
  const roots: SymbolNode[] = [];
  const open: SymbolNode[] = [];
  for (const node of sorted) {
    while (open.length > 0 && !(node.from >= open[open.length - 1].from && node.to <= open[open.length - 1].to))
      open.pop();
    const parent = open.length > 0 ? open[Math.min(open.length, MAX_DEPTH) - 1] : undefined;
    (parent ? parent.children : roots).push(node);
    if (open.length < MAX_DEPTH) open.push(node);
  }
  return roots;
}

export interface Qualified {
  node: SymbolNode;
  /** The list the node would otherwise join and its owner's name ('' at the root). */
  list: SymbolNode[];
  parentName: string;
  cls: string;
  clsFrom: number;
  clsKind: SymbolKind;
}

function splitQualifier(name: string): string[] {
  return name
    .split(/::|->|\./)
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

function sortDeep(list: SymbolNode[]): void {
  list.sort(byStart);
  for (const node of list) if (node.children.length > 0) sortDeep(node.children);
}

/**
 * Moves each node into the container its qualifier names, creating missing containers; a created
 * container grows to cover what it receives.
 */
export function qualify(items: readonly Qualified[]): void {
  const moving = items.filter((item) => item.cls !== item.parentName);
  const leaving = new Map<SymbolNode[], Set<SymbolNode>>();
  for (const { node, list } of moving) {
    let set = leaving.get(list);
    if (!set) leaving.set(list, (set = new Set()));
    set.add(node);
  }
  for (const [list, set] of leaving) {
    const kept = list.filter((n) => !set.has(n));
    list.length = 0;
    for (const n of kept) list.push(n);
  }
  // The first container of each name per list, found once per list.
  const containers = new Map<SymbolNode[], Map<string, SymbolNode>>();
  const containerIn = (list: SymbolNode[], name: string): SymbolNode | undefined => {
    let index = containers.get(list);
    if (!index) {
      index = new Map();
      for (const n of list) if (CONTAINER_KINDS.has(n.kind) && !index.has(n.name)) index.set(n.name, n);
      containers.set(list, index);
    }
    return index.get(name);
  };
  const created = new Set<SymbolNode>();
  const touched = new Set<SymbolNode[]>();
  for (const { node, list, cls, clsFrom, clsKind } of moving) {
    let target = list;
    let cursor = 0;
    for (const part of splitQualifier(cls)) {
      const at = cls.indexOf(part, cursor);
      cursor = at + part.length;
      let container = containerIn(target, part);
      if (!container) {
        container = makeNode(part, clsKind, node.from, node.to, clsFrom + at, clsFrom + cursor);
        created.add(container);
        target.push(container);
        containers.get(target)!.set(part, container);
      } else if (created.has(container)) {
        container.from = Math.min(container.from, node.from);
        container.to = Math.max(container.to, node.to);
      }
      touched.add(target);
      target = container.children;
    }
    target.push(node);
    touched.add(target);
  }
  for (const list of touched) sortDeep(list);
}

/** Headings nest under the closest earlier heading of a smaller level and end before the next of the same or smaller level. */
export function nestHeadings(headings: Array<{ node: SymbolNode; level: number }>, textLength: number): SymbolNode[] {
  const sorted = [...headings].sort((a, b) => a.node.from - b.node.from);
  for (let i = 0; i < sorted.length; i++) {
    const { node, level } = sorted[i];
    let end = textLength;
    for (let j = i + 1; j < sorted.length; j++) {
      if (sorted[j].level <= level) {
        end = sorted[j].node.from - 1;
        break;
      }
    }
    node.to = Math.max(end, node.nameTo);
  }
  const roots: SymbolNode[] = [];
  const stack: Array<{ node: SymbolNode; level: number }> = [];
  for (const entry of sorted) {
    while (stack.length > 0 && stack[stack.length - 1].level >= entry.level) stack.pop();
    (stack.length > 0 ? stack[stack.length - 1].node.children : roots).push(entry.node);
    stack.push(entry);
  }
  return roots;
}

const CONSTRUCTOR_NAMES = new Set(['constructor', '__init__', '__construct', 'init']);

/** Functions under types become methods, stray methods functions, and type-named ones constructors. */
export function normaliseKinds(list: SymbolNode[], parent: SymbolNode | null): void {
  for (const node of list) {
    if (parent && TYPE_KINDS.has(parent.kind)) {
      const kind: SymbolKind = node.kind === 'function' ? 'method' : node.kind;
      node.kind = kind;
      if (kind === 'method' && (node.name === parent.name || CONSTRUCTOR_NAMES.has(node.name)))
        node.kind = 'constructor';
    } else if (node.kind === 'method' && !(parent && CONTAINER_KINDS.has(parent.kind))) {
      node.kind = 'function';
    }
    normaliseKinds(node.children, node);
  }
}

/** Consecutive siblings with one name and kind (function clauses) become one node. */
export function mergeClauses(list: SymbolNode[]): SymbolNode[] {
  const out: SymbolNode[] = [];
  for (const node of list) {
    const last = out[out.length - 1];
    if (last && last.name === node.name && last.kind === node.kind) {
      last.to = Math.max(last.to, node.to);
      last.children.push(...node.children);
    } else {
      out.push(node);
    }
  }
  for (const node of out) node.children = mergeClauses(node.children);
  return out;
}

export interface PlaceholderNames {
  anonymous: string;
  defaultExport: string;
}

/** Replaces placeholder names and gives every node its path identity. */
export function finishTree(list: SymbolNode[], names: PlaceholderNames, parentId = ''): void {
  const seen = new Map<string, number>();
  for (const node of list) {
    if (node.name === ANONYMOUS) node.name = names.anonymous;
    else if (node.name === DEFAULT_EXPORT) node.name = names.defaultExport;
    const base = `${parentId}/${node.kind}:${node.name}`;
    const earlier = seen.get(base) ?? 0;
    seen.set(base, earlier + 1);
    node.id = earlier === 0 ? base : `${base}#${earlier}`;
    finishTree(node.children, names, node.id);
  }
}

export function countSymbols(list: readonly SymbolNode[]): number {
  let n = 0;
  for (const node of list) n += 1 + countSymbols(node.children);
  return n;
}
