// The Markdown preview service: follows the active document, decides when to render, renders
// (on the page or in the worker), sanitises in slices and places the result in the body.
import { Emitter, Observable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';
import type { Document } from '../../services/documents/document';
import {
  IMAGE_TEXTS,
  IMAGE_TEXTS_NAMESPACE,
  PreviewImageLoader,
  imageDomains,
  type ImageContext,
} from '../../services/preview-images/loader';
import {
  isLarge,
  isPaged,
  isPreviewable,
  KEY_VISIBLE,
  NS,
  SETTING_FRONT_MATTER,
  SETTING_REMOTE_IMAGES,
  type PreviewMemory,
} from './keys';
import { CHUNK_SEGMENTS, LARGE_TEXT, PreviewBody } from './place';
import type { FrontMatterMode, PreviewSegment } from './render';
import { MarkdownRenderer, RenderCancelled } from './renderer';
import { planBatches, sanitizeBatch } from './sanitize';
import {
  isSlow,
  judgeRender,
  JUDGED_TEXT,
  LONG_TEXT,
  renderDelay,
  runSliced,
  SLICE_MS,
  sizeInMb,
  yieldToLoop,
} from './schedule';

export type PreviewStatus = 'empty' | 'notMarkdown' | 'paged' | 'restricted' | 'ready' | 'error';

export interface PreviewState {
  status: PreviewStatus;
  docId: string | null;
  title: string;
  /** The document re-renders on save only (large, long or slow). */
  followsSaves: boolean;
  slow: boolean;
  /** It changed since the last render and waits for a save. */
  stale: boolean;
  rendering: boolean;
  /** The body shows this document. */
  shown: boolean;
  blockedImages: number;
  error: string;
  renders: number;
  visible: boolean;
}

export const INITIAL_STATE: PreviewState = {
  status: 'empty',
  docId: null,
  title: '',
  followsSaves: false,
  slow: false,
  stale: false,
  rendering: false,
  shown: false,
  blockedImages: 0,
  error: '',
  renders: 0,
  visible: false,
};

/** What a finished render placed: the hook for work on the new nodes (code colours, links). */
export interface RenderedEvent {
  doc: Document;
  /** The nodes placed by this render (all of them after a first render). */
  nodes: readonly Node[];
  /** The body was emptied and filled afresh. */
  full: boolean;
  /** The render followed typing (not a first render, a refresh or an attach). */
  live: boolean;
}

type Due = 'none' | 'live' | 'full';

const now = () => performance.now();
/** A first render of a large body builds this many segments at once (whole chunks); the rest waits. */
export const FIRST_BUILT_SEGMENTS = 2 * CHUNK_SEGMENTS;
/** Chunks this far out of view (at least; else one view's height) are built before they come in. */
const BUILD_MARGIN_PX = 800;
/** The length without building the text: typing must not copy a long document. */
const textLength = (doc: Document) => doc.primary.state.doc.length;

export class MarkdownPreviewService {
  readonly state = new Observable<PreviewState>({ ...INITIAL_STATE });
  readonly body = new PreviewBody();
  readonly images: PreviewImageLoader;
  private readonly renderedEmitter = new Emitter<RenderedEvent>();
  readonly onDidRender = this.renderedEmitter.event;
  private readonly renderer: MarkdownRenderer;
  private readonly subscriptions: Disposable[];
  private target: Document | null = null;
  private shownDoc: Document | null = null;
  private attached = false;
  private scroller: HTMLElement | null = null;
  private due: Due = 'none';
  private running = false;
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastRenderMs = 0;
  private buildFrame = 0;
  private resizes: ResizeObserver | null = null;
  /** Builds the unbuilt chunks that come near the view, on the next frame. */
  private readonly scheduleBuild = () => {
    if (this.buildFrame !== 0 || !this.scroller || !this.body.hasUnbuilt) return;
    this.buildFrame = requestAnimationFrame(() => {
      this.buildFrame = 0;
      this.buildVisible();
    });
  };

  constructor(
    private readonly app: App,
    private readonly memory: PreviewMemory,
    renderer = new MarkdownRenderer(),
  ) {
    this.renderer = renderer;
    this.images = new PreviewImageLoader(imageDomains(app));
    app.i18n.addBundle(IMAGE_TEXTS_NAMESPACE, IMAGE_TEXTS);
    const { docs } = app;
    const events = featureEvents(app, 'mdpreview');
    this.subscriptions = [
      events.on('activeEditorChanged', () => this.update()),
      events.on('documentChanged', (doc) => {
        if (doc === docs.active() || doc === this.target) this.update();
      }),
      docs.onDidChangeContent(({ doc }) => this.changed(doc)),
      events.on('documentSaved', ({ doc }) => {
        if (doc !== this.target || !this.followsSaves(doc)) return;
        this.due = 'live';
        this.update();
      }),
      events.on('documentRenamed', ({ doc }) => {
        if (doc !== this.target) return;
        this.due = 'full';
        this.update();
      }),
      events.on('documentClosed', (doc) => this.closed(doc)),
      events.on('configurationChanged', ({ keys }) => {
        if (keys.includes(SETTING_FRONT_MATTER) && this.shownDoc) {
          if (this.due === 'none') this.due = 'live';
          this.update();
        }
        if (keys.includes(SETTING_REMOTE_IMAGES)) this.recheckImages();
      }),
      app.i18n.onDidChangeLocale(() => {
        if (!this.shownDoc) return;
        this.due = 'full';
        this.update();
      }),
      // Chunks a first render left unbuilt get their images when they are built.
      this.body.onDidBuild((nodes) => {
        const doc = this.shownDoc;
        if (!doc) return;
        this.images.process(nodes, this.imageContext(doc));
        this.patch({ blockedImages: this.blockedCount() });
      }),
    ];
    this.update();
  }

  dispose(): void {
    this.subscriptions.forEach((s) => s.dispose());
    this.cancel();
    this.renderer.dispose();
  }

  /** The panel's body is shown: render or restore what is due. */
  attach(scroller: HTMLElement): void {
    this.attached = true;
    this.scroller = scroller;
    scroller.addEventListener('scroll', this.scheduleBuild, { passive: true });
    if (typeof ResizeObserver !== 'undefined') {
      this.resizes = new ResizeObserver(this.scheduleBuild);
      this.resizes.observe(scroller);
    }
    this.scheduleBuild();
    this.images.setViewport(scroller);
    this.app.context.set(KEY_VISIBLE, true);
    this.patch({ visible: true });
    if (this.target && this.shownDoc === this.target && this.due === 'none') this.restoreScroll(this.target);
    this.update();
  }

  /** The panel's body is hidden: remember the scroll, stop rendering, render again when shown. */
  detach(): void {
    if (this.shownDoc && this.scroller) this.memory.of(this.shownDoc).scroll = this.scroller.scrollTop;
    if (this.running || this.timer !== null) this.due = this.due === 'full' ? 'full' : 'live';
    this.cancel();
    this.attached = false;
    this.scroller?.removeEventListener('scroll', this.scheduleBuild);
    this.resizes?.disconnect();
    this.resizes = null;
    if (this.buildFrame !== 0) cancelAnimationFrame(this.buildFrame);
    this.buildFrame = 0;
    this.scroller = null;
    this.images.setViewport(null);
    this.app.context.set(KEY_VISIBLE, false);
    this.patch({ visible: false, rendering: false });
  }

  /** Builds the unbuilt chunks in and near the view now; more on the next frame if their sizes moved others in. */
  buildVisible(): void {
    const scroller = this.scroller;
    if (!scroller || !this.body.hasUnbuilt) return;
    if (this.body.buildInView(scroller, Math.max(BUILD_MARGIN_PX, scroller.clientHeight))) this.scheduleBuild();
  }

  /** The body shows this document as it is now: nothing pending, nothing stale. */
  isCurrent(doc: Document): boolean {
    return (
      this.shownDoc === doc && this.due === 'none' && !this.running && this.timer === null && !this.state.get().stale
    );
  }

  /** The document the preview shows, or would show. */
  targetDocument(): Document | null {
    return this.target;
  }

  /** Clears the image cache and renders the target from scratch (asking first for a large one). */
  async refresh(): Promise<void> {
    this.images.clear();
    const doc = this.target ?? this.candidate();
    if (!doc) return;
    if (isLarge(doc) && !(await this.confirmLarge(doc, 'render'))) return;
    this.memory.of(doc).renderAsked = true;
    this.due = 'full';
    this.update();
  }

  /** Asks before rendering or exporting a large document. */
  async confirmLarge(doc: Document, purpose: 'render' | 'export'): Promise<boolean> {
    const size = sizeInMb(doc.largeFile?.size ?? 0, textLength(doc));
    const t = this.app.t;
    const answer = await this.app.dialogs.message({
      kind: 'question',
      title: t(`${NS}:large.title`),
      message: t(purpose === 'render' ? `${NS}:large.render` : `${NS}:large.export`, { size }),
      detail: t(`${NS}:large.detail`),
      buttons: [
        {
          id: 'ok',
          label: t(purpose === 'render' ? `${NS}:large.renderButton` : `${NS}:large.continue`),
          primary: true,
        },
        { id: 'cancel', label: t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    return answer === 'ok';
  }

  /** Applies the remote-image permission again to the shown body. */
  recheckImages(): void {
    const doc = this.shownDoc;
    if (!doc) return;
    this.images.process([this.body.element], this.imageContext(doc));
    this.patch({ blockedImages: this.blockedCount() });
  }

  /** Re-evaluates the target and its status, and renders when something is due. */
  update(): void {
    const active = this.app.docs.active();
    let status: PreviewStatus;
    let target: Document | null = null;
    if (!active) status = 'empty';
    else if (!isPreviewable(active, this.memory)) status = 'notMarkdown';
    else if (isPaged(active)) status = 'paged';
    else {
      target = active;
      status = isLarge(active) && !this.memory.of(active).renderAsked ? 'restricted' : 'ready';
    }
    if (target !== this.target) {
      this.cancel();
      this.target = target;
      if (target) this.due = this.shownDoc === target ? (this.due === 'full' ? 'full' : 'live') : 'full';
    }
    const previous = this.state.get();
    if (status === 'ready' && previous.status === 'error' && previous.docId === target?.id) status = 'error';
    this.patch({
      status,
      docId: active?.id ?? null,
      title: active ? this.app.docs.title(active) : '',
      followsSaves: target ? this.followsSaves(target) : false,
      slow: target ? isSlow(this.memory.of(target).verdict, textLength(target)) : false,
      shown: target !== null && this.shownDoc === target,
      stale: target !== null && this.shownDoc === target && previous.stale && previous.docId === target.id,
    });
    if (this.attached && target && (status === 'ready' || status === 'error') && this.due !== 'none' && !this.running)
      void this.render(this.due === 'full' ? 'full' : 'live');
  }

  private candidate(): Document | null {
    const active = this.app.docs.active();
    return active && isPreviewable(active, this.memory) && !isPaged(active) ? active : null;
  }

  private followsSaves(doc: Document): boolean {
    return isLarge(doc) || textLength(doc) > LONG_TEXT || isSlow(this.memory.of(doc).verdict, textLength(doc));
  }

  private changed(doc: Document): void {
    if (doc !== this.target) return;
    if (this.followsSaves(doc)) {
      if (this.shownDoc === doc && !this.state.get().stale) this.patch({ stale: true, followsSaves: true });
      return;
    }
    if (this.due !== 'full') this.due = 'live';
    if (!this.attached) return;
    this.clearTimer();
    this.timer = setTimeout(
      () => {
        this.timer = null;
        this.update();
      },
      renderDelay(textLength(doc), this.lastRenderMs),
    );
  }

  private closed(doc: Document): void {
    this.memory.forget(doc);
    if (doc === this.shownDoc) {
      this.cancel();
      this.body.reset();
      this.shownDoc = null;
    }
    if (doc === this.target) this.target = null;
    this.update();
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private cancel(): void {
    this.clearTimer();
    this.generation++;
    this.running = false;
    this.renderer.cancel();
  }

  frontMatterMode(): FrontMatterMode {
    return this.app.settings.get(SETTING_FRONT_MATTER) === 'hidden' ? 'hidden' : 'table';
  }

  imageContext(doc: Document): ImageContext {
    return {
      folder: doc.directory,
      allowRemote: this.app.settings.get(SETTING_REMOTE_IMAGES) === true || this.memory.of(doc).remoteImages,
      label: (key, vars) => this.app.t(`${IMAGE_TEXTS_NAMESPACE}:${key}`, vars),
      root: this.body.element,
    };
  }

  private blockedCount(): number {
    return this.body.element.querySelectorAll('img[data-state="blocked"]').length;
  }

  private patch(change: Partial<PreviewState>): void {
    const current = this.state.get();
    if ((Object.keys(change) as Array<keyof PreviewState>).every((k) => current[k] === change[k])) return;
    this.state.set({ ...current, ...change });
  }

  private async render(mode: 'live' | 'full'): Promise<void> {
    const doc = this.target;
    if (!doc || !this.attached) return;
    this.clearTimer();
    const generation = ++this.generation;
    const alive = () => generation === this.generation && this.target === doc && this.attached;
    this.running = true;
    this.due = 'none';
    const live = mode === 'live' && this.shownDoc === doc && this.body.segments().length > 0;
    // The editor's document, not its text: the worker is sent the change, and a keystroke builds no 2 MB string.
    const text = doc.primary.state.doc;
    const started = now();
    const spent = { ms: 0 };
    this.patch({ rendering: true });
    try {
      const onPage = !this.renderer.usesWorker(text);
      // The parts arrive while earlier ones are sanitised and placed: each is taken in turn.
      const parts: PreviewSegment[][] = [];
      let settled = false;
      let wake: (() => void) | null = null;
      const before = now();
      const rendering = this.renderer.render(text, this.frontMatterMode(), live ? this.body.ids() : [], (part) => {
        parts.push(part);
        wake?.();
      });
      if (onPage) spent.ms += now() - before;
      const done = () => {
        settled = true;
        wake?.();
      };
      rendering.then(done, done);

      const fragments = new Map<number, DocumentFragment>();
      const added: Node[] = [];
      const body = this.body;
      const images = this.images;
      const imageContext = this.imageContext(doc);
      let received = 0;
      let placing = false;
      // Parts that wait are taken in the same slice until it is spent, not one slice each.
      const sliceMs = SLICE_MS;
      const lazy = !live && text.length > LARGE_TEXT;
      let sliceStart = now();
      for (;;) {
        const next = parts.shift();
        if (!next) {
          if (settled) break;
          await new Promise<void>((ok) => (wake = ok));
          wake = null;
          sliceStart = now();
          if (!alive()) return;
          continue;
        }
        if (now() - sliceStart >= sliceMs) {
          await yieldToLoop();
          sliceStart = now();
        }
        if (!alive()) return;
        const part: PreviewSegment[] = next;
        // The first batch placed is shown at once: the turn after it lets the page draw it.
        let shownFirst = live || placing;
        if (!live && !placing) {
          body.reset(text.length > LARGE_TEXT);
          this.shownDoc = doc;
          placing = true;
        }
        const offset = received;
        received += part.length;
        // A large first render builds its first chunks only; the others are built near the view.
        const room = lazy ? Math.max(0, FIRST_BUILT_SEGMENTS - body.segments().length) : part.length;
        const later = part.slice(room).filter((s) => s.html !== null);
        const withHtml = part.slice(0, room).flatMap((s, i) => (s.html !== null ? [i] : []));
        const batches = planBatches(withHtml.map((i) => part[i]!.html!));
        function* steps(): Generator<void> {
          for (const batch of batches) {
            const indexes = batch.map((b) => withHtml[b]!);
            const cleaned = sanitizeBatch(
              indexes.map((i) => part[i]!.html!),
              indexes.map((i) => part[i]!.authorHtml !== false),
            );
            indexes.forEach((i, k) => fragments.set(offset + i, cleaned[k]!));
            if (!live) {
              const nodes = body.append(indexes.map((i, k) => ({ segment: part[i]!, fragment: cleaned[k]! })));
              // Images are handed on as their blocks are placed, not all in the last task.
              images.process(nodes, imageContext);
              added.push(...nodes);
            }
            yield;
          }
          if (later.length > 0) {
            body.appendLater(later);
            yield;
          }
        }
        for (const step = steps(); ;) {
          if (!alive()) return;
          const t = now();
          const done = step.next().done;
          spent.ms += now() - t;
          if (!shownFirst || (!done && now() - sliceStart >= sliceMs)) {
            shownFirst = true;
            // Message turns: timer turns here let the editor's own background work in between
            // slices and made the render longer by as much.
            await yieldToLoop();
            sliceStart = now();
            if (!alive()) return;
          }
          if (done) break;
        }
      }
      const result = await rendering;
      if (!alive()) return;
      if (!live) {
        this.finish(doc, added, live, text.length, started, spent.ms);
        return;
      }
      const placed = await this.placeSliced(result.segments, fragments, alive, spent, (nodes) =>
        this.finish(doc, nodes, live, text.length, started, spent.ms),
      );
      if (placed === null) {
        this.running = false;
        return this.render('full');
      }
    } catch (error) {
      if (error instanceof RenderCancelled || (error as Error | null)?.name === 'RenderCancelled') return;
      if (!alive()) return;
      console.error('[vantorel] Markdown preview failed', error);
      this.patch({ status: 'error', error: error instanceof Error ? error.message : String(error), rendering: false });
    } finally {
      if (generation === this.generation) {
        this.running = false;
        // Changes that arrived while this render ran are rendered next.
        if (this.due !== 'none' && this.timer === null) this.update();
      }
    }
  }

  /**
   * The live update in slices. `placed` runs in the same task as the last step, so the new text
   * and the finished state show together. Answers false when superseded, null to render afresh.
   */
  private async placeSliced(
    segments: readonly PreviewSegment[],
    fragments: ReadonlyMap<number, DocumentFragment>,
    alive: () => boolean,
    spent: { ms: number },
    placed: (nodes: Node[]) => void,
  ): Promise<boolean | null> {
    const steps = this.body.reconcileSteps(segments, fragments);
    let outcome: boolean | null = false;
    function* run(): Generator<void> {
      for (;;) {
        const step = steps.next();
        if (!step.done) {
          yield;
          continue;
        }
        outcome = step.value !== null;
        if (step.value) placed(step.value);
        else outcome = null;
        return;
      }
    }
    if (!(await runSliced(run(), alive, spent, SLICE_MS))) return false;
    return outcome;
  }

  private finish(doc: Document, added: Node[], live: boolean, length: number, started: number, pageMs: number): void {
    this.body.sizeChunks();
    if (live) this.images.process(added, this.imageContext(doc));
    this.renderedEmitter.fire({ doc, nodes: added, full: !live, live });
    const total = now() - started;
    this.lastRenderMs = total;
    const memory = this.memory.of(doc);
    if (live && length >= JUDGED_TEXT && !isLarge(doc)) judgeRender(memory.verdict, length, pageMs, total);
    const previous = this.state.get();
    this.patch({
      status: 'ready',
      error: '',
      rendering: false,
      shown: true,
      stale: false,
      followsSaves: this.followsSaves(doc),
      slow: isSlow(memory.verdict, textLength(doc)),
      blockedImages: this.blockedCount(),
      renders: previous.renders + 1,
    });
    if (!live) this.restoreScroll(doc);
    this.scheduleBuild();
    // The count of blocked images covers the whole document: chunks holding images are built
    // between other tasks.
    if (!live && this.body.hasUnbuilt) {
      const generation = this.generation;
      void this.body.buildWhere(
        (html) => html.includes('<img'),
        () => generation !== this.generation,
      );
    }
  }

  private restoreScroll(doc: Document): void {
    if (this.scroller) this.scroller.scrollTop = this.memory.of(doc).scroll ?? 0;
  }
}
