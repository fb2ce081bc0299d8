// The preview body: sanitised segments placed in chunks of up to 32, and a live update that
// keeps the DOM of every segment whose id is unchanged.
import { PLACEHOLDER_CLASS } from '../../services/preview-images/loader';
import { runAtOnce } from '../../base/yield';
import type { PreviewSegment } from './render';

export const CHUNK_SEGMENTS = 32;
export const CHUNK_SPLIT_ABOVE = 64;
/** A first render of a longer text marks the body large: chunks skip layout while out of view. */
export const LARGE_TEXT = 262_144;
export const BODY_CLASS = 'vl-md-body';
export const CHUNK_CLASS = 'vl-md-chunk';
export const LARGE_CLASS = 'vl-md-large';

export interface PlacedSegment {
  id: string;
  line: number;
  nodes: Node[];
  chunk: HTMLElement;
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
      let chunk = this.placed.at(-1)?.chunk ?? null;
      if (!chunk || this.inLastChunk >= CHUNK_SEGMENTS) {
        chunk = this.newChunk(null);
        this.inLastChunk = 0;
      }
      this.inLastChunk++;
      chunk.append(...nodes);
      this.placed.push({ id: segment.id, line: segment.line, nodes, chunk });
      added.push(...nodes);
    }
    return added;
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
      (chunk as HTMLElement).style.setProperty('contain-intrinsic-block-size', `auto ${height}px`);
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

  private nodesOf(fragment: DocumentFragment, segment: PreviewSegment): Node[] {
    // An empty segment keeps an empty text node, so every segment has a place in the body.
    if (fragment.childNodes.length === 0) fragment.append(this.element.ownerDocument.createTextNode(''));
    const nodes = [...fragment.childNodes];
    if (!segment.documentLines) shiftLines(nodes, segment.line);
    return nodes;
  }
}
