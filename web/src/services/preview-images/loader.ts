// The image loader of a preview: classifies each image, loads what may be loaded (lazily, four at
// a time, one request per key) and shows it as a checked data URL, or a placeholder saying why not.
import type { Backend } from '../../backend/types';
import { ImageCache } from './cache';
import { loadImageFile, loadRemoteImage, type ImageFailure, type ImageResult } from './fetch';
import { classifyImageSource, type ImageSourceProblem } from './sources';
import english from './locales/en.json';
import { DOCUMENTS, PLUGINS, PREVIEWS, type DomainSource } from '../backend-domains';

export const IMAGE_TEXTS_NAMESPACE = 'previewimages';
export const IMAGE_TEXTS = { en: english };

export const MAX_LOADS = 4;
export const LAZY_MARGIN_PX = 800;
export const IMAGE_BUDGET_BYTES = 134_217_728;
export const PLACEHOLDER_CLASS = 'vl-md-img-placeholder';

export type ImageLabel = ImageSourceProblem | ImageFailure | 'blocked' | 'budget';

export interface ImageContext {
  /** The document's folder; null for an unsaved document. */
  folder: string | null;
  allowRemote: boolean;
  label(key: ImageLabel, vars?: Record<string, string>): string;
  /** The rendered body whose images share one memory budget. */
  root: Element;
}

type ImageBackend = Pick<Backend, 'stat' | 'readFileBytes' | 'pluginFetch'>;

/** What the images read of the back end, taken from the app's documents, previews and plugins domains. */
export function imageDomains(app: DomainSource): ImageBackend {
  const documents = app.service(DOCUMENTS);
  const previews = app.service(PREVIEWS);
  const plugins = app.service(PLUGINS);
  return {
    stat: (path) => documents.stat(path),
    readFileBytes: (path, maxBytes) => previews.readFileBytes(path, maxBytes),
    pluginFetch: (request) => plugins.pluginFetch(request),
  };
}

interface Job {
  key: string;
  run: () => Promise<ImageResult>;
}

export class PreviewImageLoader {
  private readonly cache = new ImageCache();
  private readonly shared = new Map<string, Promise<ImageResult>>();
  private readonly waiting: Array<{ job: Job; done: (r: ImageResult) => void }> = [];
  private readonly pending = new Set<Promise<unknown>>();
  private readonly budgets = new WeakMap<Element, number>();
  private running = 0;
  private viewport: Element | null = null;
  private observer: IntersectionObserver | null = null;
  private readonly lazy = new Map<Element, () => void>();

  constructor(
    private readonly backend: ImageBackend,
    private readonly budget = IMAGE_BUDGET_BYTES,
  ) {}

  /** Handles the images in the nodes; answers how many were blocked. */
  process(nodes: Iterable<Node>, context: ImageContext, eager = false): number {
    let blocked = 0;
    for (const node of nodes) {
      if (!(node instanceof Element)) continue;
      const images = [
        ...(node.matches('img[data-vl-src]') ? [node] : []),
        ...node.querySelectorAll('img[data-vl-src]'),
      ];
      for (const img of images) if (this.handle(img as HTMLImageElement, context, eager)) blocked++;
    }
    return blocked;
  }

  /** The scrolling element images wait to come near; null loads everything at once. */
  setViewport(element: Element | null): void {
    if (element === this.viewport) return;
    this.observer?.disconnect();
    this.observer = null;
    this.viewport = element;
    const waiting = [...this.lazy.values()];
    this.lazy.clear();
    for (const start of waiting) start();
  }

  clear(): void {
    this.cache.clear();
  }

