// Keeps the scroll positions of the two panes' views in step, vertically by lines and
// horizontally by pixels, or through a mapper another feature installs (the compare view).
import type { EditorView } from '@codemirror/view';
import { Observable, toDisposable, type Disposable } from '../../base/events';
import type { PaneId } from '../../frame/deps';

/** What sync scrolling needs of an editor view. */
export interface ScrollView {
  readonly height: number;
  scrollTop: number;
  scrollLeft: number;
  readonly lineCount: number;
  /** The 1-based line at a vertical pixel (document coordinates). */
  lineAtHeight(top: number): number;
  lineBlock(line: number): { top: number; height: number };
}

export function editorScrollView(view: EditorView): ScrollView {
  const dom = view.scrollDOM;
  const offset = () => view.documentTop - dom.getBoundingClientRect().top + dom.scrollTop;
  return {
    get height() {
      return dom.clientHeight;
    },
    get scrollTop() {
      return dom.scrollTop;
    },
    set scrollTop(value: number) {
      dom.scrollTop = value;
    },
    get scrollLeft() {
      return dom.scrollLeft;
    },
    set scrollLeft(value: number) {
      dom.scrollLeft = value;
    },
    get lineCount() {
      return view.state.doc.lines;
    },
    lineAtHeight(top: number) {
      const block = view.lineBlockAtHeight(top - offset());
      return view.state.doc.lineAt(block.from).number;
    },
    lineBlock(line: number) {
      const n = Math.max(1, Math.min(line, view.state.doc.lines));
      const block = view.lineBlockAt(view.state.doc.line(n).from);
      return { top: block.top + offset(), height: block.height };
    },
  };
}

export interface SyncLink {
  map(pane: PaneId, fromView: ScrollView, toView: ScrollView): { top: number; left: number } | null | undefined;
}

const ECHO_MS = 400;
const ECHO_PX = 2;

export class SyncScroller {
  readonly state = new Observable<{ vertical: boolean; horizontal: boolean }>({ vertical: false, horizontal: false });
  lineOffset = 0;
  pixelOffset = 0;
  private guards: Partial<Record<PaneId, { top: number; left: number; time: number }>> = {};
  private link: SyncLink | null = null;

  constructor(
    private readonly viewOf: (pane: PaneId) => ScrollView | null,
    private readonly subHasTabs: () => boolean,
    private readonly now: () => number = () => Date.now(),
  ) {}

  private views(): { main: ScrollView; sub: ScrollView } | null {
    const main = this.viewOf('main');
    const sub = this.viewOf('sub');
    if (!main || !sub || main.height === 0 || sub.height === 0) return null;
    return { main, sub };
  }

  setVertical(on: boolean): void {
    if (on && !this.subHasTabs()) return;
    if (on) {
      const views = this.views();
      this.lineOffset = views
        ? views.sub.lineAtHeight(views.sub.scrollTop) - views.main.lineAtHeight(views.main.scrollTop)
        : 0;
    }
    this.state.set({ ...this.state.get(), vertical: on });
  }

  setHorizontal(on: boolean): void {
    if (on && !this.subHasTabs()) return;
    if (on) {
      const views = this.views();
      this.pixelOffset = views ? views.sub.scrollLeft - views.main.scrollLeft : 0;
    }
    this.state.set({ ...this.state.get(), horizontal: on });
  }

  setLink(link: SyncLink): Disposable {
    this.link = link;
    return toDisposable(() => {
      if (this.link === link) this.link = null;
    });
  }

  /** The sub pane lost its last tab: everything off. Answers whether anything changed. */
  subEmptied(): boolean {
    const { vertical, horizontal } = this.state.get();
    this.guards = {};
    if (!vertical && !horizontal) return false;
    this.state.set({ vertical: false, horizontal: false });
    return true;
  }

  onScroll(pane: PaneId): void {
    const { vertical, horizontal } = this.state.get();
    if (!this.link && !vertical && !horizontal) return;
    const views = this.views();
    if (!views) return;
    const from = pane === 'main' ? views.main : views.sub;
    const otherId: PaneId = pane === 'main' ? 'sub' : 'main';
    const to = pane === 'main' ? views.sub : views.main;
    const guard = this.guards[pane];
    if (guard) {
      delete this.guards[pane];
      const echo =
        this.now() - guard.time < ECHO_MS &&
        Math.abs(from.scrollTop - guard.top) <= ECHO_PX &&
        Math.abs(from.scrollLeft - guard.left) <= ECHO_PX;
      if (echo) return;
    }
    let wrote = false;
    const mapped = this.link?.map(pane, from, to);
    if (mapped) {
      if (Math.abs(to.scrollTop - mapped.top) >= 1) {
        to.scrollTop = mapped.top;
        wrote = true;
      }
      if (Math.abs(to.scrollLeft - mapped.left) >= 1) {
        to.scrollLeft = mapped.left;
        wrote = true;
      }
    } else {
      if (vertical) {
        const line = from.lineAtHeight(from.scrollTop);
        const block = from.lineBlock(line);
        const within = from.scrollTop - block.top;
        const sign = pane === 'main' ? 1 : -1;
        const target = Math.max(1, Math.min(line + sign * this.lineOffset, to.lineCount));
        const targetBlock = to.lineBlock(target);
        const top = targetBlock.top + Math.min(within, Math.max(0, targetBlock.height - 1));
        if (Math.abs(to.scrollTop - top) >= 1) {
          to.scrollTop = top;
          wrote = true;
        }
      }
      if (horizontal) {
        const sign = pane === 'main' ? 1 : -1;
        const left = Math.max(0, from.scrollLeft + sign * this.pixelOffset);
        if (Math.abs(to.scrollLeft - left) >= 1) {
          to.scrollLeft = left;
          wrote = true;
        }
      }
    }
    if (wrote) this.guards[otherId] = { top: to.scrollTop, left: to.scrollLeft, time: this.now() };
  }
}
