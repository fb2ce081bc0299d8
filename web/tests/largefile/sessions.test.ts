import { describe, expect, it, vi } from 'vitest';
import { largeFileMode } from '../../src/services/documents/large-file-mode';
import { PagedFile, type PagedBackend } from '../../src/services/documents/paged-file';
import { BLOCK_LINES, MAX_BLOCKS, MAX_UNITS, PagedLineCache } from '../../src/services/documents/paged-line-cache';
import type { PagedLine } from '../../src/services/documents/paged-file';

const MIB = 1_048_576;

describe('large-file modes', () => {
  it.each([
    ['exactly 64 MiB', 64 * MIB, {}, 'paged'],
    ['one byte less', 64 * MIB - 1, {}, 'restricted'],
    ['exactly 16 MiB', 16 * MIB, {}, 'restricted'],
    ['one byte below 16 MiB', 16 * MIB - 1, {}, null],
    ['"abc" reads as 64', 64 * MIB, { pagedMB: 'abc' }, 'paged'],
    ['0 reads as 64', 64 * MIB - 1, { pagedMB: 0 }, 'restricted'],
    ['a negative restricted threshold reads as 16', 16 * MIB - 1, { restrictedMB: -3 }, null],
    ['a lower paged threshold', 2 * MIB, { pagedMB: 2, restrictedMB: 1 }, 'paged'],
  ] as const)('%s', (_name, size, settings, mode) => {
    expect(largeFileMode(size, { restrictedMB: 16, pagedMB: 64, ...settings })).toBe(mode);
  });
});

const progress = (
  seq: number,
  extra: Partial<{ lines: number; generation: number; done: boolean; size: number }> = {},
) => ({
  lines: 10,
  bytes: 100,
  size: 1000,
  done: false,
  generation: 0,
  seq,
  ...extra,
});

/** A backend whose open reply waits until `reply` is called; progress goes through `send`. */
function fakeBackend() {
  const sinks: Array<(m: unknown) => void> = [];
  const replies: Array<() => void> = [];
  let nextId = 0;
  const backend = {
    largeFileOpen: vi.fn((path: string, _options: unknown, onProgress: (m: unknown) => void) => {
      const id = ++nextId;
      sinks[id] = onProgress;
      return new Promise((ok) => {
        replies[id] = () =>
          ok({
            id,
            path,
            size: 1000,
            encoding: 'utf-8',
            bom: false,
            eol: 'lf',
            detectedBy: 'utf8',
            binary: false,
            stat: { size: 1000, mtimeMs: 1, readonly: false },
          });
      });
    }),
    largeFileReadLines: vi.fn(async () => ({ start: 0, lines: [], progress: progress(0) })),
    largeFileSearch: vi.fn(async () => null),
    largeFileCount: vi.fn(async () => 0),
    largeFileRefresh: vi.fn(async () => progress(0)),
    largeFileClose: vi.fn(async () => undefined),
  };
  return {
    backend: backend as unknown as PagedBackend & typeof backend,
    send: (id: number, m: unknown) => sinks[id]!(m),
    reply: (id: number) => replies[id]!(),
  };
}

async function opened() {
  const fake = fakeBackend();
  const pending = PagedFile.open(fake.backend, '/w/big.log', {});
  fake.reply(1);
  return { ...fake, file: await pending };
}

describe('PagedFile', () => {
  it('keeps the highest seq of the messages that beat the reply', async () => {
    const fake = fakeBackend();
    const pending = PagedFile.open(fake.backend, '/w/big.log', {});
    fake.send(1, progress(3, { lines: 30 }));
    fake.send(1, progress(5, { lines: 50 }));
    fake.send(1, progress(4, { lines: 40 }));
    fake.reply(1);
    const file = await pending;
    expect(file.progress.get()).toMatchObject({ seq: 5, lines: 50 });
  });

  it('starts from one line at byte 0 when no message came first', async () => {
    const { file } = await opened();
    expect(file.progress.get()).toEqual({ lines: 1, bytes: 0, size: 1000, done: false, generation: 0, seq: 0 });
  });

  it('orders later messages by seq and ignores stale ones', async () => {
    const { file, send } = await opened();
    send(1, progress(2, { lines: 20 }));
    send(1, progress(1, { lines: 99 }));
    send(1, progress(2, { lines: 98 }));
    expect(file.progress.get()).toMatchObject({ seq: 2, lines: 20 });
    send(1, progress(7, { lines: 70 }));
    expect(file.progress.get()).toMatchObject({ seq: 7, lines: 70 });
  });

  it('fires a reset when the back end restarts the index under a new generation', async () => {
    const { file, send, backend } = await opened();
    const resets = vi.fn();
    file.onDidReset(resets);
    send(1, progress(1));
    expect(resets).not.toHaveBeenCalled();
    backend.largeFileRefresh.mockResolvedValueOnce(progress(2, { generation: 1, lines: 1 }));
    expect(await file.refresh()).toMatchObject({ generation: 1, seq: 2 });
    expect(resets).toHaveBeenCalledTimes(1);
  });

  it('reopens under a new handle, ignoring what the old handle still sends', async () => {
    const { file, send, reply, backend } = await opened();
    const resets = vi.fn();
    file.onDidReset(resets);
    const reopening = file.reopen({ encoding: 'windows-1252' });
    send(2, progress(4, { lines: 44 }));
    reply(2);
    await reopening;
    expect(file.info.id).toBe(2);
    expect(backend.largeFileClose).toHaveBeenCalledWith(1);
    expect(file.progress.get()).toMatchObject({ seq: 4, lines: 44 });
    expect(resets).toHaveBeenCalledTimes(1);
    send(1, progress(50, { lines: 500 }));
    expect(file.progress.get()).toMatchObject({ lines: 44 });
    send(2, progress(5, { lines: 55 }));
    expect(file.progress.get()).toMatchObject({ lines: 55 });
  });

  it('closes the new handle of a reopen that finishes after the session closed', async () => {
    const { file, reply, backend } = await opened();
    const reopening = file.reopen({});
    file.close();
    reply(2);
    await reopening;
    expect(file.info.id).toBe(1);
    expect(backend.largeFileClose.mock.calls).toEqual([[1], [2]]);
  });

  it('sends one largefile_close for two closes, and takes no progress after it', async () => {
    const { file, send, backend } = await opened();
    file.navigator = { goToLine: () => undefined };
    file.close();
    file.close();
    expect(backend.largeFileClose).toHaveBeenCalledTimes(1);
    expect(file.navigator).toBeNull();
    send(1, progress(9, { lines: 90 }));
    expect(file.progress.get().seq).toBe(0);
  });
});

