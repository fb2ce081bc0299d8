import { afterEach, describe, expect, it, vi } from 'vitest';
import { SymbolWorkerClient, type WorkerPort } from '../../src/features/functionlist/worker-client';
import { answer, type SymbolAnswer, type SymbolRequest } from '../../src/features/functionlist/worker-protocol';

/** Runs the worker's own handler in this thread; a text of "hang" never answers. */
class LocalWorker implements WorkerPort {
  static created: LocalWorker[] = [];
  onmessage: ((event: MessageEvent<SymbolAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  received: SymbolRequest[] = [];

  constructor() {
    LocalWorker.created.push(this);
  }

  postMessage(request: SymbolRequest): void {
    this.received.push(request);
    if (request.text === 'hang') return;
    queueMicrotask(() => {
      if (!this.terminated) this.onmessage?.({ data: answer(request) } as MessageEvent<SymbolAnswer>);
    });
  }

  terminate(): void {
    this.terminated = true;
  }
}

const rules = { type: 'rules', ruleSet: 'python' } as const;

afterEach(() => {
  vi.useRealTimers();
  LocalWorker.created = [];
});

describe('symbol worker client', () => {
  it('answers jobs by id', async () => {
    const client = new SymbolWorkerClient(() => new LocalWorker());
    const [a, b] = await Promise.all([
      client.run('a', 'def f():\n  pass\n', rules),
      client.run('b', 'class K:\n  pass\n', rules),
    ]);
    expect(a.symbols[0].name).toBe('f');
    expect(b.symbols[0].name).toBe('K');
    expect(LocalWorker.created).toHaveLength(1);
  });

  it('names an unknown rule set', async () => {
    const client = new SymbolWorkerClient(() => new LocalWorker());
    await expect(client.run('a', 'x', { type: 'rules', ruleSet: 'cobol' })).rejects.toThrow('unknown rule set cobol');
  });

  it('rejects a job past the time-out, cancels the others and starts an empty worker', async () => {
    vi.useFakeTimers();
    const client = new SymbolWorkerClient(() => new LocalWorker(), 20000);
    const late = client.run('a', 'hang', rules);
    const other = client.run('b', 'hang', rules);
    const lateFailure = expect(late).rejects.toMatchObject({ code: 'timeout' });
    const otherFailure = expect(other).rejects.toMatchObject({ code: 'cancelled' });
    await vi.advanceTimersByTimeAsync(20000);
    await lateFailure;
    await otherFailure;
    expect(LocalWorker.created[0].terminated).toBe(true);
    expect(client.isBusy('a')).toBe(false);
    vi.useRealTimers();
    const next = await client.run('a', 'def g():\n  pass\n', rules);
    expect(next.symbols[0].name).toBe('g');
    expect(LocalWorker.created).toHaveLength(2);
    expect(LocalWorker.created[1].received).toHaveLength(1);
  });

  it('cancels the pending job of a document when it sends another', async () => {
    const client = new SymbolWorkerClient(() => new LocalWorker());
    const first = client.run('a', 'hang', rules);
    const failure = expect(first).rejects.toMatchObject({ code: 'cancelled' });
    const second = client.run('a', 'def h():\n  pass\n', rules);
    await failure;
    expect((await second).symbols[0].name).toBe('h');
    expect(LocalWorker.created[0].terminated).toBe(true);
  });

  it('rejects every job when the worker fails', async () => {
    const client = new SymbolWorkerClient(() => new LocalWorker());
    const a = client.run('a', 'hang', rules);
    const b = client.run('b', 'hang', rules);
    LocalWorker.created[0].onerror?.({ message: '' } as ErrorEvent);
    await expect(a).rejects.toThrow('worker failed');
    await expect(b).rejects.toThrow('worker failed');
  });

  it('runs directly without worker support', async () => {
    const client = new SymbolWorkerClient(null);
    expect((await client.run('a', 'def f():\n  pass\n', rules)).symbols).toHaveLength(1);
  });
});
