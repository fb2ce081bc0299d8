// C and C++ prototypes beside the syntax tree's symbols. The grammar has no preprocessor, so a
// declaration among macros ("__THROW", "__wur", "__nonnull ((1))") comes out of the tree as error
// recovery; the prototype rule reads them from the text, and each joins the tree's symbols where
// the tree has no symbol of that name and no function around it.
import { byStart, TYPE_KINDS, type SymbolKind, type SymbolNode } from './symbols';

/** The languages whose syntax-tree symbols are completed with prototypes. */
export const PROTOTYPE_LANGUAGES: ReadonlySet<string> = new Set(['c', 'cpp']);

const FUNCTION_KINDS = new Set<SymbolKind>(['function', 'method', 'constructor']);

/** Adds the prototypes to the symbols (changed in place, and answered). */
export function withPrototypes(symbols: SymbolNode[], prototypes: readonly SymbolNode[]): SymbolNode[] {
  const taken = new Set<number>();
  const mark = (list: readonly SymbolNode[]) => {
    for (const node of list) {
      taken.add(node.nameFrom);
      mark(node.children);
    }
  };
  mark(symbols);
  for (const prototype of prototypes) {
    if (taken.has(prototype.nameFrom)) continue;
    let list = symbols;
    let parent: SymbolNode | null = null;
    for (;;) {
      const outer = list.find((node) => node.from <= prototype.from && prototype.to <= node.to);
      if (!outer) break;
      parent = outer;
      list = outer.children;
    }
    if (parent && FUNCTION_KINDS.has(parent.kind)) continue;
    const kind: SymbolKind =
      parent && TYPE_KINDS.has(parent.kind) ? (prototype.name === parent.name ? 'constructor' : 'method') : 'function';
    const node: SymbolNode = { ...prototype, kind, children: [] };
    let at = list.length;
    while (at > 0 && byStart(list[at - 1]!, node) > 0) at--;
    list.splice(at, 0, node);
    taken.add(node.nameFrom);
  }
  return symbols;
}
