// A load run once and shared by every caller; a failed load (a chunk that did not arrive) is
// tried again on the next call instead of failing forever.

export interface Remembered<T> {
  /** Starts the load the first time; later calls get the same promise. */
  (): Promise<T>;
  /** The loaded value once it has arrived, for code that must answer synchronously. */
  readonly loaded: T | undefined;
}

export function remember<T>(load: () => Promise<T>): Remembered<T> {
  let pending: Promise<T> | null = null;
  let value: T | undefined;
  const get = () =>
    (pending ??= load().then(
      (result) => (value = result),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  return Object.defineProperty(get, 'loaded', { get: () => value }) as Remembered<T>;
}
