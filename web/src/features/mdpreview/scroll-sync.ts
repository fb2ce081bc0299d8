// Editor and preview scroll together: elements with a source line give anchors {line, top} in the
// preview, and a position on one side is interpolated between the anchors around it. Each side's
// scroll events are handled once per frame, and a side ignores the echo of a position we set.
import type { EditorView } from '@codemirror/view';

export interface ScrollAnchor {
  line: number;
  top: number;
}

const ECHO_MS = 400;
const EDGE_PX = 2;

function hasBox(el: Element): boolean {
  return el.getClientRects().length > 0;
}

function skipped(chunk: Element): boolean {
  const check = (chunk as Element & { checkVisibility?: (o: object) => boolean }).checkVisibility;
  return typeof check === 'function' ? !check.call(chunk, { contentVisibilityAuto: true }) : false;
}

/** The anchors of the body in the scroller's coordinates, sorted, with lines and tops only rising. */
export function collectAnchors(body: HTMLElement, scroller: HTMLElement): ScrollAnchor[] {
  const origin = scroller.getBoundingClientRect().top - scroller.scrollTop;
  const raw: ScrollAnchor[] = [];
  const add = (el: Element, measured: Element) => {
    const line = Number.parseInt(el.getAttribute('data-line') ?? '', 10);
    if (!Number.isFinite(line) || !hasBox(measured)) return;
    raw.push({ line, top: measured.getBoundingClientRect().top - origin });
  };
  if (body.classList.contains('vl-md-large')) {
    for (const chunk of body.children) {
      const lined = [...chunk.children].filter((c) => c.hasAttribute('data-line'));
      if (lined.length === 0) continue;
      if (skipped(chunk)) add(lined[0]!, chunk);
      else for (const el of lined) add(el, el);
    }
  } else {
    for (const el of body.querySelectorAll('[data-line]')) add(el, el);
  }
  raw.sort((a, b) => a.line - b.line || a.top - b.top);
  const kept: ScrollAnchor[] = [];
  for (const anchor of raw) {
    const last = kept.at(-1);
    if (last && (anchor.line === last.line || anchor.top < last.top)) continue;
    kept.push(anchor);
  }
  return kept;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Interpolates from one coordinate of the anchors to the other, past the last one towards `end`. */
function interpolate(anchors: readonly ScrollAnchor[], from: 'line' | 'top', value: number, end: ScrollAnchor): number {
  const to = from === 'line' ? 'top' : 'line';
  let before: ScrollAnchor = { line: 0, top: 0 };
  let after: ScrollAnchor | undefined = anchors[0];
  for (let i = 0; i < anchors.length && anchors[i]![from] <= value; i++) {
    before = anchors[i]!;
    after = anchors[i + 1];
  }
  const next = after ?? {
    line: Math.max(end.line, before.line + 1),
    top: Math.max(end.top, before.top),
  };
  const span = next[from] - before[from];
  const fraction = span > 0 ? clamp((value - before[from]) / span, 0, 1) : 0;
  return before[to] + fraction * (next[to] - before[to]);
}

export interface PreviewBox {
  scrollHeight: number;
  clientHeight: number;
}

/** The preview's scroll top for an editor position (fractional 0-based line). */
export function previewTopFor(
  anchors: readonly ScrollAnchor[],
  position: number,
  lineCount: number,
  box: PreviewBox,
): number {
  const max = Math.max(0, box.scrollHeight - box.clientHeight);
  const top = interpolate(anchors, 'line', position, { line: lineCount, top: box.scrollHeight });
  return clamp(Math.round(top), 0, max);
}

/** The editor position (fractional 0-based line) for a preview scroll top. */
export function editorLineFor(
  anchors: readonly ScrollAnchor[],
  scrollTop: number,
  lineCount: number,
  box: PreviewBox,
): number {
  return clamp(interpolate(anchors, 'top', scrollTop, { line: lineCount, top: box.scrollHeight }), 0, lineCount);
}

function documentTop(view: EditorView): number {
  const scroller = view.scrollDOM;
  return view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

/** The 0-based line at the editor's top edge plus the part of its block above the edge. */
export function editorPosition(view: EditorView): number {
  const height = view.scrollDOM.scrollTop - documentTop(view);
  const block = view.lineBlockAtHeight(Math.max(0, height));
  const line = view.state.doc.lineAt(block.from).number - 1;
  return line + (block.height > 0 ? clamp((height - block.top) / block.height, 0, 1) : 0);
}

/** The editor's scroll top that puts a fractional 0-based line at its top edge. */
export function editorTopFor(view: EditorView, position: number): number {
  const doc = view.state.doc;
  const number = clamp(Math.floor(position) + 1, 1, doc.lines);
  const block = view.lineBlockAt(doc.line(number).from);
  const fraction = clamp(position - (number - 1), 0, 1);
  return documentTop(view) + block.top + fraction * block.height;
}

const atBottom = (el: HTMLElement) => el.scrollTop >= el.scrollHeight - el.clientHeight - EDGE_PX;

interface Echo {
  top: number;
  time: number;
}

export interface ScrollSyncOptions {
  scroller: HTMLElement;
  body: HTMLElement;
  /** Sync scrolling is on and the preview shows the editor's document. */
  active: () => boolean;
  now?: () => number;
}

/** Keeps an editor and the preview scrolled to the same place while active. */
export class ScrollSync {
  private view: EditorView | null = null;
  private anchors: ScrollAnchor[] | null = null;
  private readonly echoes = new Map<'editor' | 'preview', Echo>();
  private readonly frames = new Map<'editor' | 'preview', number>();
  private readonly cleanups: Array<() => void> = [];
  private detachView: (() => void) | null = null;
  private readonly now: () => number;

  constructor(private readonly options: ScrollSyncOptions) {
    this.now = options.now ?? (() => performance.now());
    const { scroller, body } = options;
    const onScroll = () => this.schedule('preview');
    scroller.addEventListener('scroll', onScroll, { passive: true });
    const onLoad = () => this.invalidate();
    body.addEventListener('load', onLoad, true);
    this.cleanups.push(() => {
      scroller.removeEventListener('scroll', onScroll);
      body.removeEventListener('load', onLoad, true);
    });
    if (typeof ResizeObserver !== 'undefined') {
      const observer = new ResizeObserver(() => this.invalidate());
      observer.observe(scroller);
      observer.observe(body);
      this.cleanups.push(() => observer.disconnect());
    }
  }

  /** Follows this editor (or none). */
  setEditor(view: EditorView | null): void {
    if (view === this.view) return;
    this.detachView?.();
    this.detachView = null;
    this.view = view;
    if (!view) return;
    const onScroll = () => this.schedule('editor');
    view.scrollDOM.addEventListener('scroll', onScroll, { passive: true });
    this.detachView = () => view.scrollDOM.removeEventListener('scroll', onScroll);
  }

  /** The layout changed: measure the anchors again on next use. */
  invalidate(): void {
    this.anchors = null;
  }

  private currentAnchors(): ScrollAnchor[] {
    this.anchors ??= collectAnchors(this.options.body, this.options.scroller);
    return this.anchors;
  }

  private schedule(side: 'editor' | 'preview'): void {
    if (this.frames.has(side)) return;
    this.frames.set(
      side,
      requestAnimationFrame(() => {
        this.frames.delete(side);
        this.handle(side);
      }),
    );
  }

  private isEcho(side: 'editor' | 'preview', top: number): boolean {
    const echo = this.echoes.get(side);
    if (!echo) return false;
    this.echoes.delete(side);
    return this.now() - echo.time <= ECHO_MS && Math.abs(top - echo.top) <= EDGE_PX;
  }

  private handle(side: 'editor' | 'preview'): void {
    const view = this.view;
    if (!view || !this.options.active()) return;
    const from = side === 'editor' ? view.scrollDOM : this.options.scroller;
    if (this.isEcho(side, from.scrollTop)) return;
    if (side === 'editor') this.alignPreview();
    else this.alignEditor();
  }

  private set(side: 'editor' | 'preview', el: HTMLElement, top: number): void {
    if (Math.abs(el.scrollTop - top) < 1) return;
    el.scrollTop = top;
    this.echoes.set(side, { top: el.scrollTop, time: this.now() });
  }

  /** Puts the preview where the editor is. */
  alignPreview(): void {
    const view = this.view;
    if (!view) return;
    const { scroller } = this.options;
    const editor = view.scrollDOM;
    const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
    let top: number;
    if (editor.scrollTop <= 0) top = 0;
    else if (atBottom(editor)) top = max;
    else top = previewTopFor(this.currentAnchors(), editorPosition(view), view.state.doc.lines, scroller);
    this.set('preview', scroller, top);
  }

  /** Puts the editor where the preview is. */
  alignEditor(): void {
    const view = this.view;
    if (!view) return;
    const { scroller } = this.options;
    const editor = view.scrollDOM;
    let top: number;
    if (scroller.scrollTop <= 0) top = 0;
    else if (atBottom(scroller)) top = editor.scrollHeight - editor.clientHeight;
    else
      top = Math.round(
        editorTopFor(view, editorLineFor(this.currentAnchors(), scroller.scrollTop, view.state.doc.lines, scroller)),
      );
    this.set('editor', editor, clamp(top, 0, Math.max(0, editor.scrollHeight - editor.clientHeight)));
  }

  dispose(): void {
    this.setEditor(null);
    for (const frame of this.frames.values()) cancelAnimationFrame(frame);
    this.frames.clear();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }
}
