// Shapes every domain of the back end shares.

export interface ProgressOptions<P> {
  signal?: AbortSignal;
  onProgress?: (progress: P) => void;
}
