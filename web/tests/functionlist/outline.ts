import type { SymbolNode } from '../../src/features/functionlist/symbols';

/** The tree as indented "kind name" lines, the detail in brackets. */
export function outline(nodes: readonly SymbolNode[], depth = 0): string[] {
  return nodes.flatMap((n) => [
    `${'  '.repeat(depth)}${n.kind} ${n.name}${n.detail ? ` [${n.detail}]` : ''}`,
    ...outline(n.children, depth + 1),
  ]);
}
