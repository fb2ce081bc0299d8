// What the side panels' trees share: virtual rows of a fixed height, the moves of the arrow,
// Home, End and Page keys, and finding a row by typing the start of its name.
import { useLayoutEffect, useRef, useState, type UIEvent } from 'react';

export const TREE_ROW_HEIGHT = 22;
const OVERSCAN = 8;
const TYPE_AHEAD_MS = 900;

export interface VirtualRows {
  boxRef: React.RefObject<HTMLDivElement | null>;
  /** The rows to put in the page: [first, last). */
  first: number;
  last: number;
  /** Rows per page for PageUp and PageDown. */
  page(): number;
  /** Scrolls the least that shows the row, or centres it. */
  scrollToRow(index: number, center?: boolean): void;
  onScroll(event: UIEvent<HTMLDivElement>): void;
}

export function useVirtualRows(count: number): VirtualRows {
  const boxRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(400);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    setHeight(box.clientHeight || 400);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setHeight(box.clientHeight || 400));
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  return {
    boxRef,
    first: Math.max(0, Math.floor(scrollTop / TREE_ROW_HEIGHT) - OVERSCAN),
    last: Math.min(count, Math.ceil((scrollTop + height) / TREE_ROW_HEIGHT) + OVERSCAN),
    page: () => Math.max(1, Math.floor((boxRef.current?.clientHeight ?? height) / TREE_ROW_HEIGHT) - 1),
    scrollToRow: (index, center = false) => {
      const box = boxRef.current;
      if (!box || index < 0) return;
      const top = index * TREE_ROW_HEIGHT;
      if (center) box.scrollTop = Math.max(0, top - box.clientHeight / 2 + TREE_ROW_HEIGHT / 2);
      else if (top < box.scrollTop) box.scrollTop = top;
      else if (top + TREE_ROW_HEIGHT > box.scrollTop + box.clientHeight)
        box.scrollTop = top + TREE_ROW_HEIGHT - box.clientHeight;
      setScrollTop(box.scrollTop);
    },
    onScroll: (event) => setScrollTop(event.currentTarget.scrollTop),
  };
}

/**
 * The row a navigation key moves to from `index` (-1: nothing selected, which starts at the
 * top, or at the bottom for End); null for other keys.
 */
export function navigationTarget(key: string, index: number, count: number, page: number): number | null {
  if (index < 0)
    return ['ArrowDown', 'ArrowUp', 'Home', 'PageDown', 'PageUp'].includes(key) ? 0 : key === 'End' ? count - 1 : null;
  switch (key) {
    case 'ArrowDown':
      return index + 1;
    case 'ArrowUp':
      return index - 1;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'PageDown':
      return index + page;
    case 'PageUp':
      return index - page;
    default:
      return null;
  }
}

/** Moves the selection for a navigation key and consumes the key; false for other keys. */
export function handleNavigationKey(
  event: { key: string; preventDefault(): void; stopPropagation(): void },
  index: number,
  count: number,
  page: number,
  select: (index: number) => void,
): boolean {
  const target = navigationTarget(event.key, index, count, page);
  if (target === null) return false;
  select(target);
  event.preventDefault();
  event.stopPropagation();
  return true;
}

/**
 * Typing selects the next row whose name starts with what was typed within a moment; the same
 * letter again steps through the rows starting with it. Answers the row (null: no row matches),
 * or false when the key starts nothing (a first blank) and should be left alone.
 */
export interface TypeAhead {
  (
    key: string,
    count: number,
    nameAt: (index: number) => string,
    selected: number,
    locale: string,
  ): number | null | false;
  /** Forgets what was typed, so the next key starts a new search. */
  reset(): void;
}

export function useTypeAhead(): TypeAhead {
  const typed = useRef({ text: '', at: 0 });
  const find = (key: string, count: number, nameAt: (index: number) => string, selected: number, locale: string) => {
    const now = Date.now();
    const state = typed.current;
    const continuing = now - state.at <= TYPE_AHEAD_MS && state.text !== '';
    if (key === ' ' && !continuing) return false;
    state.text = continuing ? state.text + key : key;
    state.at = now;
    const prefix = state.text.toLocaleLowerCase(locale);
    const repeating = [...prefix].every((c) => c === prefix[0]);
    const needle = repeating ? prefix[0]! : prefix;
    const from = selected >= 0 ? (repeating ? selected + 1 : selected) : 0;
    for (let k = 0; k < count; k++) {
      const i = (from + k) % count;
      if (nameAt(i).toLocaleLowerCase(locale).startsWith(needle)) return i;
    }
    return null;
  };
  return Object.assign(find, {
    reset: () => {
      typed.current.text = '';
    },
  });
}
