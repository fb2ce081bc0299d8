import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

type Globals = { __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend };

describe('line compare in the browser preview', () => {
  it('answers diffLines from the compare worker chunk and cancels it on abort', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const outcome = await page.evaluate(async () => {
      const backend = (globalThis as unknown as Globals).__vlTest;
      const small = await backend.diffLines([10, 11, 12, 13], [11, 12, 13, 10]);
      // Very different sides sharing one frequent line: a long middle-snake search to abort.
      const n = 400_000;
      const a = Array.from({ length: n }, (_, i) => (i % 2 ? 0 : 1 + i));
      const b = Array.from({ length: n }, (_, i) => (i % 2 ? 0 : 1 + n + i));
      const controller = new AbortController();
      const running = backend.diffLines(a, b, { signal: controller.signal });
      controller.abort();
      const aborted = await running.then(
        () => null,
        (e: { code: string; message: string }) => ({ code: e.code, message: e.message }),
      );
      const workers = performance
        .getEntriesByType('resource')
        .map((e) => e.name)
        .filter((name) => /compare\.worker/.test(name));
      return { small, aborted, workers };
    });
    expect(outcome.small).toEqual({
      hunks: [
        { fromA: 0, toA: 1, fromB: 0, toB: 0 },
        { fromA: 4, toA: 4, fromB: 3, toB: 4 },
      ],
      truncated: false,
    });
    expect(outcome.aborted).toEqual({ code: 'cancelled', message: 'comparison cancelled' });
    expect(outcome.workers.length).toBeGreaterThan(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
