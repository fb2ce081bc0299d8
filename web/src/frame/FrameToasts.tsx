// Toasts, moved into the topmost modal dialog's backdrop while one is open so they stay usable,
// beside the dialog or below it, never over it. Otherwise they sit in the editor area's bottom
// corner, so a notice that stays never covers an open panel.
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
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
/** The narrowest column beside a dialog that the toasts take; with less they go below it. */
const MIN_BESIDE = 200;
/** Below a dialog the toasts take at most this share of the window's height. */
const MAX_SHARE_BELOW = 0.45;
/** The room a dialog leaves below itself for the toasts (see .vl-dialog in frame.css). */
export const TOASTS_ROOM = '--vl-toasts-room';

type Box = { left: number; top: number; right: number; bottom: number };
type Size = { width: number; height: number };

/**
 * The toasts' place while a modal dialog is open: in the column beside the dialog when it is wide
 * enough, else below the dialog, which then gives up `room` pixels of its height. Only widths
 * decide between the two, so the dialog giving up room never changes the choice.
 */
export function toastPlaceByDialog(
  box: Box,
  window: Size,
  stackHeight: number,
  rtl = false,
): { style: CSSProperties; room: number } {
  const edge = rtl ? 'left' : 'right';
  const beside = (rtl ? box.left : window.width - box.right) - 2 * MARGIN;
  if (beside >= MIN_BESIDE)
    return {
      style: {
        [edge]: MARGIN,
        bottom: MARGIN,
        width: Math.min(WIDTH, beside),
        maxHeight: Math.max(0, window.height - 2 * MARGIN),
        overflowY: 'auto',
      },
      room: 0,
    };
  const width = Math.max(0, Math.min(WIDTH, window.width - 2 * MARGIN));
  const height = Math.min(stackHeight, Math.floor(window.height * MAX_SHARE_BELOW));
  // Under the dialog's end edge, inside the window.
  const fromEdge = Math.min(Math.max(MARGIN, rtl ? box.left : window.width - box.right), window.width - MARGIN - width);
  return {
    style: { [edge]: Math.max(0, fromEdge), bottom: MARGIN, width, maxHeight: height, overflowY: 'auto' },
    room: height + 2 * MARGIN,
  };
}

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

/** Places the toasts by the dialog in `host`, and keeps them there as either changes size. */
function useDialogPlace(host: Element | null, count: number) {
  const listRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<CSSProperties | undefined>(undefined);
  useLayoutEffect(() => {
    const box = host?.querySelector('[aria-modal="true"]');
    if (!(host instanceof HTMLElement) || !box || count === 0) {
      setPlace(undefined);
      return;
    }
    const update = () => {
      const list = listRef.current;
      if (!list) return;
      const { style, room } = toastPlaceByDialog(
        box.getBoundingClientRect(),
        { width: window.innerWidth, height: window.innerHeight },
        list.scrollHeight,
        isRightToLeft(),
      );
      host.style.setProperty(TOASTS_ROOM, `${room}px`);
      setPlace((old) => (JSON.stringify(old) === JSON.stringify(style) ? old : style));
    };
    update();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    observer?.observe(box);
    if (listRef.current) observer?.observe(listRef.current);
    window.addEventListener('resize', update);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', update);
      host.style.removeProperty(TOASTS_ROOM);
    };
  }, [host, count]);
  return { listRef, place };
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
  const byDialog = useDialogPlace(host, items.length);
  return host ? (
    createPortal(<Toasts listRef={byDialog.listRef} {...(byDialog.place ? { style: byDialog.place } : {})} />, host)
  ) : (
    <Toasts {...(place ? { style: place } : {})} />
  );
}
