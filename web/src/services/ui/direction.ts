// The window's writing direction: right to left while the UI language is written that way. Layout
// follows it through CSS logical properties; this is for the few places that place or move things
// by pointer coordinates or arrow keys.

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
