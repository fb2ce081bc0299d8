// The browser preview's log analyzer: sources, cancellation, row batches and progress.
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import type { KeyValueStore } from '../src/backend/memory/storage';

function memoryStore(): KeyValueStore {
  const map = new Map<string, string>();
  return {
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

const logLine = (i: number, status: number) =>
  `10.0.0.${i % 250} - - [15/Jan/2024:10:00:00 +0000] "GET /p/${i} HTTP/1.1" ${status} 10 "-" "ua"`;

function backendWith(files: Record<string, string>) {
  return new MemoryBackend({ store: memoryStore(), seed: files, compareWorker: null });
}

describe('in-memory log analysis', () => {
  it.each([
    ['logAnalyze', (b: MemoryBackend) => b.logAnalyze({ path: '/missing.log' }, {})],
    ['logFilter', (b: MemoryBackend) => b.logFilter({ path: '/missing.log' }, {}, () => {})],
  ])('%s fails on a missing path', async (_name, call) => {
    await expect(call(backendWith({}))).rejects.toMatchObject({
      code: 'notFound',
      message: 'file not found',
      path: '/missing.log',
    });
  });

  it.each([
    ['before the call', true],
    ['during the yield', false],
  ])('fails "cancelled" when aborted %s', async (_when, early) => {
    const backend = backendWith({ '/a.log': logLine(1, 200) });
    const controller = new AbortController();
    if (early) controller.abort();
    const analysis = backend.logAnalyze({ path: '/a.log' }, {}, { signal: controller.signal });
    const filter = backend.logFilter({ text: logLine(1, 200) }, {}, () => {}, { signal: controller.signal });
    controller.abort();
    await expect(analysis).rejects.toMatchObject({ code: 'cancelled', message: 'log analysis cancelled' });
    await expect(filter).rejects.toMatchObject({ code: 'cancelled', message: 'log filter cancelled' });
  });

  it('hands rows over in batches of 2000 and reports progress once for a file', async () => {
    const text = Array.from({ length: 4600 }, (_, i) => logLine(i, i < 4500 ? 500 : 200)).join('\n') + '\n';
    const backend = backendWith({ '/big.log': text });
    const batches: number[] = [];
    const progress: unknown[] = [];
    const summary = await backend.logFilter(
      { path: '/big.log' },
      { query: 'status=5xx' },
      (rows) => batches.push(rows.length),
      {
        onProgress: (p) => progress.push(p),
      },
    );
    expect(batches).toEqual([2000, 2000, 500]);
    expect(summary).toEqual({ matched: 4500, returned: 4500, truncated: false, lines: 4600 });
    const bytes = new TextEncoder().encode(text).length;
    expect(progress).toEqual([{ bytes, total: bytes, lines: 4600 }]);

    const textProgress: unknown[] = [];
    await backend.logFilter({ text }, { query: 'status=5xx' }, () => {}, { onProgress: (p) => textProgress.push(p) });
    await backend.logAnalyze({ text }, {}, { onProgress: (p) => textProgress.push(p) });
    expect(textProgress).toEqual([]);
    const analysisProgress: unknown[] = [];
    const report = (await backend.logAnalyze(
      { path: '/big.log' },
      {},
      { onProgress: (p) => analysisProgress.push(p) },
    )) as {
      format: string;
      statusCodes: unknown[];
    };
    expect(report.format).toBe('combined');
    expect(report.statusCodes).toEqual([
      { key: '500', count: 4500, firstLine: 1 },
      { key: '200', count: 100, firstLine: 4501 },
    ]);
    expect(analysisProgress).toEqual([{ bytes, total: bytes, lines: 4600 }]);
    expect(backend.calls.filter((c) => c.method.startsWith('log')).map((c) => c.method)).toEqual([
      'logFilter',
      'logFilter',
      'logAnalyze',
      'logAnalyze',
    ]);
  });

  it.each([
    ['a bad query', { query: 'status=abc' }, 'badNumber: status=abc'],
    [
      'a custom pattern without groups',
      { format: 'custom', customPattern: '(\\S+)' },
      'the custom format has no named groups',
    ],
  ])('turns %s into "invalidInput"', async (_what, options, message) => {
    const backend = backendWith({});
    await expect(backend.logFilter({ text: 'x' }, options, () => {})).rejects.toMatchObject({
      code: 'invalidInput',
      message,
    });
  });

  it('sends no rows when nothing matches', async () => {
    const batches: unknown[] = [];
    await backendWith({}).logFilter({ text: 'a\nb' }, { query: 'zzz' }, (rows) => batches.push(rows));
    expect(batches).toEqual([]);
  });
});
