// Line compare for the browser preview: the front end's line-diff engine answers `diffLines`,
// in the "compare.worker" chunk where workers exist, else on the page in slices.
import { LineDiffer } from '../../base/line-diff';
import { packHunks, type CompareAnswer, type CompareRequest } from './compare-run';
import { yieldToLoop } from '../../base/yield';
import { BackendError, cancelled } from '../errors';
import type { DiffLinesResult } from '../types';

/** The back end's default, so that a large compare is as exact in the preview. */
export const PREVIEW_DIFF_BUDGET = 400_000_000;
export const PAGE_SLICE_STEPS = 2_000_000;
const CANCELLED = 'comparison cancelled';

export interface CompareWorkerPort {
  postMessage(message: CompareRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<CompareAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export type CompareWorkerFactory = () => CompareWorkerPort;

export function createCompareWorker(): CompareWorkerPort {
  return new Worker(new URL('./compare.worker.ts', import.meta.url), {
    type: 'module',
    name: 'compare.worker',
  }) as unknown as CompareWorkerPort;
}

export function defaultCompareWorkerFactory(): CompareWorkerFactory | null {
  return typeof Worker === 'undefined' ? null : createCompareWorker;
}

function unpack(answer: CompareAnswer): DiffLinesResult {
  const { hunks } = answer;
  const list: DiffLinesResult['hunks'] = [];
  for (let i = 0; i + 4 <= hunks.length; i += 4)
    list.push({ fromA: hunks[i]!, toA: hunks[i + 1]!, fromB: hunks[i + 2]!, toB: hunks[i + 3]! });
  return { hunks: list, truncated: answer.truncated };
}

function inWorker(
  factory: CompareWorkerFactory,
  request: CompareRequest,
  signal: AbortSignal | undefined,
): Promise<DiffLinesResult> {
  return new Promise<DiffLinesResult>((resolve, reject) => {
    const worker = factory();
    const finish = () => {
      signal?.removeEventListener('abort', onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    };
    const onAbort = () => {
      finish();
      reject(cancelled(CANCELLED));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    worker.onmessage = (event) => {
      finish();
      resolve(unpack(event.data));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      finish();
      reject(new BackendError('internal', event.message || 'the compare worker failed'));
    };
    worker.postMessage(request);
  });
}

async function onPage(request: CompareRequest, signal: AbortSignal | undefined): Promise<DiffLinesResult> {
  const differ = new LineDiffer(request.a, request.b, request.budget);
  while (!differ.step(PAGE_SLICE_STEPS)) {
    await yieldToLoop();
    if (signal?.aborted) throw cancelled(CANCELLED);
  }
  return unpack(packHunks(differ));
}

export function diffLinesInPreview(
  a: ArrayLike<number>,
  b: ArrayLike<number>,
  options: { signal?: AbortSignal; budget?: number },
  factory: CompareWorkerFactory | null,
): Promise<DiffLinesResult> {
  if (options.signal?.aborted) return Promise.reject(cancelled(CANCELLED));
  const request = { a, b, budget: options.budget ?? PREVIEW_DIFF_BUDGET };
  return factory ? inWorker(factory, request, options.signal) : onPage(request, options.signal);
}
