import { describe, expect, it, vi } from 'vitest';
import { PromptQueue, type PresentResult, type Question } from '../../src/features/monitor/prompt-queue';
import type { FileStat } from '../../src/backend/types';

const stat = (size: number): FileStat => ({ size, mtimeMs: size, readonly: false });

/** A presenter that holds each question until the test answers it. */
function scripted() {
  const shown: Array<{ question: Question; answer: (r: PresentResult) => void; withdrawn: AbortSignal }> = [];
  const queue = new PromptQueue(
    (question, withdrawn) =>
      new Promise<PresentResult>((resolve) => {
        const entry = { question: { ...question }, answer: resolve, withdrawn };
        shown.push(entry);
        withdrawn.addEventListener('abort', () => resolve('withdrawn'));
      }),
  );
  const current = () => shown.at(-1)!;
  return { queue, shown, current };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('prompt queue', () => {
  it('merges a question of the same kind into the one on screen: the newer status wins, forced sticks', async () => {
    const { queue, shown } = scripted();
    const first = queue.ask({ docId: 'a', kind: 'modified', status: stat(1), forced: true });
    const second = queue.ask({ docId: 'a', kind: 'modified', status: stat(2), forced: false });
    await flush();
    expect(shown).toHaveLength(1);
    expect(queue.shown).toMatchObject({ status: stat(2), forced: true });
    expect(queue.pending).toBe(1);
    shown[0]!.answer('kept');
    expect(await first).toBe('kept');
    expect(await second).toBe('kept');
    expect(queue.pending).toBe(0);
  });

  it('puts a question of the other kind first, closing the one on screen and replacing queued ones', async () => {
    const { queue, shown } = scripted();
    void queue.ask({ docId: 'a', kind: 'modified', status: stat(1), forced: false });
    void queue.ask({ docId: 'b', kind: 'modified', status: stat(1), forced: false });
    await flush();
    const deleted = queue.ask({ docId: 'a', kind: 'deleted', status: null, forced: false });
    await flush();
    expect(shown[0]!.withdrawn.aborted).toBe(true);
    expect(shown.map((s) => `${s.question.docId}:${s.question.kind}`)).toEqual(['a:modified', 'a:deleted']);
    shown[1]!.answer('closed');
    expect(await deleted).toBe('closed');
    await flush();
    expect(shown.map((s) => s.question.docId)).toEqual(['a', 'a', 'b']);
  });

  it.each([
    ['the same kind merges', 'modified', { kind: 'modified', status: stat(3), forced: true }],
    ['another kind replaces', 'deleted', { kind: 'deleted', status: null, forced: false }],
  ] as const)('a question for a document already waiting: %s', async (_name, kind, expected) => {
    const { queue, shown } = scripted();
    void queue.ask({ docId: 'x', kind: 'modified', status: stat(1), forced: false });
    void queue.ask({ docId: 'a', kind: 'modified', status: stat(1), forced: true });
    void queue.ask({ docId: 'a', kind, status: kind === 'deleted' ? null : stat(3), forced: false });
    await flush();
    expect(queue.pending).toBe(2);
    shown[0]!.answer('kept');
    await flush();
    expect(shown[1]!.question).toMatchObject({ docId: 'a', ...expected });
  });

  it('cancels the questions of a closed document, and every waiting one when checks are turned off', async () => {
    const { queue, shown } = scripted();
    const a = queue.ask({ docId: 'a', kind: 'modified', status: stat(1), forced: false });
    const b = queue.ask({ docId: 'b', kind: 'deleted', status: null, forced: false });
    const c = queue.ask({ docId: 'c', kind: 'deleted', status: null, forced: false });
    await flush();
    queue.cancel('b');
    expect(await b).toBe('cancelled');
    queue.cancelWaiting();
    expect(await c).toBe('cancelled');
    expect(queue.shown?.docId).toBe('a');
    queue.cancel('a');
    expect(await a).toBe('withdrawn');
    expect(shown).toHaveLength(1);
  });

  it('asks the same question again when the presenter says so, and goes on after a failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let calls = 0;
    const queue = new PromptQueue(async (question) => {
      calls++;
      if (question.docId === 'broken') throw new Error('boom');
      return calls === 2 ? 'again' : 'reloaded';
    });
    const broken = queue.ask({ docId: 'broken', kind: 'modified', status: stat(1), forced: false });
    const fine = queue.ask({ docId: 'ok', kind: 'modified', status: stat(1), forced: false });
    expect(await broken).toBe('failed');
    expect(await fine).toBe('reloaded');
    expect(calls).toBe(3);
    expect(errors).toHaveBeenCalledWith('[vantorel] file prompt failed', expect.any(Error));
    errors.mockRestore();
  });
});
