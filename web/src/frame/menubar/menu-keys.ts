// Keyboard behaviour of one menu list, as a pure function of its items and highlight.
import type { ResolvedMenuEntry } from '../../services/ui/menus';
import { listMnemonic, mnemonicKey } from './mnemonics';

export type ListResult = 'next' | 'previous' | 'close';

export type ListKeyOutcome =
  | { kind: 'highlight'; index: number }
  | { kind: 'activate'; index: number }
  | { kind: 'result'; result: ListResult }
  | { kind: 'none' };

function selectable(items: readonly ResolvedMenuEntry[]): number[] {
  const result: number[] = [];
  items.forEach((item, i) => {
    if (item.type !== 'separator') result.push(i);
  });
  return result;
}

export function itemKey(item: ResolvedMenuEntry): string | null {
  return item.type === 'separator' ? null : listMnemonic(item.label).key;
}

export function menuListKey(
  items: readonly ResolvedMenuEntry[],
  highlight: number,
  key: string,
  isSubmenu: boolean,
): ListKeyOutcome {
  const order = selectable(items);
  const pos = order.indexOf(highlight);
  switch (key) {
    case 'ArrowDown':
      if (order.length === 0) return { kind: 'none' };
      return { kind: 'highlight', index: order[pos < 0 ? 0 : (pos + 1) % order.length]! };
    case 'ArrowUp':
      if (order.length === 0) return { kind: 'none' };
      return { kind: 'highlight', index: order[pos < 0 ? order.length - 1 : (pos - 1 + order.length) % order.length]! };
    case 'Home':
      return order.length ? { kind: 'highlight', index: order[0]! } : { kind: 'none' };
    case 'End':
      return order.length ? { kind: 'highlight', index: order[order.length - 1]! } : { kind: 'none' };
    case 'ArrowRight': {
      const item = items[highlight];
      if (item?.type === 'submenu') return { kind: 'activate', index: highlight };
      return { kind: 'result', result: 'next' };
    }
    case 'ArrowLeft':
      return { kind: 'result', result: isSubmenu ? 'close' : 'previous' };
    case 'Escape':
      return { kind: 'result', result: 'close' };
    case 'Enter':
    case ' ':
      return pos >= 0 ? { kind: 'activate', index: highlight } : { kind: 'none' };
  }
  const typed = [...key].length === 1 ? mnemonicKey(key) : null;
  if (!typed) return { kind: 'none' };
  const matches = order.filter((i) => itemKey(items[i]!) === typed);
  if (matches.length === 0) return { kind: 'none' };
  if (matches.length === 1) return { kind: 'activate', index: matches[0]! };
  const next = matches.find((i) => i > highlight) ?? matches[0]!;
  return { kind: 'highlight', index: next };
}

/** Where a submenu goes: right of its item when it fits, else left; clamped to 4 px margins. */
export function placeSubmenu(
  item: { left: number; right: number; top: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
  preferLeft: boolean,
): { left: number; top: number; toLeft: boolean } {
  const margin = 4;
  const fitsRight = item.right + size.width <= window.width - margin;
  const fitsLeft = item.left - size.width >= margin;
  const toLeft = preferLeft ? fitsLeft || !fitsRight : !fitsRight;
  let left = toLeft ? item.left - size.width : item.right;
  left = Math.max(margin, Math.min(left, window.width - margin - size.width));
  let top = item.top - 5;
  top = Math.max(margin, Math.min(top, window.height - margin - size.height));
  return { left, top, toLeft };
}

/** Whether a point lies in the triangle a, b, c (edges included). */
export function inTriangle(
  p: { x: number; y: number },
  a: { x: number; y: number },
  b: { x: number; y: number },
  c: { x: number; y: number },
): boolean {
  const sign = (p1: typeof p, p2: typeof p, p3: typeof p) =>
    (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
  const d1 = sign(p, a, b);
  const d2 = sign(p, b, c);
  const d3 = sign(p, c, a);
  const neg = d1 < 0 || d2 < 0 || d3 < 0;
  const pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

/**
 * Context-menu placement: below the anchor (or point) when it fits, else above; from the anchor's
 * start edge towards the end of the line (leftwards right to left) when it fits, else the other
 * way; clamped.
 */
export function placeContextMenu(
  anchor: { left: number; right: number; top: number; bottom: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
  rtl = false,
): { left: number; top: number } {
  const margin = 4;
  let top = anchor.bottom + size.height <= window.height - margin ? anchor.bottom : anchor.top - size.height;
  const rightwards = anchor.left;
  const leftwards = anchor.right - size.width;
  let left = rtl
    ? leftwards >= margin
      ? leftwards
      : rightwards
    : rightwards + size.width <= window.width - margin
      ? rightwards
      : leftwards;
  top = Math.max(margin, Math.min(top, window.height - margin - size.height));
  left = Math.max(margin, Math.min(left, window.width - margin - size.width));
  return { left, top };
}
