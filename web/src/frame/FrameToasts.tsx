// Toasts, moved into the topmost modal dialog's backdrop while one is open so they stay usable.
// Otherwise they sit in the editor area's bottom corner, so a notice that stays never covers an
// open panel.
import { useLayoutEffect, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useObservable } from '../services/ui/react/hooks';
import { Toasts } from '../services/ui/react/Toasts';
import { useFrameApp } from './app-context';
import { isRightToLeft } from '../services/ui/direction';

function topModalBackdrop(): Element | null {
  const layers = [...document.querySelectorAll('.vl-dialog-layer')];
  for (let i = layers.length - 1; i >= 0; i--) {
    const backdrop = layers[i]!.querySelector('.vl-dialog-backdrop');
    if (backdrop?.querySelector('[aria-modal="true"]')) return backdrop;
  }
  return null;
}

const MARGIN = 12;
const WIDTH = 360;

/** The toasts' place inside the editor area: its bottom corner at the line's end, at most its size. */
export function toastPlace(
  area: { left: number; top: number; right: number; bottom: number },
  window: { width: number; height: number },
  rtl = false,
): CSSProperties {
  const width = Math.max(0, area.right - area.left - 2 * MARGIN);
  const height = Math.max(0, area.bottom - area.top - 2 * MARGIN);
  return {
    ...(rtl ? { left: area.left + MARGIN } : { right: window.width - area.right + MARGIN }),
    bottom: window.height - area.bottom + MARGIN,
    width: Math.min(WIDTH, width),
    maxHeight: height,
    overflowY: 'auto',
  };
}

/** Follows the editor area's box while there are toasts to place. */
function useEditorAreaPlace(active: boolean): CSSProperties | undefined {
  const [place, setPlace] = useState<CSSProperties | undefined>(undefined);
  useLayoutEffect(() => {
    if (!active) return;
    const area = document.querySelector<HTMLElement>('.vl-editor-area');
    if (!area) return;
    const update = () =>
      setPlace(
        toastPlace(
          area.getBoundingClientRect(),
          { width: window.innerWidth, height: window.innerHeight },
          isRightToLeft(),
        ),
      );
    update();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(area);
    window.addEventListener('resize', update);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', update);
    };
  }, [active]);
  return active ? place : undefined;
}

export function FrameToasts() {
  const app = useFrameApp();
  const stack = useObservable(app.dialogs.stack);
  const items = useObservable(app.notifications.items);
  const [host, setHost] = useState<Element | null>(null);
  useLayoutEffect(() => {
    setHost(stack.length > 0 && items.length > 0 ? topModalBackdrop() : null);
  }, [stack, items]);
  const place = useEditorAreaPlace(items.length > 0 && !host);
  return host ? createPortal(<Toasts />, host) : <Toasts {...(place ? { style: place } : {})} />;
}
