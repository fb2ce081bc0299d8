// Hashing files from the front end: one run with its progress, result and cancel.
import type { Backend, FileHash, HashAlgorithm, HashProgress } from '../../backend/types';
import { Observable } from '../../base/events';

export type { FileHash, HashAlgorithm, HashProgress } from '../../backend/types';

export type HashBackend = Pick<Backend, 'hashFiles'>;

export interface HashRun {
  /** The latest progress of the run, null before the first event. */
  readonly progress: Observable<HashProgress | null>;
  /** The digests in request order; rejects with "cancelled" when cancelled. */
  readonly result: Promise<FileHash[]>;
  cancel(): void;
}

/** The share of the work done, from 0 to 1, counting finished files as whole. */
export function hashFraction(progress: HashProgress | null, fileCount: number): number {
  if (!progress || fileCount <= 0) return 0;
  const within = progress.total > 0 ? Math.min(1, progress.done / progress.total) : 1;
  return Math.min(1, (progress.index + within) / fileCount);
}

export function startHashing(backend: HashBackend, paths: string[], algorithm: HashAlgorithm): HashRun {
  const controller = new AbortController();
  const progress = new Observable<HashProgress | null>(null);
  const result = backend.hashFiles([...paths], algorithm, {
    signal: controller.signal,
    onProgress: (event) => progress.set(event),
  });
  return { progress, result, cancel: () => controller.abort() };
}
