// A row of items (menu titles, toolbar buttons) that shows the ones that fit and leaves the rest
// to a "more" control at its end.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

/**
 * How many leading items fit: all when the last right edge fits the row, else as many as fit
 * beside the "more" control. `rights` are the items' right edges measured from the row's start.
 */
export function fitCount(rights: readonly number[], available: number, moreWidth: number): number {
  if (rights.length === 0 || rights[rights.length - 1]! <= available) return rights.length;
  let n = 0;
  while (n < rights.length && rights[n]! <= available - moreWidth) n++;
  return n;
}

/**
 * The number of the row's items (its elements with the attribute data-overflow-item, in order)
 * that fit. `key` names the items and their labels: a change measures them again.
 */
export function useOverflow(row: RefObject<HTMLElement | null>, key: string, moreWidth: number): number {
  const rights = useRef<number[]>([]);
  const [fit, setFit] = useState(Number.MAX_SAFE_INTEGER);
  const [measured, setMeasured] = useState<string | null>(null);

  const compute = () => {
    const el = row.current;
    if (!el) return;
    setFit(fitCount(rights.current, el.clientWidth, moreWidth));
  };

  // Measures with every item shown (the first render after a change of the items shows all).
  useLayoutEffect(() => {
    if (measured === key) return;
    const el = row.current;
    if (!el) return;
    const start = el.getBoundingClientRect().left + el.clientLeft;
    rights.current = [...el.querySelectorAll<HTMLElement>('[data-overflow-item]')].map(
      (item) => item.getBoundingClientRect().right - start,
    );
    setMeasured(key);
    compute();
  });
  useEffect(() => {
    const el = row.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => compute());
    observer.observe(el);
    return () => observer.disconnect();
  }, [row, moreWidth]);

  return measured === key ? fit : Number.MAX_SAFE_INTEGER;
}
