// Editor and preview scroll together: elements with a source line give anchors {line, top} in the
// preview, and a position on one side is interpolated between the anchors around it. Each side's
// scroll events are handled once per frame, and a side ignores the echo of a position we set.
import type { EditorView } from '@codemirror/view';
import { runSliced, SLICE_MS } from './schedule';

export interface ScrollAnchor {
  line: number;
  top: number;
}

const ECHO_MS = 400;
/** Frames after a jump in which the preview is aligned again while the layout settles. */
const SETTLE_FRAMES = 3;
const EDGE_PX = 2;

function skipped(chunk: Element): boolean {
  const check = (chunk as Element & { checkVisibility?: (o: object) => boolean }).checkVisibility;
  return typeof check === 'function' ? !check.call(chunk, { contentVisibilityAuto: true }) : false;
}

/** An element with a source line, and where its box is read. */
interface Candidate {
  el: Element;
  line: number;
  /** In a large body, the chunk the element is a direct child of. */
  chunk: Element | null;
  /** The chunk's first element with a line: it stands for the chunk while the chunk is skipped. */
  first: boolean;
}

/** Elements measured on each side of the place looked for, at first. */
const WINDOW = 8;

/**
 * The anchors of the body, measured only near the place looked for: a document of thousands of
 * blocks would otherwise take seconds of layout reads for each lookup. Lines come from the
 * attributes alone; an element's box is read when a lookup reaches it and kept until the layout
 * changes (`invalidate`). The elements are listed again only where the body changed: in a large
 * body, per chunk, so a render that replaced one block does not walk every chunk again.
 */
export class AnchorIndex {
  private candidates: Candidate[] | null = null;
  /** Per candidate: its top in the scroller's coordinates, null without a box, undefined unread. */
  private tops: Array<number | null | undefined> = [];
  private origin = 0;
  private readonly byChunk = new WeakMap<Element, Candidate[]>();
  private observer: MutationObserver | null = null;

  constructor(
    private readonly body: HTMLElement,
    private readonly scroller: HTMLElement,
    /** The first line of a chunk that is not built yet (it stands for its blocks), else null. */
    private readonly unbuiltLine: (chunk: Element) => number | null = () => null,
  ) {}

  /** The layout changed: boxes are read again. */
  invalidate(): void {
    this.tops = new Array<number | null | undefined>(this.candidates?.length ?? 0);
  }

  dispose(): void {
    this.observer?.disconnect();
    this.observer = null;
  }

  /**
   * The anchors around a line or a scroll top, sorted, with lines and tops only rising: at least
   * the last one at or before the value and the first one after it, where the body has them.
   */
  around(from: 'line' | 'top', value: number): ScrollAnchor[] {
    const list = this.list();
    const n = list.length;
    if (n === 0) return [];
    this.origin = this.scroller.getBoundingClientRect().top - this.scroller.scrollTop;
    const at = from === 'line' ? this.firstAfterLine(value) : this.firstAfterTop(value);
    for (let width = WINDOW; ; width *= 2) {
      const lo = Math.max(0, at - width);
      const hi = Math.min(n, at + width);
      const kept = this.keep(lo, hi);
      const before = lo === 0 || kept.some((a) => a[from] <= value);
      const after = hi === n || kept.some((a) => a[from] > value);
      if (before && after) return kept;
    }
  }

  /** Drops what the body's changes since the last listing made stale. */
  private takeChanges(): void {
    if (typeof MutationObserver === 'undefined') {
      this.candidates = null;
      return;
    }
    if (!this.observer) {
      this.observer = new MutationObserver(() => {});
      this.observer.observe(this.body, {
        childList: true,
        subtree: true,
        attributes: true,
        attributeFilter: ['data-line', 'class'],
      });
      this.candidates = null;
      return;
    }
    const records = this.observer.takeRecords();
    if (records.length === 0) return;
    this.candidates = null;
    for (const record of records) {
      if (record.target === this.body) continue;
      let chunk: Node | null = record.target;
      while (chunk && chunk.parentNode !== this.body) chunk = chunk.parentNode;
      if (chunk) this.byChunk.delete(chunk as Element);
    }
  }

