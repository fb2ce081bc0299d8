// Rows of the document list and their sorting.
import type { DocsState, PaneId } from '../../frame/deps';

export interface DocListRow {
  key: string;
  docId: string;
  pane: PaneId;
  name: string;
  ext: string;
  path: string;
  dirty: boolean;
  readOnly: boolean;
  clone: boolean;
  position: number;
}

export type DocListColumn = 'name' | 'ext' | 'path' | 'view';

/** The text after the last "." of a title; none when that dot is first or last. */
export function extensionOf(title: string): string {
  const dot = title.lastIndexOf('.');
  if (dot <= 0 || dot === title.length - 1) return '';
  return title.slice(dot + 1);
}

export function docListRows(state: DocsState, showExtension: boolean): DocListRow[] {
  const rows: DocListRow[] = [];
  for (const pane of ['main', 'sub'] as const) {
    for (const id of state.panes[pane].tabs) {
      const info = state.docs[id];
      if (!info) continue;
      const ext = extensionOf(info.title);
      const name = showExtension && !info.untitled && ext ? info.title.slice(0, -(ext.length + 1)) : info.title;
      rows.push({
        key: `${pane}:${id}`,
        docId: id,
        pane,
        name,
        ext,
        path: info.path ?? '',
        dirty: info.dirty,
        readOnly: info.readOnly,
        clone: state.clones[id] === pane,
        position: rows.length,
      });
    }
  }
  return rows;
}

export function sortDocListRows(
  rows: readonly DocListRow[],
  sort: { column: DocListColumn; descending: boolean } | null,
  collator: Intl.Collator,
  visible: (column: DocListColumn) => boolean,
): DocListRow[] {
  if (!sort || !visible(sort.column)) return [...rows];
  const value = (row: DocListRow) => (sort.column === 'view' ? row.pane : row[sort.column]);
  const direction = sort.descending ? -1 : 1;
  return [...rows].sort((a, b) => collator.compare(value(a), value(b)) * direction || a.position - b.position);
}
