// Rows and vertical scrolling of the paged viewer. The content height is capped, so beyond the
// cap the scroll position maps proportionally onto the rows.
export const MAX_SCROLL_HEIGHT = 8_000_000;

export interface Rows {
  readable: number;
  rowCount: number;
  visibleRows: number;
  maxTop: number;
}

/** The line after the last break found is not complete until indexing is done. */
export function readableLines(progress: { lines: number; done: boolean }): number {
  return progress.done ? progress.lines : Math.max(0, progress.lines - 1);
}

export function rowsOf(progress: { lines: number; done: boolean }, viewportHeight: number, rowHeight: number): Rows {
  const readable = readableLines(progress);
  const rowCount = Math.max(1, readable);
  const visibleRows = rowHeight > 0 ? viewportHeight / rowHeight : 0;
  return { readable, rowCount, visibleRows, maxTop: Math.max(0, rowCount - visibleRows) };
}

export function clampTop(top: number, rows: Rows): number {
  if (!Number.isFinite(top)) return 0;
  return Math.min(Math.max(0, top), rows.maxTop);
}

export interface ScrollGeometry {
  /** The scrolling content's height. */
  height: number;
  /** The scroll range. */
  range: number;
  proportional: boolean;
}

export function scrollGeometry(rows: Rows, viewportHeight: number, rowHeight: number): ScrollGeometry {
  const full = rows.rowCount * rowHeight;
  const height = Math.max(viewportHeight, Math.min(full, MAX_SCROLL_HEIGHT));
  return { height, range: Math.max(0, height - viewportHeight), proportional: full > MAX_SCROLL_HEIGHT };
}

export function scrollTopFor(top: number, rows: Rows, geometry: ScrollGeometry, rowHeight: number): number {
  if (!geometry.proportional) return top * rowHeight;
  return rows.maxTop > 0 ? (top / rows.maxTop) * geometry.range : 0;
}

export function topFor(scrollTop: number, rows: Rows, geometry: ScrollGeometry, rowHeight: number): number {
  if (!geometry.proportional) return clampTop(rowHeight > 0 ? scrollTop / rowHeight : 0, rows);
  return clampTop(geometry.range > 0 ? (scrollTop / geometry.range) * rows.maxTop : 0, rows);
}
