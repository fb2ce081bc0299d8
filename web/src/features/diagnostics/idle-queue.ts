// Work on items that can wait: run when the page is idle, a few milliseconds at a time, so a
// batch of hundreds of opened documents paints before they are all looked at.

/** Milliseconds of work per slice when the browser gives no idle deadline. */
const SLICE_MS = 8;
/** The wait between slices without idle callbacks: long enough for a frame to paint. */
const FALLBACK_DELAY_MS = 40;

type IdleDeadline = { timeRemaining(): number };
type IdleScheduler = {
  request(run: (deadline: IdleDeadline) => void): () => void;
};

const browserIdle = (): IdleScheduler => {
  const host = globalThis as {
    requestIdleCallback?: (run: (deadline: IdleDeadline) => void, options?: { timeout: number }) => number;
    cancelIdleCallback?: (handle: number) => void;
  };
  if (typeof host.requestIdleCallback === 'function' && typeof host.cancelIdleCallback === 'function') {
    const request = host.requestIdleCallback.bind(globalThis);
    const cancel = host.cancelIdleCallback.bind(globalThis);
    // A busy page still gets through the queue within a second.
    return {
      request: (run) => {
        const handle = request(run, { timeout: 1000 });
        return () => cancel(handle);
      },
    };
  }
  return {
    request: (run) => {
      const handle = setTimeout(() => {
        const start = performance.now();
        run({ timeRemaining: () => Math.max(0, SLICE_MS - (performance.now() - start)) });
      }, FALLBACK_DELAY_MS);
      return () => clearTimeout(handle);
    },
  };
};

export class IdleQueue<T> {
  private readonly items = new Set<T>();
  private cancel: (() => void) | null = null;

  constructor(
    private readonly run: (item: T) => void,
    private readonly scheduler: IdleScheduler = browserIdle(),
  ) {}

  has(item: T): boolean {
    return this.items.has(item);
  }

  add(item: T): void {
    this.items.add(item);
    this.cancel ??= this.scheduler.request((deadline) => this.drain(deadline));
  }

  /** Takes an item out without running it (done elsewhere, or no longer wanted). */
  delete(item: T): void {
    this.items.delete(item);
    if (this.items.size === 0) this.stop();
  }

  private drain(deadline: IdleDeadline): void {
    this.cancel = null;
    // At least one item per slice, so that a page that is never idle still gets through.
    let first = true;
    for (const item of this.items) {
      if (!first && deadline.timeRemaining() <= 0) break;
      first = false;
      this.items.delete(item);
      try {
        this.run(item);
      } catch (error) {
        console.error('[vantorel] deferred work failed', error);
      }
    }
    if (this.items.size > 0) this.cancel = this.scheduler.request((next) => this.drain(next));
  }

  private stop(): void {
    this.cancel?.();
    this.cancel = null;
  }
}
