// Rows and sorting of the Windows dialog.
import type { DocsState } from '../deps';

export interface WindowsRow {
  id: string;
  name: string;
  path: string;
  type: string;
  size: number;
  modified: boolean;
  position: number;
}

export type WindowsColumn = 'name' | 'path' | 'type' | 'size' | 'modified';

export function windowsRowIds(state: DocsState): string[] {
  const seen = new Set<string>();
  const ids: string[] = [];
  for (const pane of ['main', 'sub'] as const) {
    for (const id of state.panes[pane].tabs) {
      if (seen.has(id) || !state.docs[id]) continue;
      seen.add(id);
      ids.push(id);
    }
  }
  return ids;
}

export function sortWindowsRows(
  rows: readonly WindowsRow[],
  sort: { column: WindowsColumn; descending: boolean } | null,
  collator: Intl.Collator,
): WindowsRow[] {
  if (!sort) return [...rows];
  const direction = sort.descending ? -1 : 1;
  const compare = (a: WindowsRow, b: WindowsRow): number => {
    switch (sort.column) {
      case 'size':
        return a.size - b.size;
      case 'modified':
        return Number(a.modified) - Number(b.modified);
      default:
        return collator.compare(a[sort.column], b[sort.column]);
    }
  };
  return [...rows].sort((a, b) => compare(a, b) * direction || a.position - b.position);
}

/** The new selection after a click with the given modifiers. */
export function clickSelection(
  order: readonly string[],
  selected: ReadonlySet<string>,
  anchor: string | null,
  id: string,
  mods: { shift: boolean; toggle: boolean },
): { selected: Set<string>; anchor: string } {
  if (mods.shift && anchor !== null && order.includes(anchor)) {
    const a = order.indexOf(anchor);
    const b = order.indexOf(id);
    const [from, to] = a < b ? [a, b] : [b, a];
    return { selected: new Set(order.slice(from, to + 1)), anchor };
  }
  if (mods.toggle) {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { selected: next, anchor: id };
  }
  return { selected: new Set([id]), anchor: id };
}
