// The browser preview's diffLines: the compare worker, its abort, and the page fallback.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LineDiffer } from '../src/base/line-diff';
import * as yielding from '../src/base/yield';
import {
  diffLinesInPreview,
  keptCompareWorkers,
  PAGE_SLICE_STEPS,
  type CompareWorkerPort,
} from '../src/backend/memory/compare';
import type { CompareAnswer, CompareRequest } from '../src/backend/memory/compare-run';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import { mapStore } from './support/map-store';

const asTuples = (hunks: { fromA: number; toA: number; fromB: number; toB: number }[]) =>
  hunks.map((h) => [h.fromA, h.toA, h.fromB, h.toB]);

/** Loads the worker chunk's module against a stand-in worker scope. */
async function loadWorkerScope() {
  const posted: Array<{ message: CompareAnswer; transfer: Transferable[] }> = [];
  const scope = {
    onmessage: null as ((event: { data: CompareRequest }) => void) | null,
    postMessage: (message: CompareAnswer, transfer: Transferable[]) => posted.push({ message, transfer }),
  };
  vi.stubGlobal('self', scope);
  vi.resetModules();
  await import('../src/backend/memory/compare.worker');
  return { scope, posted };
}

/** A worker port that runs the worker's module in this thread, or never answers. */
function fakeWorkers(mode: 'answer' | 'hang' | 'fail', scope?: Awaited<ReturnType<typeof loadWorkerScope>>) {
  const started: Array<CompareWorkerPort & { terminated: boolean; received: CompareRequest[] }> = [];
  const factory = () => {
    const port = {
      terminated: false,
      received: [] as CompareRequest[],
      onmessage: null as CompareWorkerPort['onmessage'],
      onerror: null as CompareWorkerPort['onerror'],
      postMessage(request: CompareRequest) {
        port.received.push(request);
        if (mode === 'fail')
          queueMicrotask(() => port.onerror?.({ message: 'boom', preventDefault() {} } as ErrorEvent));
        if (mode !== 'answer' || !scope) return;
        queueMicrotask(() => {
          scope.scope.onmessage!({ data: structuredClone(request) });
          const { message, transfer } = scope.posted.at(-1)!;
          if (!port.terminated)
            port.onmessage?.({ data: structuredClone(message, { transfer }) } as MessageEvent<CompareAnswer>);
        });
      },
      terminate() {
        port.terminated = true;
      },
    };
    started.push(port);
    return port;
  };
  return { factory, started };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('compare worker', () => {
  it('answers the hunks as four u32 values each, handed over without a copy', async () => {
    const workerScope = await loadWorkerScope();
    workerScope.scope.onmessage!({ data: { a: [1, 2, 3, 9], b: [1, 4, 3], budget: 400_000_000 } });
    const { message, transfer } = workerScope.posted[0]!;
    expect(message.hunks).toBeInstanceOf(Uint32Array);
    expect([...message.hunks]).toEqual([1, 2, 1, 2, 3, 4, 3, 3]);
    expect(message.truncated).toBe(false);
    expect(transfer).toEqual([message.hunks.buffer]);
    // Transferring detaches the worker's buffer: nothing was copied.
    structuredClone(message, { transfer });
    expect(message.hunks.buffer.byteLength).toBe(0);
  });

  it('runs under the given budget and reports truncation', async () => {
    const workerScope = await loadWorkerScope();
    workerScope.scope.onmessage!({ data: { a: [7, 1, 2, 8], b: [7, 3, 1, 8], budget: 0 } });
    expect([...workerScope.posted[0]!.message.hunks]).toEqual([1, 3, 1, 3]);
    expect(workerScope.posted[0]!.message.truncated).toBe(true);
  });

  it('resolves through a worker and ends it', async () => {
    const workers = fakeWorkers('answer', await loadWorkerScope());
    const result = await diffLinesInPreview([10, 11, 12, 13], [11, 12, 13, 10], {}, workers.factory);
    expect(result).toEqual({
      hunks: [
        { fromA: 0, toA: 1, fromB: 0, toB: 0 },
        { fromA: 4, toA: 4, fromB: 3, toB: 4 },
      ],
      truncated: false,
    });
    expect(workers.started[0]!.received[0]!.budget).toBe(400_000_000);
    expect(workers.started[0]!.terminated).toBe(true);
  });

  it('terminates the worker on abort and fails with "comparison cancelled"', async () => {
    const workers = fakeWorkers('hang');
    const controller = new AbortController();
    const running = diffLinesInPreview([1, 2], [3], { signal: controller.signal, budget: 5 }, workers.factory);
    expect(workers.started[0]!.received[0]).toMatchObject({ budget: 5 });
    controller.abort();
    await expect(running).rejects.toMatchObject({
      name: 'BackendError',
      code: 'cancelled',
      message: 'comparison cancelled',
    });
    expect(workers.started[0]!.terminated).toBe(true);
  });

  it('fails at once for an aborted signal, before any worker starts', async () => {
    const workers = fakeWorkers('hang');
    await expect(diffLinesInPreview([1], [2], { signal: AbortSignal.abort() }, workers.factory)).rejects.toMatchObject({
      code: 'cancelled',
      message: 'comparison cancelled',
    });
    expect(workers.started).toHaveLength(0);
  });

  it('turns a worker failure into an error', async () => {
    const workers = fakeWorkers('fail');
    await expect(diffLinesInPreview([1], [2], {}, workers.factory)).rejects.toMatchObject({
      code: 'internal',
      message: 'boom',
    });
    expect(workers.started[0]!.terminated).toBe(true);
  });
});

describe('the kept compare worker', () => {
  it('serves one compare after another with one worker, and ends it after a quiet minute', async () => {
    vi.useFakeTimers();
    try {
      const workers = fakeWorkers('answer', await loadWorkerScope());
      const kept = keptCompareWorkers(workers.factory, 60_000);
      const first = await diffLinesInPreview([1, 2, 3], [1, 9, 3], {}, kept);
      const second = await diffLinesInPreview([1, 2, 3], [1, 2], {}, kept);
      expect(asTuples(first.hunks)).toEqual([[1, 2, 1, 2]]);
      expect(asTuples(second.hunks)).toEqual([[2, 3, 2, 2]]);
      expect(workers.started).toHaveLength(1);
      expect(workers.started[0]!.received).toHaveLength(2);
      expect(workers.started[0]!.terminated).toBe(false);
      vi.advanceTimersByTime(59_000);
      expect(workers.started[0]!.terminated).toBe(false);
      vi.advanceTimersByTime(1_000);
      expect(workers.started[0]!.terminated).toBe(true);
      await diffLinesInPreview([1], [2], {}, kept);
      expect(workers.started).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('ends a worker that was aborted or failed instead of keeping it', async () => {
    const hanging = fakeWorkers('hang');
    const kept = keptCompareWorkers(hanging.factory);
    const controller = new AbortController();
    const running = diffLinesInPreview([1, 2], [3], { signal: controller.signal }, kept);
    controller.abort();
    await expect(running).rejects.toMatchObject({ code: 'cancelled' });
    expect(hanging.started[0]!.terminated).toBe(true);
    void diffLinesInPreview([1], [2], {}, kept);
    expect(hanging.started).toHaveLength(2);

    const failing = fakeWorkers('fail');
    const keptFailing = keptCompareWorkers(failing.factory);
    await expect(diffLinesInPreview([1], [2], {}, keptFailing)).rejects.toMatchObject({ code: 'internal' });
    expect(failing.started[0]!.terminated).toBe(true);
  });

  it('keeps one worker when two compares ran at once, and ends the other', async () => {
    const workers = fakeWorkers('answer', await loadWorkerScope());
    const kept = keptCompareWorkers(workers.factory);
    await Promise.all([diffLinesInPreview([1], [2], {}, kept), diffLinesInPreview([3], [4], {}, kept)]);
    expect(workers.started).toHaveLength(2);
    expect(workers.started.map((w) => w.terminated).sort()).toEqual([false, true]);
  });
});

describe('compare on the page, without workers', () => {
  // Many blocks between unique lines, each a small region of its own: the work is spread over
  // thousands of regions, so the slice limit between regions takes effect.
  let seed = 5;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % 6;
  const a: number[] = [];
  const b: number[] = [];
  for (let block = 0; block < 6000; block++) {
    a.push(100 + block);
    b.push(100 + block);
    for (let i = 0; i < 40; i++) a.push(next());
    for (let i = 0; i < 40; i++) b.push(next());
  }

  it('runs in slices with a yield between them and gives the same hunks as one run', async () => {
    const yields = vi.spyOn(yielding, 'yieldToLoop');
    const whole = new LineDiffer(a, b, 400_000_000);
    whole.step();
    expect(whole.cost).toBeGreaterThan(2 * PAGE_SLICE_STEPS);
    const result = await diffLinesInPreview(a, b, {}, null);
    expect(yields.mock.calls.length).toBeGreaterThanOrEqual(2);
    expect(asTuples(result.hunks)).toEqual(asTuples(whole.result()));
    expect(result.truncated).toBe(false);
  });

  it('checks the signal between slices', async () => {
    const controller = new AbortController();
    const yields = vi.spyOn(yielding, 'yieldToLoop').mockImplementation(async () => {
      controller.abort();
    });
    await expect(diffLinesInPreview(a, b, { signal: controller.signal }, null)).rejects.toMatchObject({
      code: 'cancelled',
      message: 'comparison cancelled',
    });
    expect(yields).toHaveBeenCalledTimes(1);
  });
});

describe('MemoryBackend.diffLines', () => {
  it('answers with the line-diff engine and records the call', async () => {
    const backend = new MemoryBackend({ store: mapStore(), compareWorker: null });
    const result = await backend.diffLines([1, 2, 3], [1, 4, 3]);
    expect(result).toEqual({ hunks: [{ fromA: 1, toA: 2, fromB: 1, toB: 2 }], truncated: false });
    expect(backend.diffLinesCalls).toEqual([{ lengthA: 3, lengthB: 3, budget: undefined }]);
  });

  it('passes the default budget of 400,000,000 to the worker', async () => {
    const workers = fakeWorkers('answer', await loadWorkerScope());
    const backend = new MemoryBackend({ store: mapStore(), compareWorker: workers.factory });
    await backend.diffLines([1], [2]);
    await backend.diffLines([1], [2], { budget: 9 });
    expect(workers.started.map((w) => w.received[0]!.budget)).toEqual([400_000_000, 9]);
  });
});
