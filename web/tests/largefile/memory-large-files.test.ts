import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { mapStore } from '../support/memory-store';

type Progress = { lines: number; bytes: number; size: number; done: boolean; generation: number; seq: number };

async function openWith(text: string | Uint8Array, hold = false) {
  const backend = new MemoryBackend({ store: mapStore() });
  backend.writeFiles({ '/w/big.log': text });
  backend.largeFileHoldIndexing(hold);
  const messages: Progress[] = [];
  const info = await backend.largeFileOpen('/w/big.log', {}, (m) => messages.push(m as Progress));
  const id = Number(info.id);
  const done = async () => {
    await until(() => messages.at(-1)?.done === true);
    return messages.at(-1)!;
  };
  return { backend, info, id, messages, done };
}

async function until(check: () => boolean): Promise<void> {
  const deadline = Date.now() + 20_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((ok) => setTimeout(ok, 5));
  }
}

const texts = (reply: unknown) => (reply as { lines: { text: string }[] }).lines.map((l) => l.text);

describe('large files in the preview', () => {
  it('indexes in slices with growing progress and numbers handles from 1', async () => {
    const lines = Array.from({ length: 20_000 }, (_, i) => `line ${i}`);
    const { backend, info, messages, done } = await openWith(lines.join('\r\n') + '\r\n');
    expect(info).toMatchObject({ id: 1, eol: 'crlf', encoding: 'utf-8', bom: false });
    const last = await done();
    expect(last).toMatchObject({ lines: 20_001, done: true, generation: 0, bytes: last.size });
    expect(messages.length).toBeGreaterThan(2);
    expect(messages.map((m) => m.seq)).toEqual([...messages.map((m) => m.seq)].sort((a, b) => a - b));
    const second = await backend.largeFileOpen('/w/big.log', {}, () => undefined);
    expect(second.id).toBe(2);
  });

  it('holds the index once it has the asked number of lines, and runs on when released', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    backend.writeFiles({ '/w/big.log': Array.from({ length: 60_000 }, (_, i) => `line ${i}`).join('\n') });
    backend.largeFileHoldIndexing(true, 20_000);
    const messages: Progress[] = [];
    await backend.largeFileOpen('/w/big.log', {}, (m) => messages.push(m as Progress));
    await until(() => (messages.at(-1)?.lines ?? 0) >= 20_000);
    // Several slices' time: a held index sends nothing more.
    for (let i = 0; i < 20; i++) await new Promise((ok) => setTimeout(ok, 0));
    expect(messages.at(-1)).toMatchObject({ done: false });
    expect(messages.at(-1)!.lines).toBeLessThan(30_000);
    backend.largeFileHoldIndexing(false);
    await until(() => messages.at(-1)?.done === true);
    expect(messages.at(-1)!.lines).toBe(60_000);
  });

  it('reads lines cut to maxChars, the unfinished last line only once indexing is done', async () => {
    const { backend, id, done } = await openWith('abcdef\r\nx\ry', true);
    expect(texts(await backend.largeFileReadLines(id, 0, 10, 100))).toEqual([]);
    backend.largeFileHoldIndexing(false);
    await done();
    const reply = (await backend.largeFileReadLines(id, 0, 10, 3)) as { lines: { text: string; more: number }[] };
    expect(reply.lines).toEqual([
      { text: 'abc', more: 3, moreApprox: false },
      { text: 'x', more: 0, moreApprox: false },
      { text: 'y', more: 0, moreApprox: false },
    ]);
    expect(texts(await backend.largeFileReadLines(id, 0, 10, 100, 1))).toEqual(['abcdef']);
  });

  it('reads the last lines before the index reaches them, numbered once it is complete', async () => {
    const { backend, id, done } = await openWith('first\r\nsecond\n\rthird\r\nabcdef', true);
    expect(await backend.largeFileReadTail(id, 3, 4)).toMatchObject({
      start: null,
      lines: [
        { text: '', more: 0 },
        { text: 'thir', more: 1 },
        { text: 'abcd', more: 2 },
      ],
    });
    backend.largeFileHoldIndexing(false);
    await done();
    expect(await backend.largeFileReadTail(id, 10, 100)).toMatchObject({ start: 0 });
    expect(texts(await backend.largeFileReadTail(id, 10, 100))).toEqual(
      texts(await backend.largeFileReadLines(id, 0, 10, 100)),
    );
    expect(await backend.largeFileReadTail(id, 1, 100)).toMatchObject({ start: 4, lines: [{ text: 'abcdef' }] });
  });

  it('finds forward and backward within lines, never across a break', async () => {
    const { backend, id, done } = await openWith('cat concatenate\ncat-1 dog\ncat\n');
    await done();
    const search = (query: Record<string, unknown>) => backend.largeFileSearch(id, { query: 'cat', ...query });
    expect(await search({ fromLine: 0, fromColumn: 1 })).toEqual({ line: 0, column: 7, length: 3 });
    expect(await search({ wholeWord: true, fromLine: 0, fromColumn: 1 })).toEqual({ line: 1, column: 0, length: 3 });
    expect(await search({ backwards: true, fromLine: 2, fromColumn: 0 })).toEqual({ line: 1, column: 0, length: 3 });
    expect(await search({ backwards: true, fromLine: 9_007_199_254_740_991 })).toEqual({
      line: 2,
      column: 0,
      length: 3,
    });
    expect(await backend.largeFileSearch(id, { query: 'dog\ncat' })).toBeNull();
    expect(await backend.largeFileCount(id, { query: '^$', mode: 'regex' })).toBe(1);
    await expect(backend.largeFileSearch(id, { query: '(', mode: 'regex' })).rejects.toMatchObject({
      code: 'invalidInput',
    });
    await expect(backend.largeFileSearch(id, { query: '' })).rejects.toMatchObject({
      code: 'invalidInput',
      message: 'empty search',
    });
  });

  it('counts with progress ending done, and stops a cancelled count with "search cancelled"', async () => {
    const { backend, id, done } = await openWith('ab ab\n'.repeat(10_000));
    await done();
    const progress: { count: number; done: boolean }[] = [];
    expect(await backend.largeFileCount(id, { query: 'ab' }, { onProgress: (p) => progress.push(p as never) })).toBe(
      20_000,
    );
    expect(progress.at(-1)).toMatchObject({ count: 20_000, done: true });
    const controller = new AbortController();
    const counting = backend.largeFileCount(id, { query: 'ab' }, { signal: controller.signal });
    controller.abort();
    await expect(counting).rejects.toMatchObject({ code: 'cancelled', message: 'search cancelled' });
  });

  it('keeps the index of an appended file and restarts it for a rewritten one', async () => {
    const { backend, id, done, messages } = await openWith('one\ntwo\r');
    await done();
    backend.appendFile('/w/big.log', '\nthree\n');
    const appended = (await backend.largeFileRefresh(id)) as Progress;
    expect(appended.generation).toBe(0);
    await until(() => messages.at(-1)!.done && messages.at(-1)!.seq > appended.seq);
    expect(texts(await backend.largeFileReadLines(id, 0, 10, 100))).toEqual(['one', 'two', 'three', '']);
    backend.writeFiles({ '/w/big.log': 'other\n' });
    expect(((await backend.largeFileRefresh(id)) as Progress).generation).toBe(1);
    await until(() => messages.at(-1)!.done && messages.at(-1)!.generation === 1);
    expect(texts(await backend.largeFileReadLines(id, 0, 10, 100))).toEqual(['other', '']);
  });

  it('forgets a closed handle', async () => {
    const { backend, id } = await openWith('a\n');
    await backend.largeFileClose(id);
    await expect(backend.largeFileReadLines(id, 0, 1, 10)).rejects.toMatchObject({
      code: 'invalidInput',
      message: `no open large file with handle ${id}`,
    });
    expect(backend.largeFileHandles()).toEqual([{ id, path: '/w/big.log', closed: true }]);
  });
});
