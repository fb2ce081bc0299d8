// A queue that runs at most `limit` tasks at once; tasks may add more while it runs.
export class TaskPool {
  private running = 0;
  private readonly queue: Array<() => Promise<unknown>> = [];
  private idleWaiters: Array<() => void> = [];

  constructor(private readonly limit: number) {}

  add(task: () => Promise<unknown>): void {
    this.queue.push(task);
    this.pump();
  }

  /** Resolves once nothing runs and nothing waits. */
  idle(): Promise<void> {
    if (this.running === 0 && this.queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private pump(): void {
    while (this.running < this.limit && this.queue.length > 0) {
      const task = this.queue.shift()!;
      this.running++;
      void task()
        .catch((error: unknown) => console.error('[vantorel] workspace task failed', error))
        .finally(() => {
          this.running--;
          this.pump();
          if (this.running === 0 && this.queue.length === 0) {
            const waiters = this.idleWaiters;
            this.idleWaiters = [];
            for (const resolve of waiters) resolve();
          }
        });
    }
  }
}

export async function runLimited<T>(
  items: readonly T[],
  limit: number,
  fn: (item: T) => Promise<unknown>,
): Promise<void> {
  const pool = new TaskPool(limit);
  for (const item of items) pool.add(() => fn(item));
  await pool.idle();
}