  /** The candidates of one chunk of a large body: its children with a line. */
  private listChunk(chunk: Element): Candidate[] {
    const known = this.byChunk.get(chunk);
    if (known) return known;
    const listed: Candidate[] = [];
    const waiting = this.unbuiltLine(chunk);
    if (waiting !== null) {
      listed.push({ el: chunk, line: waiting, chunk, first: true });
      this.byChunk.set(chunk, listed);
      return listed;
    }
    let first = true;
    for (const el of chunk.children) {
      if (!el.hasAttribute('data-line')) continue;
      const line = Number.parseInt(el.getAttribute('data-line') ?? '', 10);
      if (Number.isFinite(line)) listed.push({ el, line, chunk, first });
      first = false;
    }
    this.byChunk.set(chunk, listed);
    return listed;
  }

  /**
   * Lists the chunks of a large body that are not listed yet, a slice at a time between other
   * tasks, so that the first lookup after a render only joins the lists.
   */
  async prepare(sliceMs = SLICE_MS): Promise<void> {
    if (!this.body.classList.contains('vl-md-large')) return;
    this.takeChanges();
    const chunks = [...this.body.children];
    const list = (chunk: Element) => {
      if (chunk.parentNode === this.body) this.listChunk(chunk);
    };
    function* steps(): Generator<void> {
      for (const chunk of chunks) {
        list(chunk);
        yield;
      }
    }
    await runSliced(steps(), () => true, undefined, sliceMs);
  }

  /** Every candidate in line order (document order within a line); no layout is read. */
  private list(): Candidate[] {
    this.takeChanges();
    if (this.candidates) return this.candidates;
    const out: Candidate[] = [];
    if (this.body.classList.contains('vl-md-large')) {
      for (const chunk of this.body.children) for (const candidate of this.listChunk(chunk)) out.push(candidate);
    } else {
      for (const el of this.body.querySelectorAll('[data-line]')) {
        const line = Number.parseInt(el.getAttribute('data-line') ?? '', 10);
        if (Number.isFinite(line)) out.push({ el, line, chunk: null, first: false });
      }
    }
    out.sort((a, b) => a.line - b.line);
    this.candidates = out;
    this.tops = new Array<number | null | undefined>(out.length);
    return out;
  }

  private top(i: number): number | null {
    const known = this.tops[i];
    if (known !== undefined) return known;
    const { el, chunk, first } = this.list()[i]!;
    let measured: Element | null = el;
    if (chunk && skipped(chunk)) measured = first ? chunk : null;
    const top =
      measured && measured.getClientRects().length > 0 ? measured.getBoundingClientRect().top - this.origin : null;
    this.tops[i] = top;
    return top;
  }

  private firstAfterLine(line: number): number {
    const list = this.list();
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid]!.line <= line) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** Tops rise with lines but for the odd element (dropped by `keep`): a search reads few boxes. */
  private firstAfterTop(top: number): number {
    const n = this.list().length;
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      let boxed = mid;
      while (boxed < hi && this.top(boxed) === null) boxed++;
      if (boxed < hi && this.top(boxed)! <= top) lo = boxed + 1;
      else hi = mid;
    }
    return lo;
  }

  /** The anchors of candidates lo to hi: per line the highest box not above the last one kept. */
  private keep(lo: number, hi: number): ScrollAnchor[] {
    const list = this.list();
    const kept: ScrollAnchor[] = [];
    for (let i = lo; i < hi;) {
      const line = list[i]!.line;
      const floor = kept.at(-1)?.top ?? -Infinity;
      let top: number | null = null;
      for (; i < hi && list[i]!.line === line; i++) {
        const t = this.top(i);
        if (t !== null && t >= floor && (top === null || t < top)) top = t;
      }
      if (top !== null) kept.push({ line, top });
    }
    return kept;
  }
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

