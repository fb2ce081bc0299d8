// Shapes every domain of the back end shares.

/** A loose record for shapes a later feature will define. */
export type JsonObject = Record<string, unknown>;

export interface ProgressOptions<P> {
  signal?: AbortSignal;
  onProgress?: (progress: P) => void;
}
