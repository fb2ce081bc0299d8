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
