// Tooltips for every element with a data-tooltip attribute, after 500 ms of hovering.
import { Observable } from '../base/events';

export const TOOLTIP_DELAY_MS = 500;

export interface ShownTooltip {
  text: string;
  x: number;
  y: number;
}

/** Where a tooltip goes: below the pointer, else above it; clamped 4 px inside the window. */
export function placeTooltip(
  pointer: { x: number; y: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const margin = 4;
  let top = pointer.y + 20;
  if (top + size.height > window.height - margin) top = pointer.y - 6 - size.height;
  let left = pointer.x;
  left = Math.max(margin, Math.min(left, window.width - margin - size.width));
  top = Math.max(margin, Math.min(top, window.height - margin - size.height));
  return { left, top };
}

export class TooltipController {
  readonly shown = new Observable<ShownTooltip | null>(null);
  target: Element | null = null;
  x = 0;
  y = 0;
  quiet = false;
  menuOpen = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private observer: MutationObserver | null = null;

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  hide(): void {
    this.clearTimer();
    this.observer?.disconnect();
    this.observer = null;
    this.shown.set(null);
  }

  /** Dismisses and stays quiet until the pointer reaches another target. */
  dismiss(): void {
    this.hide();
    this.quiet = true;
  }

  pointerMove(event: { target: EventTarget | null; clientX: number; clientY: number; pointerType?: string }): void {
    if (event.pointerType === 'touch') return;
    const element = event.target instanceof Element ? event.target.closest('[data-tooltip]') : null;
    if (element !== this.target) {
      this.hide();
      this.target = element;
      this.quiet = false;
      this.x = event.clientX;
      this.y = event.clientY;
      if (element) this.schedule();
      return;
    }
    if (!element || this.quiet) return;
    if (this.shown.get() === null && (event.clientX !== this.x || event.clientY !== this.y)) {
      this.x = event.clientX;
      this.y = event.clientY;
      this.schedule();
    }
  }

  private schedule(): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.show();
    }, TOOLTIP_DELAY_MS);
  }

  private show(): void {
    const target = this.target;
    if (!target || this.quiet || this.menuOpen || !target.isConnected) return;
    const text = target.getAttribute('data-tooltip');
    if (!text) return;
    this.shown.set({ text, x: this.x, y: this.y });
    if (typeof MutationObserver !== 'undefined') {
      this.observer = new MutationObserver(() => {
        const next = target.getAttribute('data-tooltip');
        const current = this.shown.get();
        if (!next) this.hide();
        else if (current && current.text !== next) this.shown.set({ ...current, text: next });
      });
      this.observer.observe(target, { attributes: true, attributeFilter: ['data-tooltip'] });
    }
  }

  install(win: Window): () => void {
    const doc = win.document;
    const move = (event: PointerEvent) => this.pointerMove(event);
    const dismiss = () => this.dismiss();
    const leave = () => {
      this.hide();
      this.target = null;
    };
    const dismissals = ['pointerdown', 'contextmenu', 'keydown', 'wheel', 'scroll', 'dragstart'] as const;
    doc.addEventListener('pointermove', move, true);
    for (const name of dismissals) doc.addEventListener(name, dismiss, true);
    win.addEventListener('blur', dismiss);
    doc.documentElement.addEventListener('pointerleave', leave);
    return () => {
      this.hide();
      doc.removeEventListener('pointermove', move, true);
      for (const name of dismissals) doc.removeEventListener(name, dismiss, true);
      win.removeEventListener('blur', dismiss);
      doc.documentElement.removeEventListener('pointerleave', leave);
    };
  }
}
