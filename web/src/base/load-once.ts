// Code a feature loads on first use: the import runs once and every caller shares it; a failed
// import (a chunk that did not arrive) is tried again on the next call instead of failing forever.

export interface LoadOnce<T> {
  /** Starts the load the first time; later calls get the same promise. */
  (): Promise<T>;
  /** The loaded value once it has arrived, for code that must answer synchronously. */
  readonly loaded: T | undefined;
  /** A function that loads first, then runs `body` with the loaded value and its own arguments. */
  use<A extends unknown[], R>(body: (value: T, ...args: A) => R): (...args: A) => Promise<Awaited<R>>;
}

export function loadOnce<T>(load: () => Promise<T>): LoadOnce<T> {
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
  const use =
    <A extends unknown[], R>(body: (value: T, ...args: A) => R) =>
    async (...args: A): Promise<Awaited<R>> =>
      await body(await get(), ...args);
  return Object.defineProperties(get, {
    loaded: { get: () => value },
    use: { value: use },
  }) as LoadOnce<T>;
}