  /** Resolves once the loads started so far have finished, or after `ms`. */
  async idle(ms = 15_000): Promise<void> {
    const deadline = Date.now() + ms;
    while (this.pending.size > 0 && Date.now() < deadline) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<void>((ok) => (timer = setTimeout(ok, Math.max(0, deadline - Date.now()))));
      await Promise.race([Promise.allSettled([...this.pending]), timeout]);
      clearTimeout(timer);
    }
  }

  private handle(img: HTMLImageElement, context: ImageContext, eager: boolean): boolean {
    const source = img.getAttribute('data-vl-src') ?? '';
    const classified = classifyImageSource(source, context.folder);
    img.removeAttribute('src');
    if (classified.kind === 'problem') {
      this.fail(img, 'error', context.label(classified.problem), source);
      return false;
    }
    if (classified.kind === 'data') {
      this.show(img, classified.url);
      return false;
    }
    const remote = classified.kind === 'remote' || classified.network;
    if (remote && !context.allowRemote) {
      this.fail(img, 'blocked', context.label('blocked', { url: source }), source);
      return true;
    }
    const key = classified.kind === 'remote' ? `url:${classified.url}` : `file:${classified.path}`;
    const run =
      classified.kind === 'remote'
        ? () => loadRemoteImage(this.backend, classified.url, this.cache)
        : () => loadImageFile(this.backend, classified.path, this.cache);
    const start = () => this.load(img, { key, run }, context, source);
    if (eager || !this.viewport || typeof IntersectionObserver === 'undefined') start();
    else this.waitForView(img, start);
    return false;
  }

  private waitForView(img: HTMLImageElement, start: () => void): void {
    img.setAttribute('data-state', 'lazy');
    this.observer ??= new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          this.observer?.unobserve(entry.target);
          const go = this.lazy.get(entry.target);
          this.lazy.delete(entry.target);
          go?.();
        }
      },
      { root: this.viewport, rootMargin: `${LAZY_MARGIN_PX}px 0px` },
    );
    this.lazy.set(img, start);
    this.observer.observe(img);
  }

  private load(img: HTMLImageElement, job: Job, context: ImageContext, source: string): void {
    img.setAttribute('data-state', 'loading');
    const task = this.shared.get(job.key) ?? this.enqueue(job);
    const settled = task.then((result) => {
      if (!result.ok) {
        this.fail(img, 'error', context.label(result.failure), source);
        return;
      }
      const used = this.budgets.get(context.root) ?? 0;
      if (used + result.bytes > this.budget) {
        this.fail(img, 'error', context.label('budget'), source);
        return;
      }
      this.budgets.set(context.root, used + result.bytes);
      this.show(img, result.url);
    });
    this.track(settled);
  }

  private enqueue(job: Job): Promise<ImageResult> {
    const promise = new Promise<ImageResult>((done) => {
      this.waiting.push({ job, done });
      this.pump();
    });
    this.shared.set(job.key, promise);
    void promise.then(() => this.shared.delete(job.key));
    return promise;
  }

  private pump(): void {
    while (this.running < MAX_LOADS && this.waiting.length > 0) {
      const { job, done } = this.waiting.shift()!;
      this.running++;
      const run = job
        .run()
        .catch((): ImageResult => ({ ok: false, failure: 'unreadable' }))
        .then((result) => {
          this.running--;
          done(result);
          this.pump();
        });
      this.track(run);
    }
  }

  private track(promise: Promise<unknown>): void {
    this.pending.add(promise);
    void promise.finally(() => this.pending.delete(promise));
  }

  private show(img: HTMLImageElement, url: string): void {
    this.dropPlaceholder(img);
    img.hidden = false;
    img.setAttribute('src', url);
    img.setAttribute('data-state', 'loaded');
  }

  private fail(img: HTMLImageElement, state: 'blocked' | 'error', label: string, source: string): void {
    this.dropPlaceholder(img);
    const alt = img.getAttribute('alt')?.trim();
    const span = img.ownerDocument.createElement('span');
    span.className = PLACEHOLDER_CLASS;
    span.setAttribute('data-state', state);
    span.textContent = alt ? `${label} — ${alt}` : label;
    span.title = source;
    img.before(span);
    img.hidden = true;
    img.setAttribute('data-state', state);
  }

  private dropPlaceholder(img: HTMLImageElement): void {
    const before = img.previousElementSibling;
    if (before?.classList.contains(PLACEHOLDER_CLASS)) before.remove();
  }
}
