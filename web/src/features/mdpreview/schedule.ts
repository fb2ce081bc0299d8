// When the preview renders: the typing delay, documents that only follow saves, and the 40 ms
// slices long page work is cut into.

/** Longer texts follow saves instead of typing. */
export const LONG_TEXT = 2_097_152;
/** Live renders of at least this length are timed to judge slowness. */
export const JUDGED_TEXT = 65_536;
export const SLOW_PAGE_MS = 100;
export const SLOW_TOTAL_MS = 2_500;
/**
 * Page work runs in slices of this length: each turn given away lets the browser draw a frame,
 * whose style, layout and visibility work over a long body costs more than a short slice does.
 */
export const SLICE_MS = 40;

/** The pause after a change before the preview renders, in ms. */
export function renderDelay(length: number, lastRenderMs: number): number {
  return Math.min(1500, Math.max(150 + 10 * Math.floor(length / 10_000), Math.round(1.5 * lastRenderMs)));
}

/** What the preview remembers of a document's render speed. */
export interface SlowVerdict {
  /** The length at which the document was judged slow, or null. */
  slowAt: number | null;
  strikes: number;
}

/** Two slow live renders in a row make the document slow at its current length. */
export function judgeRender(verdict: SlowVerdict, length: number, pageMs: number, totalMs: number): void {
  if (pageMs <= SLOW_PAGE_MS && totalMs <= SLOW_TOTAL_MS) {
    verdict.strikes = 0;
    return;
  }
  verdict.strikes++;
  if (verdict.strikes >= 2) verdict.slowAt = length;
}

/** A slow document stays slow while it keeps at least 75 % of the length it was judged at. */
export function isSlow(verdict: SlowVerdict, length: number): boolean {
  return verdict.slowAt !== null && length >= 0.75 * verdict.slowAt;
}

/** The size in MB the large-document question names. */
export function sizeInMb(fileSize: number, textLength: number): number {
  return Math.max(1, Math.round(Math.max(fileSize, textLength) / 1_048_576));
}

/** Long page work runs in these slices. */
export { runSliced, yieldToLoop } from '../../base/yield';
