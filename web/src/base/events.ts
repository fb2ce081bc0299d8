// Event primitives every front-end service is built on.

export interface Disposable {
  dispose(): void;
}

export function toDisposable(fn: () => void): Disposable {
  return { dispose: fn };
}

export function combineDisposables(...items: Disposable[]): Disposable {
  return toDisposable(() => {
    for (const item of items) item.dispose();
  });
}

export type Listener<T> = (value: T) => void;
export type Event<T> = (listener: Listener<T>) => Disposable;

export class Emitter<T = void> {
  private readonly listeners = new Set<Listener<T>>();

  /** Bound, so services can expose it directly as `onDidChange = emitter.event`. */
  readonly event: Event<T> = (listener) => {
    this.listeners.add(listener);
    return toDisposable(() => {
      this.listeners.delete(listener);
    });
  };

  fire(value: T): void {
    // A snapshot: listeners added or removed during the round do not change it.
    for (const listener of [...this.listeners]) {
      try {
        listener(value);
      } catch (error) {
        console.error('[vantorel] listener failed', error);
      }
    }
  }

  get size(): number {
    return this.listeners.size;
  }
}

export class Observable<T> {
  private value: T;
  private readonly listeners = new Set<() => void>();

  constructor(initial: T) {
    this.value = initial;
  }

  /** Bound, so `get` and `subscribe` can go to React's external-store hook as they are. */
  readonly get = (): T => this.value;

  set(next: T): void {
    if (Object.is(next, this.value)) return;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  }

  update(fn: (current: T) => T): void {
    this.set(fn(this.value));
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}