const line = (text: string): PagedLine => ({ text, more: 0, moreApprox: false });

/** A cache over a file of `total` lines whose line n reads as `text(n)`; fetches answer at once. */
function cacheOver(total: () => number, text: (n: number) => string = (n) => `line ${n}`) {
  const fetches: number[] = [];
  const cache = new PagedLineCache(async (start, count) => {
    fetches.push(start);
    const lines: PagedLine[] = [];
    for (let n = start; n < Math.min(start + count, total()); n++) lines.push(line(text(n)));
    return lines;
  });
  return { cache, fetches };
}

const settle = () => new Promise((ok) => setTimeout(ok, 0));

describe('PagedLineCache', () => {
  it('fetches a block once and answers its lines when it arrives', async () => {
    const { cache, fetches } = cacheOver(() => 1000);
    cache.setReadable(1000, true);
    expect(cache.get(130)).toBeUndefined();
    expect(cache.get(131)).toBeUndefined();
    await settle();
    expect(cache.get(130)?.text).toBe('line 130');
    expect(fetches).toEqual([BLOCK_LINES]);
    expect(cache.get(5000)).toBeUndefined();
  });

  it('drops the least recently used block beyond 256 blocks', async () => {
    const { cache } = cacheOver(() => 1_000_000);
    cache.setReadable(1_000_000, true);
    cache.prefetch(0, 10);
    await settle();
    cache.prefetch(BLOCK_LINES, (MAX_BLOCKS + 1) * BLOCK_LINES - 1);
    await settle();
    expect(cache.size).toBe(MAX_BLOCKS);
    expect(cache.peek(0)).toBeUndefined();
    expect(cache.peek(BLOCK_LINES)?.text).toBe(`line ${BLOCK_LINES}`);
  });

  it('keeps the units of text within the limit, the block used last surviving', async () => {
    const long = 'x'.repeat(10_000);
    const { cache } = cacheOver(
      () => 100_000,
      () => long,
    );
    cache.setReadable(100_000, true);
    cache.prefetch(0, 10);
    await settle();
    cache.get(0);
    const blockUnits = BLOCK_LINES * long.length;
    const fits = Math.floor(MAX_UNITS / blockUnits);
    cache.prefetch(BLOCK_LINES, (fits + 5) * BLOCK_LINES);
    await settle();
    expect(cache.charCount).toBeLessThanOrEqual(MAX_UNITS);
    expect(cache.size).toBe(fits);
  });

  it('marks a failed block and asks again only after the readable count changes', async () => {
    let fail = true;
    let calls = 0;
    const cache = new PagedLineCache(async () => {
      calls++;
      if (fail) throw new Error('gone');
      return [line('a')];
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    cache.setReadable(1, true);
    cache.get(0);
    await settle();
    cache.get(0);
    await settle();
    expect(calls).toBe(1);
    expect(warn).toHaveBeenCalledWith('[vantorel] reading lines failed', expect.any(Error));
    fail = false;
    cache.setReadable(2, true);
    cache.get(0);
    await settle();
    expect(cache.peek(0)?.text).toBe('a');
    warn.mockRestore();
  });

  it('refetches the old last line and short blocks when a complete file grows', async () => {
    let total = 200;
    const { cache, fetches } = cacheOver(
      () => total,
      (n) => (n === 199 && total > 200 ? 'grown' : `line ${n}`),
    );
    cache.setReadable(200, true);
    cache.prefetch(0, 199);
    await settle();
    expect(cache.peek(199)?.text).toBe('line 199');
    total = 300;
    cache.setReadable(300, true);
    expect(cache.peek(199)).toBeUndefined();
    expect(cache.peek(0)?.text).toBe('line 0');
    cache.prefetch(199, 199);
    await settle();
    expect(cache.peek(199)?.text).toBe('grown');
    expect(fetches).toEqual([0, BLOCK_LINES, BLOCK_LINES]);
  });

  it('throws away answers of fetches started before a clear', async () => {
    let release: (lines: PagedLine[]) => void = () => undefined;
    const cache = new PagedLineCache(() => new Promise((ok) => (release = ok)));
    cache.setReadable(10, true);
    cache.get(0);
    cache.clear();
    release([line('stale')]);
    await settle();
    expect(cache.peek(0)).toBeUndefined();
    expect(cache.size).toBe(0);
  });
});
