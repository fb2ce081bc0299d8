// The preview body: sanitised segments placed in chunks of up to 32, and a live update that
// keeps the DOM of every segment whose id is unchanged.
import { PLACEHOLDER_CLASS } from '../../services/preview-images/loader';
import { Emitter } from '../../base/events';
import { runAtOnce, runSliced } from '../../base/yield';
import type { PreviewSegment } from './render';
import { planBatches, sanitizeBatch } from './sanitize';

export const CHUNK_SEGMENTS = 32;
export const CHUNK_SPLIT_ABOVE = 64;
/** A first render of a longer text marks the body large: chunks skip layout while out of view. */
export const LARGE_TEXT = 262_144;
export const BODY_CLASS = 'vl-md-body';
export const CHUNK_CLASS = 'vl-md-chunk';
export const LARGE_CLASS = 'vl-md-large';
/** A chunk whose segments are not built yet: it stands in with its estimated height. */
export const UNBUILT_CLASS = 'vl-md-unbuilt';

export interface PlacedSegment {
  id: string;
  line: number;
  nodes: Node[];
  chunk: HTMLElement;
  /** Not built yet: the segment as rendered (its HTML not sanitised), built with its chunk. */
  waiting?: PreviewSegment;
}

/** Segments whose lines move are shifted this many at a time between turns. */
const SHIFT_STEP = 256;

function lastNode(entry: PlacedSegment): Node {
  return entry.nodes[entry.nodes.length - 1]!;
}

/** Adds `delta` to every `data-line` in the nodes. */
export function shiftLines(nodes: readonly Node[], delta: number): void {
  if (delta === 0) return;
  for (const node of nodes) {
    if (node.nodeType !== 1) continue;
    const element = node as Element;
    const marked = element.hasAttribute('data-line') ? [element] : [];
    for (const el of [...marked, ...element.querySelectorAll('[data-line]')]) {
      const line = Number(el.getAttribute('data-line'));
      if (Number.isFinite(line)) el.setAttribute('data-line', String(line + delta));
    }
  }
}

/** The segment's nodes with the image placeholders that stand before its top-level images. */
function withPlaceholders(nodes: readonly Node[]): readonly Node[] {
  if (!nodes.some((node) => node.nodeName === 'IMG')) return nodes;
  const out: Node[] = [];
  for (const node of nodes) {
    const before = node.previousSibling;
    if (
      node.nodeName === 'IMG' &&
      before instanceof Element &&
      before.classList.contains(PLACEHOLDER_CLASS) &&
      !nodes.includes(before)
    )
      out.push(before);
    out.push(node);
  }
  return out;
}

export class PreviewBody {
  readonly element: HTMLDivElement;
  private placed: PlacedSegment[] = [];
  private inLastChunk = 0;
  private readonly heights = new WeakMap<Element, number>();
  /** The chunks not built yet, in no order, with their segments. */
  private readonly unbuilt = new Map<HTMLElement, PlacedSegment[]>();
  private readonly builtEmitter = new Emitter<Node[]>();
  /** Fires with the new nodes when chunks left unbuilt by a first render are built. */
  readonly onDidBuild = this.builtEmitter.event;

  constructor(doc: Document = document) {
    this.element = doc.createElement('div');
    this.element.className = BODY_CLASS;
    this.element.setAttribute('role', 'document');
  }

  /** The ids of the placed segments in order, with repeats. */
  ids(): string[] {
    return this.placed.map((s) => s.id);
  }

  segments(): readonly PlacedSegment[] {
    return this.placed;
  }

  /** Empties the body for a first render. */
  reset(large = false): void {
    this.placed = [];
    this.unbuilt.clear();
    this.element.replaceChildren();
    this.element.classList.toggle(LARGE_CLASS, large);
  }

  get large(): boolean {
    return this.element.classList.contains(LARGE_CLASS);
  }

  /** First render: appends segments in order, starting a chunk after every 32. Answers the new nodes. */
  append(segments: ReadonlyArray<{ segment: PreviewSegment; fragment: DocumentFragment }>): Node[] {
    const added: Node[] = [];
    for (const { segment, fragment } of segments) {
      const nodes = this.nodesOf(fragment, segment);
      const chunk = this.chunkFor(false);
      chunk.append(...nodes);
      this.placed.push({ id: segment.id, line: segment.line, nodes, chunk });
      added.push(...nodes);
    }
    return added;
  }

