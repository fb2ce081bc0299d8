// Line comparison of two documents: in a worker where the page has workers, else on the page in slices.
import { defaultCompareWorkerFactory, diffLinesInPreview, type CompareWorkerFactory } from '../compare';
import { domainObject, pushCapped } from './context';
import type * as T from '../../types';

export type MemoryCompare = ReturnType<typeof memoryCompare>;

/** `worker` starts the compare worker; null compares on the page; left out, a module worker where workers exist. */
export function memoryCompare(worker?: CompareWorkerFactory | null) {
  const compareWorker = worker === undefined ? defaultCompareWorkerFactory() : worker;
  const diffLinesCalls: Array<{ lengthA: number; lengthB: number; budget: number | undefined }> = [];
  return domainObject<T.CompareBackend>()({
    diffLines(
      idsA: ArrayLike<number>,
      idsB: ArrayLike<number>,
      options: { signal?: AbortSignal; budget?: number } = {},
    ) {
      pushCapped(diffLinesCalls, { lengthA: idsA.length, lengthB: idsB.length, budget: options.budget });
      return diffLinesInPreview(idsA, idsB, options, compareWorker);
    },

    // ---- test hooks ----

    diffLinesCalls,
  });
}
