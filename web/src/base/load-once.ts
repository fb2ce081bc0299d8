// Code that loads on first use: the first call starts the load, later calls share it.

/**
 * Wraps a loader (usually a dynamic import) so it runs once and every caller gets the same
 * result. A failed load is forgotten, so the next use tries again instead of failing forever.
 */
export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () =>
    (pending ??= load().catch((error: unknown) => {
      pending = null;
      throw error;
    }));
}