  /**
   * First render of a large body: appends segments (with their HTML) to be built later, when their
   * chunk comes near the view or something needs it. A chunk started by `append` is filled first,
   * so the chunks are those of a render built at once.
   */
  appendLater(segments: readonly PreviewSegment[]): void {
    for (const segment of segments) {
      const chunk = this.chunkFor(true);
      const entry: PlacedSegment = { id: segment.id, line: segment.line, nodes: [], chunk, waiting: segment };
      this.placed.push(entry);
      const list = this.unbuilt.get(chunk);
      if (list) list.push(entry);
      else this.unbuilt.set(chunk, [entry]);
    }
  }

  /** The last chunk while it has room, else a new one (left unbuilt when `later`). */
  private chunkFor(later: boolean): HTMLElement {
    const last = this.placed.at(-1)?.chunk ?? null;
    if (last && this.inLastChunk < CHUNK_SEGMENTS) {
      this.inLastChunk++;
      return last;
    }
    const chunk = this.newChunk(null);
    if (later) chunk.classList.add(UNBUILT_CLASS);
    this.inLastChunk = 1;
    return chunk;
  }

  /** True while some chunk is not built. */
  get hasUnbuilt(): boolean {
    return this.unbuilt.size > 0;
  }

  isUnbuilt(chunk: Element): boolean {
    return this.unbuilt.has(chunk as HTMLElement);
  }

  /** The first line of an unbuilt chunk, or null for a built one. */
  unbuiltLine(chunk: Element): number | null {
    return this.unbuilt.get(chunk as HTMLElement)?.[0]?.line ?? null;
  }

  /** Builds a chunk left for later: sanitises its segments and places their nodes. Answers them. */
  build(chunk: HTMLElement): Node[] {
    const entries = this.unbuilt.get(chunk);
    if (!entries) return [];
    this.unbuilt.delete(chunk);
    const htmls = entries.map((e) => e.waiting!.html ?? '');
    const fragments: DocumentFragment[] = [];
    for (const batch of planBatches(htmls)) {
      const cleaned = sanitizeBatch(
        batch.map((i) => htmls[i]!),
        batch.map((i) => entries[i]!.waiting!.authorHtml !== false),
      );
      batch.forEach((i, k) => (fragments[i] = cleaned[k]!));
    }
    const added: Node[] = [];
    entries.forEach((entry, i) => {
      const nodes = this.nodesOf(
        fragments[i] ?? this.element.ownerDocument.createDocumentFragment(),
        entry.waiting!,
        entry.line,
      );
      entry.nodes = nodes;
      delete entry.waiting;
      added.push(...nodes);
    });
    chunk.append(...added);
    chunk.classList.remove(UNBUILT_CLASS);
    chunk.style.removeProperty('min-height');
    this.builtEmitter.fire(added);
    return added;
  }

  /** Builds the unbuilt chunks that hold placed segments from..to (indexes, inclusive). */
  private buildSegments(from: number, to: number): void {
    if (this.unbuilt.size === 0) return;
    for (let i = Math.max(0, from); i <= to && i < this.placed.length; i++) {
      const entry = this.placed[i]!;
      if (entry.waiting) this.build(entry.chunk);
    }
  }

