// A row of items (menu titles, toolbar buttons) that shows the ones that fit and leaves the rest
// to a "more" control at its end.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { isRightToLeft } from '../services/ui/direction';

/**
 * How many leading items fit: all when the last right edge fits the row, else as many as fit
 * beside the "more" control. `rights` are the items' end edges measured from the row's start.
 */
export function fitCount(rights: readonly number[], available: number, moreWidth: number): number {
  if (rights.length === 0 || rights[rights.length - 1]! <= available) return rights.length;
  let n = 0;
  while (n < rights.length && rights[n]! <= available - moreWidth) n++;
  return n;
}

const ALL = Number.MAX_SAFE_INTEGER;

/**
 * The number of the row's items (its elements with the attribute data-overflow-item, in order)
 * that fit. `key` names the items and their labels: a change shows them all and measures again.
 *
 * The items are measured in the next animation frame, where the layout is worked out for the
 * paint anyway, never during React's commit: a synchronous read there forces an extra layout of
 * the whole page and a second render pass at start-up. A changed count is applied with flushSync
 * in that frame (or in the resize callback), so the painted row never shows items that do not fit.
 */
export function useOverflow(row: RefObject<HTMLElement | null>, key: string, moreWidth: number): number {
  const [state, setState] = useState({ key, fit: ALL });
  const shown = state.key === key ? state.fit : ALL;
  const track = useRef<Tracking>({ el: null, key: null, rights: null, frame: null, observer: null });

  // The latest render's view of the state, for the frame and resize callbacks.
  const apply = useRef((_rights: readonly number[], _available: number) => {});
  apply.current = (rights, available) => {
    const count = fitCount(rights, available, moreWidth);
    const fit = count >= rights.length ? ALL : count;
    if (fit === shown && state.key === key) return;
    flushSync(() => setState({ key, fit }));
  };

  useEffect(() => {
    const t = track.current;
    const el = row.current;
    if (el !== t.el) {
      t.observer?.disconnect();
      t.observer = null;
      t.el = el;
      if (el && typeof ResizeObserver !== 'undefined') {
        // Called after a frame's layout: reading the width forces nothing.
        t.observer = new ResizeObserver(() => {
          if (t.rights) apply.current(t.rights, el.clientWidth);
        });
        t.observer.observe(el);
      }
    }
    if (!el || t.key === key) return;
    t.key = key;
    t.rights = null;
    if (t.frame !== null) cancelAnimationFrame(t.frame);
    t.frame = requestAnimationFrame(() => {
      t.frame = null;
      if (t.el !== el) return;
      // Edges are counted from the row's start: its right side in a right-to-left window.
      const box = el.getBoundingClientRect();
      const rtl = isRightToLeft();
      const start = rtl ? box.right - (el.offsetWidth - el.clientWidth - el.clientLeft) : box.left + el.clientLeft;
      t.rights = [...el.querySelectorAll<HTMLElement>('[data-overflow-item]')].map((item) => {
        const edges = item.getBoundingClientRect();
        return rtl ? start - edges.left : edges.right - start;
      });
      apply.current(t.rights, el.clientWidth);
    });
  });
  useEffect(() => {
    const t = track.current;
    return () => {
      t.observer?.disconnect();
      if (t.frame !== null) cancelAnimationFrame(t.frame);
      Object.assign(t, { el: null, key: null, rights: null, frame: null, observer: null });
    };
  }, []);

  return shown;
}

/** What the hook keeps between renders: the row it observes and the last measurement. */
interface Tracking {
  el: HTMLElement | null;
  /** The items' key the measurement (pending or done) belongs to. */
  key: string | null;
  rights: number[] | null;
  frame: number | null;
  observer: ResizeObserver | null;
}
