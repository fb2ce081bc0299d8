// Line comparison of two documents: in a worker where the page has workers, else on the page in slices.
import { defaultCompareWorkerFactory, diffLinesInPreview, type CompareWorkerFactory } from '../compare';
import { pushCapped, type MemoryBackendOptions } from './base';
import { MemoryLogs } from './logs';
import type * as T from '../../types';

export class MemoryCompare extends MemoryLogs implements T.CompareBackend {
  readonly diffLinesCalls: Array<{ lengthA: number; lengthB: number; budget: number | undefined }> = [];
  private readonly compareWorker: CompareWorkerFactory | null;

  constructor(options: MemoryBackendOptions = {}) {
    super(options);
    this.compareWorker = options.compareWorker === undefined ? defaultCompareWorkerFactory() : options.compareWorker;
  }

  diffLines(idsA: ArrayLike<number>, idsB: ArrayLike<number>, options: { signal?: AbortSignal; budget?: number } = {}) {
    pushCapped(this.diffLinesCalls, { lengthA: idsA.length, lengthB: idsB.length, budget: options.budget });
    return diffLinesInPreview(idsA, idsB, options, this.compareWorker);
  }
}