  /**
   * Builds the chunk that holds a document line (the last segment starting at or before it) and
   * that of the segment after it: a place between two blocks is measured by both.
   */
  buildLine(line: number): void {
    if (this.unbuilt.size === 0) return;
    const placed = this.placed;
    let lo = 0;
    let hi = placed.length - 1;
    if (hi < 0) return;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (placed[mid]!.line <= line) lo = mid;
      else hi = mid - 1;
    }
    if (placed[lo]!.waiting) this.build(placed[lo]!.chunk);
    const next = placed[lo + 1];
    if (next?.waiting) this.build(next.chunk);
  }

  /**
   * Builds, in document order and in slices, the unbuilt chunks holding HTML that passes `test`,
   * until `found` says what was looked for is built. Answers `found()`.
   */
  async buildWhere(test: (html: string) => boolean, found: () => boolean, sliceMs = 40): Promise<boolean> {
    if (found()) return true;
    const chunks = this.unbuiltInOrder();
    const unbuilt = this.unbuilt;
    const build = (chunk: HTMLElement) => this.build(chunk);
    let done = false;
    function* steps(): Generator<void> {
      for (const chunk of chunks) {
        const entries = unbuilt.get(chunk);
        if (!entries?.some((e) => test(e.waiting!.html ?? ''))) continue;
        build(chunk);
        if ((done = found())) return;
        yield;
      }
    }
    await runSliced(steps(), () => !done, undefined, sliceMs);
    return found();
  }

  /** Builds every chunk at once. */
  buildAll(): void {
    for (const chunk of this.unbuiltInOrder()) this.build(chunk);
  }

  /** Builds every chunk in slices between other tasks; false when `alive` stopped it. */
  buildAllSliced(alive: () => boolean = () => true, sliceMs = 40): Promise<boolean> {
    if (this.unbuilt.size === 0) return Promise.resolve(alive());
    const chunks = this.unbuiltInOrder();
    const build = (chunk: HTMLElement) => this.build(chunk);
    function* steps(): Generator<void> {
      for (const chunk of chunks) {
        build(chunk);
        yield;
      }
    }
    return runSliced(steps(), alive, undefined, sliceMs);
  }

  /**
   * Builds the unbuilt chunks within `margin` pixels of the scrolling area's view, for at most
   * `budgetMs`. Answers true when some were built (their sizes may bring others into view).
   */
  buildInView(scroller: HTMLElement, margin: number, budgetMs = 40): boolean {
    if (this.unbuilt.size === 0) return false;
    const view = scroller.getBoundingClientRect();
    const top = view.top - margin;
    const bottom = view.bottom + margin;
    const chunks = this.element.children;
    // Chunks follow one another down the body: find the first that reaches into the view.
    let lo = 0;
    let hi = chunks.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (chunks[mid]!.getBoundingClientRect().bottom < top) lo = mid + 1;
      else hi = mid;
    }
    const due: HTMLElement[] = [];
    for (let i = lo; i < chunks.length; i++) {
      const chunk = chunks[i] as HTMLElement;
      if (chunk.getBoundingClientRect().top > bottom) break;
      if (this.unbuilt.has(chunk)) due.push(chunk);
    }
    // Where the browser does not keep the view on its content itself, chunks built above the
    // view move it by the change of their height.
    const anchored = typeof CSS !== 'undefined' && CSS.supports?.('overflow-anchor', 'auto') === true;
    const start = performance.now();
    let moved = 0;
    for (const chunk of due) {
      const above = !anchored && chunk.getBoundingClientRect().bottom <= view.top;
      const before = above ? chunk.getBoundingClientRect().height : 0;
      this.build(chunk);
      if (above) moved += chunk.getBoundingClientRect().height - before;
      if (performance.now() - start >= budgetMs) break;
    }
    if (moved !== 0) scroller.scrollTop += moved;
    return due.length > 0;
  }

  private unbuiltInOrder(): HTMLElement[] {
    const out: HTMLElement[] = [];
    for (const chunk of this.element.children)
      if (this.unbuilt.has(chunk as HTMLElement)) out.push(chunk as HTMLElement);
    return out;
  }

  /**
   * Live update: matches the placed segments to the new list by id in order, shifts moved lines,
   * places new segments and drops the rest. Answers the new nodes, or null when a segment the
   * render took as present is missing (the caller then renders afresh).
   */
  reconcile(segments: readonly PreviewSegment[], fragments: ReadonlyMap<number, DocumentFragment>): Node[] | null {
    return runAtOnce(this.reconcileSteps(segments, fragments));
  }

  /**
   * `reconcile` in steps: the unchanged runs at both ends keep their nodes and chunks untouched
   * and the run between them is matched; the lines of kept segments that moved are shifted a
   * slice at a time; the changed run is then placed in the last step, so the body shows the new
   * text all at once. Stopped between steps, the body stays consistent: each placed segment's
   * line is that of its nodes.
   */
  *reconcileSteps(
    segments: readonly PreviewSegment[],
    fragments: ReadonlyMap<number, DocumentFragment>,
  ): Generator<void, Node[] | null> {
    const old = this.placed;
    const keeps = (i: number) => segments[i]!.html === null || !fragments.get(i);
    let head = 0;
    while (head < old.length && head < segments.length && keeps(head) && segments[head]!.id === old[head]!.id) head++;
    let tail = 0;
    while (
      tail < old.length - head &&
      tail < segments.length - head &&
      keeps(segments.length - 1 - tail) &&
      segments[segments.length - 1 - tail]!.id === old[old.length - 1 - tail]!.id
    )
      tail++;
    // The run that changes and its neighbours on each side are read as nodes: they are built first.
    this.buildSegments(head - 1, old.length - tail);
    const oldMiddle = old.slice(head, old.length - tail);
    const byId = new Map<string, PlacedSegment[]>();
    for (const entry of oldMiddle) {
      const list = byId.get(entry.id);
      if (list) list.push(entry);
      else byId.set(entry.id, [entry]);
    }
    const matched = new Set<PlacedSegment>();
    const next: Array<{ id: string; line: number; nodes: Node[]; kept: PlacedSegment | null }> = [];
    const added: Node[] = [];
    for (let i = head; i < segments.length - tail; i++) {
      const segment = segments[i]!;
      if (keeps(i)) {
        const entry = byId.get(segment.id)?.shift();
        if (!entry) return null;
        matched.add(entry);
        next.push({ id: segment.id, line: segment.line, nodes: entry.nodes, kept: entry });
      } else {
        const nodes = this.nodesOf(fragments.get(i)!, segment);
        added.push(...nodes);
        next.push({ id: segment.id, line: segment.line, nodes, kept: null });
      }
    }
    const moves: Array<[PlacedSegment, number]> = [];
    for (let i = 0; i < head; i++) moves.push([old[i]!, segments[i]!.line]);
    for (const entry of next) if (entry.kept) moves.push([entry.kept, entry.line]);
    for (let k = tail; k > 0; k--) moves.push([old[old.length - k]!, segments[segments.length - k]!.line]);
    let shifted = 0;
    for (const [entry, line] of moves) {
      if (entry.line === line) continue;
      shiftLines(entry.nodes, line - entry.line);
      entry.line = line;
      if (++shifted % SHIFT_STEP === 0) yield;
    }

    const touched = new Set<HTMLElement>();
    for (const entry of oldMiddle)
      if (!matched.has(entry)) {
        touched.add(entry.chunk);
        for (const node of withPlaceholders(entry.nodes)) (node as ChildNode).remove();
      }

    const middle: PlacedSegment[] = [];
    let last: Node | null = head > 0 ? lastNode(old[head - 1]!) : null;
    for (const entry of next) {
      const nodes = withPlaceholders(entry.nodes);
      const first = nodes[0]!;
      let chunk: HTMLElement;
      if (entry.kept !== null && this.follows(last, first)) chunk = entry.kept.chunk;
      else {
        if (last) {
          chunk = last.parentNode as HTMLElement;
          (last as ChildNode).after(...nodes);
        } else {
          chunk = (this.element.firstElementChild as HTMLElement | null) ?? this.newChunk(null);
          chunk.prepend(...nodes);
        }
        touched.add(chunk);
        if (entry.kept) touched.add(entry.kept.chunk);
      }
      middle.push({ id: entry.id, line: entry.line, nodes: entry.nodes, chunk });
      last = nodes[nodes.length - 1]!;
    }
    const kept = old.slice(old.length - tail);
    if (kept.length > 0 && !this.follows(last, withPlaceholders(kept[0]!.nodes)[0]!)) {
      // The run after the edit is not where it belongs (the page moved it): place it after the rest.
      this.buildSegments(old.length - tail, old.length - 1);
      for (const entry of kept) {
        touched.add(entry.chunk);
        const nodes = withPlaceholders(entry.nodes);
        if (last) (last as ChildNode).after(...nodes);
        else (this.element.firstElementChild ?? this.newChunk(null)).prepend(...nodes);
        entry.chunk = nodes[0]!.parentNode as HTMLElement;
        touched.add(entry.chunk);
        last = nodes[nodes.length - 1]!;
      }
    }
    if (tail === 0) {
      // Whatever follows the last placed node is stale.
      if (last) {
        while (last.nextSibling) last.nextSibling.remove();
        const lastChunk = last.parentNode as Element;
        while (lastChunk.nextSibling) lastChunk.nextSibling.remove();
      } else this.element.replaceChildren();
    }
    for (const chunk of touched) if (chunk.childNodes.length === 0) chunk.remove();
    this.placed = [...old.slice(0, head), ...middle, ...kept];
    this.splitChunks(touched);
    const lastChunk = this.placed.at(-1)?.chunk;
    let inLast = 0;
    for (let i = this.placed.length - 1; i >= 0 && this.placed[i]!.chunk === lastChunk; i--) inLast++;
    this.inLastChunk = inLast;
    return added;
  }

  /** In a large body, gives each chunk a size to stand in for it while it is skipped. */
  sizeChunks(): void {
    if (!this.large) return;
    const firsts = new Map<Element, number>();
    let lastLine = 0;
    for (const s of this.placed) {
      if (!firsts.has(s.chunk)) firsts.set(s.chunk, s.line);
      lastLine = s.line;
    }
    const chunks = [...firsts.entries()];
    chunks.forEach(([chunk, line], i) => {
      const end = i + 1 < chunks.length ? chunks[i + 1]![1] : lastLine + 2;
      const height = Math.max(40, Math.round(20 * (end - line)));
      // Writing a style costs a style pass: only sizes that changed are written.
      if (this.heights.get(chunk) === height) return;
      this.heights.set(chunk, height);
      const style = (chunk as HTMLElement).style;
      style.setProperty('contain-intrinsic-block-size', `auto ${height}px`);
      // An unbuilt chunk is empty: it keeps the same size in view as out of it until it is built.
      if (this.unbuilt.has(chunk as HTMLElement)) style.setProperty('min-height', `${height}px`);
    });
  }

  /** Splits the given chunks when they hold more than CHUNK_SPLIT_ABOVE segments. */
  private splitChunks(chunks: ReadonlySet<HTMLElement>): void {
    if (chunks.size === 0) return;
    const counts = new Map<HTMLElement, PlacedSegment[]>();
    for (const s of this.placed) {
      if (!chunks.has(s.chunk)) continue;
      const list = counts.get(s.chunk);
      if (list) list.push(s);
      else counts.set(s.chunk, [s]);
    }
    for (const [chunk, list] of counts) {
      if (list.length <= CHUNK_SPLIT_ABOVE) continue;
      let after: HTMLElement = chunk;
      for (let start = CHUNK_SEGMENTS; start < list.length; start += CHUNK_SEGMENTS) {
        const part = list.slice(start, start + CHUNK_SEGMENTS);
        const fresh = this.newChunk(after);
        for (const s of part) {
          fresh.append(...withPlaceholders(s.nodes));
          s.chunk = fresh;
        }
        after = fresh;
      }
    }
  }

  /** True when `first` comes right after `last`, in the same chunk or at the start of the next. */
  private follows(last: Node | null, first: Node): boolean {
    if (first.previousSibling) return last !== null && last.nextSibling === first;
    const chunk = first.parentNode as Node | null;
    if (!chunk || chunk.parentNode !== this.element) return false;
    if (last === null) return chunk === this.element.firstChild;
    return !last.nextSibling && (last.parentNode as Node | null)?.nextSibling === chunk;
  }

  private newChunk(after: HTMLElement | null): HTMLElement {
    const chunk = this.element.ownerDocument.createElement('div');
    chunk.className = CHUNK_CLASS;
    if (after) after.after(chunk);
    else this.element.append(chunk);
    return chunk;
  }

  /** The fragment's nodes with document lines: those of `line`, where the segment now starts. */
  private nodesOf(fragment: DocumentFragment, segment: PreviewSegment, line = segment.line): Node[] {
    // An empty segment keeps an empty text node, so every segment has a place in the body.
    if (fragment.childNodes.length === 0) fragment.append(this.element.ownerDocument.createTextNode(''));
    const nodes = [...fragment.childNodes];
    shiftLines(nodes, segment.documentLines ? line - segment.line : line);
    return nodes;
  }
}
