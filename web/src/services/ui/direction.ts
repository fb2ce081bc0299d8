// The window's writing direction: right to left while the UI language is written that way. Layout
// follows it through CSS logical properties; this is for the few places that place or move things
// by pointer coordinates or arrow keys, and for texts of unknown direction shown in the UI.
import { isolate, type TextDirection } from '../../base/bidi';

export function isRightToLeft(): boolean {
  return typeof document !== 'undefined' && document.documentElement.dir === 'rtl';
}

/** The arrow key meaning "towards the end of the line" in the reading order; others unchanged. */
export function inlineArrowKey(key: string, rtl = isRightToLeft()): string {
  if (!rtl) return key;
  if (key === 'ArrowLeft') return 'ArrowRight';
  if (key === 'ArrowRight') return 'ArrowLeft';
  return key;
}

/** The window's writing direction. */
export function uiDirection(): TextDirection {
  return isRightToLeft() ? 'rtl' : 'ltr';
}

/**
 * A text of unknown direction (a plugin's text, a file name, a back end's detail) for use as a
 * value in a UI sentence: isolated when written wholly in the other direction than the window.
 */
export function isolateForUi(text: string): string {
  return isolate(text, uiDirection());
}
