// Pure geometry of the tab bar: where a dropped tab lands and how the bar scrolls.

/**
 * The index a dragged tab takes: the target tab's index (or the tab count for the empty part
 * of the bar), one less when it moves forward within the same pane.
 */
export function dropIndex(targetIndex: number, sourceIndex: number, samePane: boolean): number {
  if (samePane && sourceIndex >= 0 && sourceIndex < targetIndex) return targetIndex - 1;
  return targetIndex;
}

/** The scroll position that shows a tab, or null when it is already visible. */
export function scrollForTab(scrollLeft: number, viewWidth: number, tabLeft: number, tabWidth: number): number | null {
  const margin = 0.5;
  const viewRight = scrollLeft + viewWidth;
  if (tabLeft < scrollLeft - margin || tabWidth > viewWidth + margin) return Math.floor(tabLeft);
  if (tabLeft + tabWidth > viewRight + margin) return Math.ceil(tabLeft + tabWidth - viewWidth);
  return null;
}

/**
 * The left edges of the tabs, with the bar's full width as a last entry: a tab's width comes
 * from `measured` when it has been shown, else it is `estimate`.
 */
export function tabOffsets(ids: readonly string[], measured: ReadonlyMap<string, number>, estimate: number): number[] {
  const offsets = new Array<number>(ids.length + 1);
  let left = 0;
  for (let i = 0; i < ids.length; i++) {
    offsets[i] = left;
    left += measured.get(ids[i]!) ?? estimate;
  }
  offsets[ids.length] = left;
  return offsets;
}

/** The first index whose offset is past `x`, or with `orAt` at or past it (offsets ascend). */
function firstAfter(offsets: readonly number[], x: number, orAt = false): number {
  let lo = 0;
  let hi = offsets.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (offsets[mid]! > x || (orAt && offsets[mid] === x)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * The tabs [start, end) to create for a view of the bar: every tab that reaches into the view
 * widened by `margin` pixels on each side. `offsets` as from tabOffsets.
 */
export function tabWindow(
  offsets: readonly number[],
  scrollLeft: number,
  viewWidth: number,
  margin: number,
): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = Math.min(count - 1, Math.max(0, firstAfter(offsets, scrollLeft - margin) - 1));
  const end = Math.max(start + 1, Math.min(count, firstAfter(offsets, scrollLeft + viewWidth + margin, true)));
  return { start, end };
}

/** Pixels a vertical wheel turn scrolls an overflowing bar, or null when it does not. */
export function wheelScroll(
  event: { deltaX: number; deltaY: number; deltaMode: number; ctrlKey: boolean; metaKey: boolean },
  barWidth: number,
): number | null {
  if (event.ctrlKey || event.metaKey) return null;
  if (Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return null;
  const factor = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? barWidth : 1;
  return event.deltaY * factor;
}

export const TAB_TYPE = 'application/x-vantorel-tab';
export const TAB_PANE_TYPE = 'application/x-vantorel-tab-pane';

/**
 * The bar's scroll along the line, from its start edge: the tabs' offsets count from the first
 * tab, which is on the right of a right-to-left window (where the browser's scrollLeft runs from 0
 * down to minus the overflow).
 */
export function inlineScroll(bar: HTMLElement, rtl: boolean): number {
  return rtl ? -bar.scrollLeft : bar.scrollLeft;
}

export function setInlineScroll(bar: HTMLElement, value: number, rtl: boolean): void {
  bar.scrollLeft = rtl ? -value : value;
}

/** Where a tab starts in the bar's scrolled content, counted from the start edge. */
export function inlineStart(el: HTMLElement, bar: HTMLElement, rtl: boolean): number {
  if (!rtl) return el.offsetLeft;
  const rightBorder = bar.offsetWidth - bar.clientWidth - bar.clientLeft;
  return bar.getBoundingClientRect().right - rightBorder - el.getBoundingClientRect().right + inlineScroll(bar, true);
}
