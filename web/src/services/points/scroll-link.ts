// The split view's scroll link: a feature that pairs the two panes (the compare view) maps one
// pane's scroll offsets to the other's while synchronised scrolling runs through it.
import type { Disposable } from '../../base/events';
import { serviceKey } from '../extension-points';

export interface LinkedScrollView {
  readonly height: number;
  scrollTop: number;
  scrollLeft: number;
}

export interface ScrollLink {
  /** The other pane's offsets after `pane` scrolled; null or undefined leaves the split's own rules. */
  map(
    pane: 'main' | 'sub',
    fromView: LinkedScrollView,
    toView: LinkedScrollView,
  ): { top: number; left: number } | null | undefined;
}

export interface ScrollLinkService {
  setLink(link: ScrollLink): Disposable;
}

export const SCROLL_LINK = serviceKey<ScrollLinkService>('split.scrollLink');
