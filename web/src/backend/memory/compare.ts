// Line compare for the browser preview: the front end's line-diff engine answers `diffLines`,
// in the "compare.worker" chunk where workers exist, else on the page in slices. The worker is
// kept between compares: starting one (its chunk loaded and compiled) costs more than a
// recompute after an edit.
import { LineDiffer } from '../../base/line-diff';
import { packHunks, type CompareAnswer, type CompareRequest } from './compare-run';
import { yieldToLoop } from '../../base/yield';
import { BackendError, cancelled } from '../errors';
import type { DiffLinesResult } from '../types';

/** The back end's default, so that a large compare is as exact in the preview. */
export const PREVIEW_DIFF_BUDGET = 400_000_000;
export const PAGE_SLICE_STEPS = 2_000_000;
const CANCELLED = 'comparison cancelled';
/** How long an idle compare worker waits for the next compare before it is ended. */
export const IDLE_WORKER_MS = 60_000;

export interface CompareWorkerPort {
  postMessage(message: CompareRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<CompareAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  /** Done with the worker after its answer: it may serve the next compare. Without it, it is ended. */
  release?(): void;
}

export type CompareWorkerFactory = () => CompareWorkerPort;

export function createCompareWorker(): CompareWorkerPort {
  return new Worker(new URL('./compare.worker.ts', import.meta.url), {
    type: 'module',
    name: 'compare.worker',
  }) as unknown as CompareWorkerPort;
}

/**
 * A factory that keeps one worker alive: a released worker is handed out again by the next call,
 * and ended after `idleMs` without one. A worker that was aborted or failed is ended, not kept.
 */
export function keptCompareWorkers(start: () => CompareWorkerPort, idleMs = IDLE_WORKER_MS): CompareWorkerFactory {
  let idle: CompareWorkerPort | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const park = (worker: CompareWorkerPort) => {
    worker.onmessage = null;
    worker.onerror = null;
    if (idle) {
      worker.terminate();
      return;
    }
    idle = worker;
    timer = setTimeout(() => {
      timer = null;
      idle = null;
      worker.terminate();
    }, idleMs);
  };
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const worker = idle ?? start();
    idle = null;
    let released = false;
    return {
      postMessage: (message) => worker.postMessage(message),
      terminate: () => worker.terminate(),
      release: () => {
        if (released) return;
        released = true;
        park(worker);
      },
      get onmessage() {
        return worker.onmessage;
      },
      set onmessage(handler) {
        worker.onmessage = handler;
      },
      get onerror() {
        return worker.onerror;
      },
      set onerror(handler) {
        worker.onerror = handler;
      },
    };
  };
}

export function defaultCompareWorkerFactory(): CompareWorkerFactory | null {
  return typeof Worker === 'undefined' ? null : keptCompareWorkers(createCompareWorker);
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
    const finish = (answered = false) => {
      signal?.removeEventListener('abort', onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      if (answered && worker.release) worker.release();
      else worker.terminate();
    };
    const onAbort = () => {
      finish();
      reject(cancelled(CANCELLED));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    worker.onmessage = (event) => {
      finish(true);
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