/** A body whose chunks may not be built yet: they are built where the sync must land exactly. */
export interface LazyBody {
  unbuiltLine(chunk: Element): number | null;
  /** Builds the chunk holding a document line. */
  buildLine(line: number): void;
  /** Builds the chunks in and near the view. */
  buildInView(): void;
}

export interface ScrollSyncOptions {
  scroller: HTMLElement;
  body: HTMLElement;
  lazy?: LazyBody;
  /** Sync scrolling is on and the preview shows the editor's document. */
  active: () => boolean;
  now?: () => number;
}

/** Keeps an editor and the preview scrolled to the same place while active. */
export class ScrollSync {
  private view: EditorView | null = null;
  private readonly anchors: AnchorIndex;
  private readonly echoes = new Map<'editor' | 'preview', Echo>();
  private readonly frames = new Map<'editor' | 'preview' | 'render' | 'settle', number>();
  private readonly cleanups: Array<() => void> = [];
  private detachView: (() => void) | null = null;
  private readonly now: () => number;

  constructor(private readonly options: ScrollSyncOptions) {
    this.now = options.now ?? (() => performance.now());
    const { scroller, body } = options;
    const lazy = options.lazy;
    this.anchors = new AnchorIndex(body, scroller, lazy ? (chunk) => lazy.unbuiltLine(chunk) : undefined);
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
    this.anchors.invalidate();
  }

  /** Lists the body's anchors between other tasks, ahead of the next lookup. */
  prepare(): Promise<void> {
    return this.anchors.prepare();
  }

  /** Puts the preview where the editor is on the next frame, outside the task that changed the body. */
  alignPreviewSoon(): void {
    if (this.frames.has('render')) return;
    this.frames.set(
      'render',
      requestAnimationFrame(() => {
        this.frames.delete('render');
        if (this.options.active()) this.alignPreview();
      }),
    );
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
  alignPreview(settle = true): void {
    const view = this.view;
    if (!view) return;
    const { scroller } = this.options;
    const editor = view.scrollDOM;
    const max = Math.max(0, scroller.scrollHeight - scroller.clientHeight);
    let top: number;
    if (editor.scrollTop <= 0) top = 0;
    else if (atBottom(editor)) top = max;
    else {
      const position = editorPosition(view);
      this.options.lazy?.buildLine(Math.floor(position));
      top = previewTopFor(this.anchors.around('line', position), position, view.state.doc.lines, scroller);
    }
    const before = scroller.scrollTop;
    this.set('preview', scroller, top);
    // A jump lands by blocks measured out of view, where a chunk stands in with its estimated
    // size: drawn in view, their real sizes move the place, which is measured again then.
    if (settle && Math.abs(scroller.scrollTop - before) > scroller.clientHeight) this.settle(SETTLE_FRAMES);
  }

  /** Aligns the preview again on the next frames while that still moves it. */
  private settle(frames: number): void {
    const pending = this.frames.get('settle');
    if (pending !== undefined) cancelAnimationFrame(pending);
    this.frames.set(
      'settle',
      requestAnimationFrame(() => {
        this.frames.delete('settle');
        if (!this.options.active()) return;
        const { scroller } = this.options;
        const before = scroller.scrollTop;
        this.anchors.invalidate();
        this.alignPreview(false);
        if (frames > 1 && Math.abs(scroller.scrollTop - before) >= 1) this.settle(frames - 1);
      }),
    );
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
    else {
      this.options.lazy?.buildInView();
      top = Math.round(
        editorTopFor(
          view,
          editorLineFor(
            this.anchors.around('top', scroller.scrollTop),
            scroller.scrollTop,
            view.state.doc.lines,
            scroller,
          ),
        ),
      );
    }
    this.set('editor', editor, clamp(top, 0, Math.max(0, editor.scrollHeight - editor.clientHeight)));
  }

  dispose(): void {
    this.setEditor(null);
    for (const frame of this.frames.values()) cancelAnimationFrame(frame);
    this.frames.clear();
    this.anchors.dispose();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }
}
