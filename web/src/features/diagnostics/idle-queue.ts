// Work on items that can wait: run when the page is idle, a few milliseconds at a time, so a
// batch of hundreds of opened documents paints before they are all looked at.
import { browserIdle, type IdleScheduler } from '../../base/idle';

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
