// Pieces shared by the virtual trees of the side panels: the box height, scrolling a row into
// view, and type-ahead over the row names.
import { useLayoutEffect, useState, type RefObject } from 'react';

/** The box's client height, followed while it resizes. */
export function useBoxHeight(ref: RefObject<HTMLElement | null>, fallback = 400): number {
  const [height, setHeight] = useState(fallback);
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    setHeight(box.clientHeight || fallback);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setHeight(box.clientHeight || fallback));
    observer.observe(box);
    return () => observer.disconnect();
  }, [ref, fallback]);
  return height;
}

/** Scrolls the least that shows a row (or centres it); answers the new scroll top. */
export function scrollRowIntoView(box: HTMLElement, index: number, rowHeight: number, center = false): number {
  const top = index * rowHeight;
  if (center) box.scrollTop = Math.max(0, top - box.clientHeight / 2 + rowHeight / 2);
  else if (top < box.scrollTop) box.scrollTop = top;
  else if (top + rowHeight > box.scrollTop + box.clientHeight) box.scrollTop = top + rowHeight - box.clientHeight;
  return box.scrollTop;
}

export const TYPE_AHEAD_MS = 900;

export interface TypeAheadBuffer {
  text: string;
  at: number;
}

/**
 * Feeds one typed character: answers the row to select (the next whose name starts with the
 * buffer; a buffer of one repeated character steps through the rows starting with it), -1 when
 * nothing matches, or null when a blank does not continue a running type-ahead.
 */
export function typeAhead(buffer: TypeAheadBuffer, key: string, names: readonly string[], selected: number, locale: string, now = Date.now()): number | null {
  const continuing = now - buffer.at <= TYPE_AHEAD_MS && buffer.text !== '';
  if (key === ' ' && !continuing) return null;
  buffer.text = continuing ? buffer.text + key : key;
  buffer.at = now;
  const prefix = buffer.text.toLocaleLowerCase(locale);
  const repeating = [...prefix].every((c) => c === prefix[0]);
  const needle = repeating ? prefix[0]! : prefix;
  const from = selected < 0 ? 0 : repeating ? selected + 1 : selected;
  for (let k = 0; k < names.length; k++) {
    const i = (from + k) % names.length;
    if (names[i]!.toLocaleLowerCase(locale).startsWith(needle)) return i;
  }
  return -1;
}
