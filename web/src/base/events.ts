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
  protected value: T;
  protected readonly listeners = new Set<() => void>();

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

/**
 * An observable value whose listeners can be held back: while held, `set` stores the value
 * (so `get` always answers the latest) and the listeners hear of it once, on release.
 */
export class HoldableObservable<T> extends Observable<T> {
  private held: { value: T } | null = null;

  override set(next: T): void {
    if (this.held) this.value = next;
    else super.set(next);
  }

  hold(): void {
    this.held ??= { value: this.value };
  }

  release(): void {
    const held = this.held;
    if (!held) return;
    this.held = null;
    if (Object.is(held.value, this.value)) return;
    for (const listener of [...this.listeners]) listener();
  }
}
