import { describe, expect, it } from 'vitest';
import { fitCount } from '../../src/frame/overflow';
import { toastPlace } from '../../src/frame/FrameToasts';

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
