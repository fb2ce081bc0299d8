// The panel's rows: the tree flattened depth first, sorted, collapsed or filtered.
import { foldForSearch, fuzzyScore, prepareFuzzyQuery, prepareFuzzyTarget } from '../../services/quickopen/fuzzy';
import type { SymbolNode } from './symbols';

export interface Row {
  id: string;
  node: SymbolNode;
  depth: number;
  parent: number;
  hasChildren: boolean;
  open: boolean;
  /** An ancestor shown only because something below it matches the filter. */
  context: boolean;
  matches: number[];
}

export interface RowOptions {
  collapsed: ReadonlySet<string>;
  sort: 'name' | 'document';
  filter: string;
  collator: Intl.Collator;
}

export function rowId(node: SymbolNode, parentId: string): string {
  return node.id || `${parentId}/${node.kind}:${node.name}@${node.from}`;
}

function nameMatch(
  name: string,
  filter: string,
  folded: string,
  query: ReturnType<typeof prepareFuzzyQuery>,
): number[] | null {
  const at = foldForSearch(name).indexOf(folded);
  if (at >= 0) return Array.from({ length: filter.length }, (_, i) => at + i);
  return fuzzyScore(query, prepareFuzzyTarget(name))?.positions ?? null;
}

export function buildRows(symbols: readonly SymbolNode[], options: RowOptions): Row[] {
  const filter = options.filter.trim();
  const folded = foldForSearch(filter);
  const query = filter ? prepareFuzzyQuery(filter) : null;
  const order = (list: readonly SymbolNode[]) =>
    options.sort === 'name'
      ? [...list].sort((a, b) => options.collator.compare(a.name, b.name) || a.from - b.from)
      : list;
  const rows: Row[] = [];

  const add = (list: readonly SymbolNode[], depth: number, parent: number, parentId: string): boolean => {
    let any = false;
    for (const node of order(list)) {
      const id = rowId(node, parentId);
      const matches = query ? nameMatch(node.name, filter, folded, query) : [];
      const at = rows.length;
      const row: Row = {
        id,
        node,
        depth,
        parent,
        hasChildren: node.children.length > 0,
        open: query !== null || !options.collapsed.has(id),
        context: matches === null,
        matches: matches ?? [],
      };
      rows.push(row);
      const below = row.open && node.children.length > 0 ? add(node.children, depth + 1, at, id) : false;
      if (query && matches === null && !below) rows.length = at;
      else any = true;
    }
    return any;
  };
  add(symbols, 0, -1, '');
  return rows;
}
