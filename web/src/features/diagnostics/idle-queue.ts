// Work on items that can wait: run when the page is idle, a few milliseconds at a time, so a
// batch of hundreds of opened documents paints before they are all looked at.

/** Milliseconds of work per slice when the browser gives no idle deadline. */
const SLICE_MS = 8;
/** The wait between slices without idle callbacks: long enough for a frame to paint. */
const FALLBACK_DELAY_MS = 40;

/** Runs `work` later with the milliseconds it may take; answers a function that cancels it. */
type IdleScheduler = (work: (budgetMs: number) => void) => () => void;

const browserIdle = (): IdleScheduler => {
  const host = globalThis as {
    requestIdleCallback?: (
      run: (deadline: { timeRemaining(): number }) => void,
      options?: { timeout: number },
    ) => number;
    cancelIdleCallback?: (handle: number) => void;
  };
  const { requestIdleCallback: request, cancelIdleCallback: cancel } = host;
  if (typeof request === 'function' && typeof cancel === 'function') {
    // A busy page still gets a slice each second; a callback run by that timeout has no idle
    // time left, and takes a slice of its own.
    return (work) => {
      const handle = request.call(globalThis, (deadline) => work(deadline.timeRemaining() || SLICE_MS), {
        timeout: 1000,
      });
      return () => cancel.call(globalThis, handle);
    };
  }
  return (work) => {
    const handle = setTimeout(() => work(SLICE_MS), FALLBACK_DELAY_MS);
    return () => clearTimeout(handle);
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
    this.cancel ??= this.scheduler((budgetMs) => this.drain(budgetMs));
  }

  /** Takes an item out without running it (done elsewhere, or no longer wanted). */
  delete(item: T): void {
    this.items.delete(item);
    if (this.items.size === 0) this.stop();
  }

  private drain(budgetMs: number): void {
    this.cancel = null;
    const end = performance.now() + budgetMs;
    // At least one item per slice, so that a page that is never idle still gets through.
    let first = true;
    for (const item of this.items) {
      if (!first && performance.now() >= end) break;
      first = false;
      this.items.delete(item);
      try {
        this.run(item);
      } catch (error) {
        console.error('[vantorel] deferred work failed', error);
      }
    }
    if (this.items.size > 0) this.cancel = this.scheduler((next) => this.drain(next));
  }

  private stop(): void {
    this.cancel?.();
    this.cancel = null;
  }
}
