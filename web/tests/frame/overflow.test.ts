import { describe, expect, it } from 'vitest';
import { fitCount } from '../../src/frame/overflow';
import { toastPlace, toastPlaceByDialog } from '../../src/frame/FrameToasts';

describe('fitCount', () => {
  // Right edges of four items 50 px wide; the "more" control takes 30 px.
  const rights = [50, 100, 150, 200];
  it.each([
    { available: 400, fit: 4 },
    { available: 200, fit: 4 }, // the last edge on the row's end: all fit, no "more"
    { available: 199, fit: 3 }, // 3 items end at 150 <= 169
    { available: 180, fit: 3 },
    { available: 179, fit: 2 },
    { available: 60, fit: 0 },
  ])('shows $fit of four items in $available px', ({ available, fit }) => {
    expect(fitCount(rights, available, 30)).toBe(fit);
  });
});

describe('toastPlace', () => {
  it('keeps the toasts inside the editor area, at most 360 px wide', () => {
    expect(toastPlace({ left: 260, top: 86, right: 980, bottom: 580 }, { width: 1280, height: 820 })).toEqual({
      right: 312,
      bottom: 252,
      width: 360,
      maxHeight: 470,
      overflowY: 'auto',
    });
    // Right to left they sit in its bottom left corner.
    expect(toastPlace({ left: 260, top: 86, right: 980, bottom: 580 }, { width: 1280, height: 820 }, true)).toEqual({
      left: 272,
      bottom: 252,
      width: 360,
      maxHeight: 470,
      overflowY: 'auto',
    });
    expect(toastPlace({ left: 130, top: 56, right: 330, bottom: 176 }, { width: 480, height: 320 })).toMatchObject({
      width: 176,
      maxHeight: 96,
    });
  });
});

describe('toastPlaceByDialog', () => {
  const overlap = (a: { left: number; top: number; right: number; bottom: number }, b: typeof a) =>
    a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  /** The toasts' box from the style, for a stack of the given height. */
  const boxOf = (style: Record<string, unknown>, window: { width: number; height: number }, stack: number) => {
    const width = style.width as number;
    const height = Math.min(stack, style.maxHeight as number);
    const left = 'left' in style ? (style.left as number) : window.width - (style.right as number) - width;
    const bottom = window.height - (style.bottom as number);
    return { left, right: left + width, top: bottom - height, bottom };
  };

  it.each([
    {
      why: 'a wide window: beside the dialog',
      window: { width: 1280, height: 620 },
      dialog: { left: 260, top: 62, right: 1020, bottom: 558 },
      room: 0,
    },
    {
      why: 'right to left: beside its left edge',
      window: { width: 1280, height: 620 },
      dialog: { left: 260, top: 62, right: 1020, bottom: 558 },
      room: 0,
      rtl: true,
    },
    {
      why: 'a narrow window: below, the dialog giving up room',
      window: { width: 480, height: 320 },
      dialog: { left: 16, top: 32, right: 464, bottom: 288 },
      room: 90,
    },
    {
      why: 'a narrow window with a short dialog: below it',
      window: { width: 480, height: 820 },
      dialog: { left: 30, top: 82, right: 450, bottom: 300 },
      room: 90,
    },
  ])('$why', ({ window, dialog, room, rtl }) => {
    const place = toastPlaceByDialog(dialog, window, 66, rtl);
    expect(place.room).toBe(room);
    // The dialog as it stands once it gave up the room.
    const shrunk = { ...dialog, bottom: Math.min(dialog.bottom, window.height - place.room) };
    const toasts = boxOf(place.style as Record<string, unknown>, window, 66);
    expect(overlap(toasts, shrunk)).toBe(false);
    expect(toasts.left).toBeGreaterThanOrEqual(0);
    expect(toasts.right).toBeLessThanOrEqual(window.width);
    expect(toasts.bottom - toasts.top).toBe(66);
  });

  it('takes at most 45 % of the window below a dialog, and scrolls the rest', () => {
    const place = toastPlaceByDialog({ left: 16, top: 32, right: 464, bottom: 288 }, { width: 480, height: 320 }, 400);
    expect(place.style).toMatchObject({ maxHeight: 144, overflowY: 'auto' });
    expect(place.room).toBe(168);
  });
});
