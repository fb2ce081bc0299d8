import { describe, expect, it, vi } from 'vitest';
import { analyzeText } from '../src/base/loganalyze/run';
import { BackendError } from '../src/backend/errors';
import { DesktopBackend } from '../src/backend/desktop';
import type { HostBridge } from '../src/backend/host-bridge';
import { JobIds } from '../src/backend/jobs';
import { clampFetchBytes, clampReadBytes, decodeHunks, decodeUtf8, unpackFrame } from '../src/backend/wire';

function words(...values: number[]): Uint8Array {
  const out = new Uint8Array(values.length * 4);
  values.forEach((v, i) => new DataView(out.buffer).setUint32(i * 4, v, true));
  return out;
}

function frame(head: object, payload: Uint8Array): Uint8Array {
  const json = new TextEncoder().encode(JSON.stringify(head));
  const out = new Uint8Array(4 + json.length + payload.length);
  new DataView(out.buffer).setUint32(0, json.length, true);
  out.set(json, 4);
  out.set(payload, 4 + json.length);
  return out;
}

interface Call {
  command: string;
  args?: Record<string, unknown>;
  body?: Uint8Array;
  headers?: Record<string, string>;
}

function fakeHost(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const channels: Array<(m: unknown) => void> = [];
  const host = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      const call = { command, args };
      calls.push(call);
      return answer(call);
    },
    invokeRaw: async (command: string, body: Uint8Array, headers: Record<string, string>) => {
      const call = { command, body, headers };
      calls.push(call);
      return answer(call);
    },
    channel: (onMessage: (m: unknown) => void) => {
      channels.push(onMessage);
      return { __vlChannel: channels.length, close: vi.fn() };
    },
    listen: () => () => undefined,
  } as unknown as HostBridge;
  return { host, calls, channels };
}

describe('BackendError.from', () => {
  it.each([
    [
      'an error reply',
      { code: 'notFound', message: 'No such file: /a', path: '/a' },
      ['notFound', 'No such file: /a', '/a'],
    ],
    ['a reply without path', { code: 'io', message: 'boom' }, ['io', 'boom', undefined]],
    ['host text', 'invalid args for command `x`', ['internal', 'invalid args for command `x`', undefined]],
    ['an Error', new TypeError('bad'), ['internal', 'bad', undefined]],
    ['a code without message', { code: 'io' }, ['internal', '[object Object]', undefined]],
  ])('%s', (_name, value, [code, message, path]) => {
    const error = BackendError.from(value);
    expect(error).toBeInstanceOf(BackendError);
    expect(error.name).toBe('BackendError');
    expect([error.code, error.message, error.path]).toEqual([code, message, path]);
  });

  it('keeps a BackendError as it is', () => {
    const error = new BackendError('cancelled', 'x');
    expect(BackendError.from(error)).toBe(error);
  });
});

describe('wire formats', () => {
  it('unpacks a byte frame with a multi-byte JSON head', () => {
    const { head, payload } = unpackFrame(frame({ name: 'ü€' }, new Uint8Array([1, 2, 3])));
    expect(head).toEqual({ name: 'ü€' });
    expect([...payload]).toEqual([1, 2, 3]);
  });

  it('refuses a frame whose head overruns the reply', () => {
    expect(() => unpackFrame(words(100))).toThrow(BackendError);
  });

  it('reads compare replies: 9 words give two hunks, 8 words one, none is not truncated', () => {
    expect(decodeHunks(words(1, 1, 2, 3, 4, 5, 6, 7, 8))).toEqual({
      truncated: true,
      hunks: [
        { fromA: 1, toA: 2, fromB: 3, toB: 4 },
        { fromA: 5, toA: 6, fromB: 7, toB: 8 },
      ],
    });
    expect(decodeHunks(words(0, 1, 2, 3, 4, 9, 9, 9)).hunks).toHaveLength(1);
    expect(decodeHunks(new Uint8Array(0))).toEqual({ hunks: [], truncated: false });
  });

  it.each([
    [Infinity, 0, 67_108_864],
    [1e12, 67_108_864, 67_108_864],
    [-1, 0, 67_108_864],
    [NaN, 0, 67_108_864],
    [10.7, 10, 10],
  ])('clamps %d to %d for reads and %d for fetches', (value, read, fetch) => {
    expect(clampReadBytes(value)).toBe(read);
    expect(clampFetchBytes(value)).toBe(fetch);
  });
});

describe('document text decoding', () => {
  const BLOCK = 65_536;
  const utf8 = (text: string) => new TextEncoder().encode(text);
  const bytes = (...parts: (string | number[])[]) =>
    Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...utf8(p)] : p)));
  const a = (n: number) => 'a'.repeat(n);

  // Large texts go through in blocks; every cut must fall between characters, whatever the
  // characters around a block border are.
  it.each([
    ['ASCII only, several blocks', bytes(a(3 * BLOCK + 17))],
    ['a 2-byte character across the first border', bytes(a(BLOCK - 1), 'é', a(10))],
    ['a 3-byte character ending at the border', bytes(a(BLOCK - 3), '€', a(BLOCK))],
    ['a 4-byte character across the border', bytes(a(BLOCK - 2), '😀', a(BLOCK))],
    ['non-ASCII longer than a block', bytes(a(5), 'é'.repeat(BLOCK), a(BLOCK))],
    ['U+FEFF at the start and at a border', bytes('\uFEFF', a(BLOCK - 3), '\uFEFF', a(BLOCK))],
    ['a truncated sequence before an ASCII byte at the border', bytes(a(BLOCK - 1), [0xe2, 0x82], a(BLOCK))],
    ['a stray continuation byte and a truncated end', bytes(a(BLOCK), [0x80], a(BLOCK), [0xf0, 0x9f])],
    ['one non-ASCII byte in the last, unaligned bytes', bytes(a(2 * BLOCK + 2), 'é')],
  ])('%s: decodes as one pass of the UTF-8 decoder would', (_name, input) => {
    const expected = new TextDecoder('utf-8', { ignoreBOM: true }).decode(input);
    // Also at an odd offset into its buffer, as the payload of a byte frame is.
    const framed = new Uint8Array(input.length + 3);
    framed.set(input, 3);
    expect(decodeUtf8(input)).toBe(expected);
    expect(decodeUtf8(framed.subarray(3))).toBe(expected);
  });

  it.each([
    ['a small text', '\uFEFFhi\n'],
    ['a large text', '\uFEFF' + a(2 * BLOCK)],
  ])('keeps a U+FEFF at the start of %s: the file BOM never reaches the page', (_name, text) => {
    expect(decodeUtf8(utf8(text))).toBe(text);
  });
});

describe('job ids', () => {
  it('numbers each kind from 1 under a prefix fixed per backend', () => {
    const ids = new JobIds();
    const a = ids.next('hash');
    const b = ids.next('hash');
    expect(a).toMatch(/^hash-[0-9a-z]+-[0-9a-z]{1,8}-1$/);
    expect(b.slice(0, -2)).toBe(a.slice(0, -2));
    expect(b.endsWith('-2')).toBe(true);
    expect(ids.next('walk')).toMatch(/^walk-.*-1$/);
    expect(ids.next('scan')).toMatch(/^[0-9a-z]+-[0-9a-z]{1,8}-1$/);
    expect([ids.nextWatch(false), ids.nextWatch(true), ids.nextWatch(false)]).toEqual(['w1', 'wf2', 'w3']);
    expect(new JobIds().prefix('hash')).not.toBe(ids.prefix('hash'));
  });
});

describe('DesktopBackend', () => {
  it('sends raw bodies with a percent-encoded meta header', async () => {
    const { host, calls } = fakeHost(() => ({ kind: 'saved', stat: { size: 2, mtimeMs: 1, readonly: false } }));
    const backend = new DesktopBackend(host);
    await backend.saveFile('/tmp/ä b.txt', 'x€', { encoding: 'utf-8', bom: false, eol: 'lf' });
    const call = calls[0]!;
    expect(call.command).toBe('file_save');
    expect(new TextDecoder().decode(call.body)).toBe('x€');
    expect(JSON.parse(decodeURIComponent(call.headers!['x-vl-meta']!))).toEqual({
      path: '/tmp/ä b.txt',
      target: { encoding: 'utf-8', bom: false, eol: 'lf' },
    });
    expect(call.headers!['x-vl-meta']).not.toMatch(/[ "{ä]/);
  });

  it('unpacks file_open frames into text, meta and stat', async () => {
    const { host } = fakeHost(() =>
      frame({ meta: { encoding: 'utf-8' }, stat: { size: 4 } }, new TextEncoder().encode('hé\n')),
    );
    const opened = await new DesktopBackend(host).openFile('/a.txt');
    expect(opened).toEqual({ path: '/a.txt', text: 'hé\n', meta: { encoding: 'utf-8' }, stat: { size: 4 } });
  });

  it.each([
    [
      'as strings made by the host',
      { head: JSON.stringify({ meta: { encoding: 'utf-8' }, stat: { size: 9 } }), text: '\uFEFFhé\n' },
    ],
    [
      'as bytes when the host could not make strings',
      frame({ meta: { encoding: 'utf-8' }, stat: { size: 9 } }, new TextEncoder().encode('\uFEFFhé\n')),
    ],
  ])('opens through the text-frame call, the reply %s', async (_name, reply) => {
    const { host, calls } = fakeHost(() => reply);
    const textFrameCalls: Call[] = [];
    host.invokeTextFrame = async (command, args) => {
      textFrameCalls.push({ command, args });
      return reply;
    };
    const opened = await new DesktopBackend(host).openFile('/a.txt', { maxSize: 5 });
    expect(opened).toEqual({ path: '/a.txt', text: '\uFEFFhé\n', meta: { encoding: 'utf-8' }, stat: { size: 9 } });
    expect(textFrameCalls).toEqual([{ command: 'file_open', args: { path: '/a.txt', options: { maxSize: 5 } } }]);
    expect(calls).toEqual([]);
  });

  it('wraps text-frame call rejections into BackendError', async () => {
    const { host } = fakeHost(() => null);
    host.invokeTextFrame = () => Promise.reject({ code: 'notFound', message: 'No such file: /x', path: '/x' });
    const error = await new DesktopBackend(host).openFile('/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BackendError);
    expect(error).toMatchObject({ code: 'notFound', path: '/x' });
  });

  it('clamps the size of readFileBytes and pluginFetch, and unpacks the fetch frame', async () => {
    const head = new TextEncoder().encode(
      JSON.stringify({ status: 200, statusText: 'OK', headers: [], url: 'https://x' }),
    );
    const frame = new Uint8Array(4 + head.length + 2);
    new DataView(frame.buffer).setUint32(0, head.length, true);
    frame.set(head, 4);
    frame.set([7, 8], 4 + head.length);
    const { host, calls } = fakeHost((call) => (call.command === 'plugin_fetch' ? frame : new Uint8Array()));
    const backend = new DesktopBackend(host);
    await backend.readFileBytes('/a', Infinity);
    const fetched = await backend.pluginFetch({
      url: 'https://x',
      host: 'x',
      method: 'GET',
      headers: [],
      timeoutMs: 1,
      maxBytes: -1,
    });
    expect(fetched).toMatchObject({ status: 200, statusText: 'OK', headers: [], url: 'https://x' });
    expect(Array.from((fetched as unknown as { body: Uint8Array }).body)).toEqual([7, 8]);
    expect(calls[0]).toEqual({ command: 'mdpreview_read_bytes', args: { path: '/a', maxBytes: 0 } });
    const meta = JSON.parse(decodeURIComponent(calls[1]!.headers!['x-vl-meta']!));
    expect(calls[1]!.command).toBe('plugin_fetch');
    expect(meta).toEqual({ url: 'https://x', host: 'x', method: 'GET', headers: [], timeoutMs: 1, maxBytes: 67108864 });
  });

  it('fails an aborted hashing before any command and cancels a running one', async () => {
    let finish!: (v: unknown) => void;
    const { host, calls } = fakeHost((call) =>
      call.command === 'hash_files' ? new Promise((ok) => (finish = ok)) : null,
    );
    const backend = new DesktopBackend(host);
    const aborted = AbortSignal.abort();
    await expect(backend.hashFiles(['/a'], 'md5', { signal: aborted })).rejects.toMatchObject({
      code: 'cancelled',
      message: 'hashing cancelled',
    });
    expect(calls).toEqual([]);
    const controller = new AbortController();
    const running = backend.hashFiles(['/a'], 'md5', { signal: controller.signal });
    await Promise.resolve();
    controller.abort();
    const id = calls[0]!.args!.id;
    expect(calls[1]).toEqual({ command: 'hash_cancel', args: { id } });
    finish([]);
    await expect(running).resolves.toEqual([]);
  });

  it('gives a byte search an id and cancels it by that id when aborted', async () => {
    let finish!: (v: unknown) => void;
    const { host, calls } = fakeHost((call) =>
      call.command === 'hex_find_bytes' ? new Promise((ok) => (finish = ok)) : null,
    );
    const backend = new DesktopBackend(host);
    const controller = new AbortController();
    const running = backend.hexFindBytes('/big', [1, 2], 5, { signal: controller.signal });
    await Promise.resolve();
    const id = calls[0]!.args!.id;
    expect(calls[0]).toEqual({ command: 'hex_find_bytes', args: { path: '/big', needle: [1, 2], startOffset: 5, id } });
    controller.abort();
    expect(calls[1]).toEqual({ command: 'hex_find_cancel', args: { id } });
    finish(null);
    await expect(running).resolves.toBeNull();
  });

  it('sends diffLines as a u32 frame with a cmp- job id and reads the hunks back', async () => {
    let finish!: (v: unknown) => void;
    const { host, calls } = fakeHost((call) =>
      call.command === 'compare_diff_lines' ? new Promise((ok) => (finish = ok)) : null,
    );
    const backend = new DesktopBackend(host);
    await expect(backend.diffLines([1], [2], { signal: AbortSignal.abort() })).rejects.toMatchObject({
      code: 'cancelled',
      message: 'comparison cancelled',
    });
    expect(calls).toEqual([]);

    const first = backend.diffLines([1, 2, 4_000_000_000], [1, 3]);
    const sent = calls[0]!;
    expect(sent.command).toBe('compare_diff_lines');
    expect([...new Uint32Array(sent.body!.slice().buffer)]).toEqual([3, 2, 1, 2, 4_000_000_000, 1, 3]);
    const meta = JSON.parse(decodeURIComponent(sent.headers!['x-vl-meta']!));
    expect(meta).toEqual({ id: expect.stringMatching(/^cmp-[0-9a-z]+-[0-9a-z]{8}-1$/), budget: null });
    finish(words(1, 1, 3, 1, 2, 9));
    await expect(first).resolves.toEqual({ hunks: [{ fromA: 1, toA: 3, fromB: 1, toB: 2 }], truncated: true });

    const controller = new AbortController();
    const second = backend.diffLines([5], [6], { signal: controller.signal, budget: 1000 });
    await Promise.resolve();
    const secondMeta = JSON.parse(decodeURIComponent(calls[1]!.headers!['x-vl-meta']!));
    expect(secondMeta.budget).toBe(1000);
    expect(secondMeta.id).toBe(meta.id.replace(/-1$/, '-2'));
    controller.abort();
    expect(calls[2]).toEqual({ command: 'compare_cancel', args: { id: secondMeta.id } });
    finish(words(0));
    await expect(second).resolves.toEqual({ hunks: [], truncated: false });
  });

  it('wraps host rejections into BackendError', async () => {
    const { host } = fakeHost(() => Promise.reject({ code: 'notFound', message: 'No such file: /x', path: '/x' }));
    await expect(new DesktopBackend(host).stat('/x')).rejects.toMatchObject({
      name: 'BackendError',
      code: 'notFound',
      path: '/x',
    });
  });

  it('cancels a find in files whose handler throws and rejects with that exception after done', async () => {
    const { host, calls, channels } = fakeHost(() => null);
    const backend = new DesktopBackend(host);
    const seen: unknown[] = [];
    const boom = new Error('handler failed');
    const search = backend.findInFiles('f1', { directory: '/' }, (event) => {
      seen.push(event.type);
      throw boom;
    });
    const send = channels[0]!;
    send({ type: 'files', files: [] });
    send({ type: 'files', files: [] });
    await Promise.resolve();
    send({
      type: 'done',
      filesSearched: 0,
      filesMatched: 0,
      matches: 0,
      skipped: 0,
      binary: 0,
      cancelled: true,
      truncated: false,
      errors: [],
      errorCount: 0,
    });
    await expect(search).rejects.toBe(boom);
    expect(seen).toEqual(['files']);
    expect(calls.filter((c) => c.command === 'find_in_files_cancel')).toHaveLength(1);
  });

  it('serialises folder-watch steps and falls back on failure', async () => {
    const log: string[] = [];
    const { host } = fakeHost(async (call) => {
      log.push(`start ${call.command}`);
      await new Promise((ok) => setTimeout(ok, 5));
      log.push(`end ${call.command}`);
      if (call.command === 'watch_add') throw { code: 'io', message: 'no inotify' };
      return null;
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const watch = new DesktopBackend(host).watchFolders({ recursive: false }, () => undefined);
    const added = watch.add(['/a', '/b']);
    const removed = watch.remove(['/a']);
    expect(await added).toEqual(['/a', '/b']);
    await removed;
    watch.dispose();
    expect(await watch.add(['/c'])).toEqual([]);
    await new Promise((ok) => setTimeout(ok, 20));
    expect(log).toEqual([
      'start watch_start',
      'end watch_start',
      'start watch_add',
      'end watch_add',
      'start watch_remove',
      'end watch_remove',
      'start watch_stop',
      'end watch_stop',
    ]);
    expect(errors).toHaveBeenCalledWith('[vantorel] folder watch failed', expect.anything());
    errors.mockRestore();
  });

  it('acknowledges process output once per event-loop turn', async () => {
    const { host, calls, channels } = fakeHost((call) =>
      call.command === 'process_run' ? new Promise(() => undefined) : null,
    );
    void new DesktopBackend(host).runProcess('r1', { commandLine: 'true', capture: true }, () => {
      throw new Error('view failed');
    });
    const deliver = (m: unknown) => {
      try {
        channels[0]!(m);
      } catch {
        // the host reports a throwing handler; the message still counts
      }
    };
    deliver({ type: 'stdout', text: 'a' });
    deliver({ type: 'stderr', text: 'b' });
    deliver({ type: 'exit', code: 0, durationMs: 1 });
    await new Promise((ok) => setTimeout(ok, 5));
    expect(calls.filter((c) => c.command === 'process_ack').map((c) => c.args)).toEqual([{ id: 'r1', count: 2 }]);
  });

  it("keeps a run's channel open after the reply until its exit event", async () => {
    const closes: unknown[] = [];
    const { host, channels } = fakeHost(() => null);
    const open = host.channel;
    host.channel = (onMessage: (m: unknown) => void) => {
      const channel = open(onMessage);
      closes.push(channel.close);
      return channel;
    };
    const seen: unknown[] = [];
    await new DesktopBackend(host).runProcess('r2', { commandLine: 'true', capture: true }, (event) =>
      seen.push(event.type),
    );
    channels[0]!({ type: 'stdout', text: 'late' });
    expect(closes[0]).not.toHaveBeenCalled();
    channels[0]!({ type: 'exit', code: 0, durationMs: 1 });
    expect(closes[0]).toHaveBeenCalledTimes(1);
    expect(seen).toEqual(['stdout', 'exit']);
  });

  it('reports the native menu from the platform once bootstrap has answered', async () => {
    const { host } = fakeHost(() => ({
      platform: 'linux',
      version: '1.0.0',
      homeDir: '/root',
      pendingOpens: [],
      flags: { noSession: false, multiInstance: false },
      encodings: [],
      appDir: '/',
      exePath: '/x',
      buildCommit: '',
    }));
    const backend = new DesktopBackend(host);
    await backend.bootstrap();
    expect(backend.capabilities()).toEqual({ nativeMenu: false, nativeClipboard: true });
    const first = { items: [{ kind: 'separator' as const }] };
    const second = { items: [] };
    await Promise.all([backend.setAppMenu(first), backend.setAppMenu(second)]);
    expect(backend.realisedMenu).toEqual(second);
    expect(backend.menuBuilds).toBe(1);
  });
});

describe('DesktopBackend log analyzer', () => {
  const summary = (matched: number) => ({ matched, returned: matched, truncated: false, lines: 2 });
  // The engine's report of an empty source: a whole record, as the back end sends it.
  const report = analyzeText('', {});
  it('makes log- job ids of the start time, eight random characters and a counter', async () => {
    const random = vi.spyOn(Math, 'random').mockReturnValue(0.5);
    try {
      const { host, calls } = fakeHost((call) =>
        call.command === 'log_analyze_text' ? report : { rows: [], summary: summary(0) },
      );
      const backend = new DesktopBackend(host);
      await backend.logAnalyze({ text: 'a' }, {});
      await backend.logFilter({ text: 'a' }, {}, () => {});
      const ids = calls.map((c) => JSON.parse(decodeURIComponent(c.headers!['x-vl-meta']!)).id as string);
      expect(ids[0]).toMatch(/^log-[0-9a-z]+-iiiiiiii-1$/);
      expect(ids[1]).toBe(ids[0]!.replace(/1$/, '2'));
    } finally {
      random.mockRestore();
    }
  });

  it.each([
    [
      'logAnalyze',
      (b: DesktopBackend, signal: AbortSignal) => b.logAnalyze({ path: '/a.log' }, {}, { signal }),
      report as unknown,
    ],
    [
      'logFilter',
      (b: DesktopBackend, signal: AbortSignal) => b.logFilter({ path: '/a.log' }, {}, () => {}, { signal }),
      summary(0),
    ],
  ])('%s fails at once when aborted and sends log_cancel when aborted later', async (_name, run, answer) => {
    let finish!: (v: unknown) => void;
    const { host, calls } = fakeHost((call) =>
      call.command === 'log_cancel' ? Promise.reject(new Error('no such job')) : new Promise((ok) => (finish = ok)),
    );
    const backend = new DesktopBackend(host);
    await expect(run(backend, AbortSignal.abort())).rejects.toMatchObject({
      code: 'cancelled',
      message: 'log analysis cancelled',
    });
    expect(calls).toEqual([]);
    const controller = new AbortController();
    const running = run(backend, controller.signal);
    await Promise.resolve();
    controller.abort();
    const id = calls[0]!.args!.id;
    expect(id).toMatch(/^log-.*-1$/);
    expect(calls[1]).toEqual({ command: 'log_cancel', args: { id } });
    finish(answer);
    await expect(running).resolves.toEqual(answer);
  });

  it('hands text filter rows over in one batch, and none when there are none', async () => {
    const answers = [
      { rows: [{ line: 1 }, { line: 3 }], summary: summary(2) },
      { rows: [], summary: summary(0) },
    ];
    const { host, calls } = fakeHost(() => answers.shift());
    const backend = new DesktopBackend(host);
    const batches: unknown[][] = [];
    await expect(backend.logFilter({ text: 'ä\nb' }, { query: 'x' }, (rows) => batches.push(rows))).resolves.toEqual(
      summary(2),
    );
    await expect(backend.logFilter({ text: '' }, {}, (rows) => batches.push(rows))).resolves.toEqual(summary(0));
    expect(batches).toEqual([[{ line: 1 }, { line: 3 }]]);
    expect(calls[0]!.command).toBe('log_filter_text');
    expect(new TextDecoder().decode(calls[0]!.body)).toBe('ä\nb');
    expect(JSON.parse(decodeURIComponent(calls[0]!.headers!['x-vl-meta']!))).toMatchObject({ options: { query: 'x' } });
  });

  it("sends a file filter's rows events to onRows and its progress events to onProgress", async () => {
    let finish!: (v: unknown) => void;
    const { host, calls, channels } = fakeHost(() => new Promise((ok) => (finish = ok)));
    const backend = new DesktopBackend(host);
    const rows: unknown[][] = [];
    const progress: unknown[] = [];
    const running = backend.logFilter({ path: '/a.log' }, {}, (r) => rows.push(r), {
      onProgress: (p) => progress.push(p),
    });
    await Promise.resolve();
    expect(calls[0]).toMatchObject({ command: 'log_filter', args: { path: '/a.log', options: {} } });
    channels[0]!({ type: 'rows', rows: [{ line: 7 }] });
    channels[0]!({ type: 'progress', bytes: 5, total: 9, lines: 2, matched: 1 });
    finish(summary(1));
    await running;
    expect(rows).toEqual([[{ line: 7 }]]);
    expect(progress).toEqual([{ bytes: 5, total: 9, lines: 2 }]);
  });
});

describe('large-file progress channel', () => {
  it('keeps the channel of an open large file after the reply, and closes it with the handle', async () => {
    const closes: Array<ReturnType<typeof vi.fn>> = [];
    const progress = { lines: 1, bytes: 0, size: 9, done: false, generation: 0, seq: 0 };
    const stat = { size: 9, mtimeMs: 1, readonly: false };
    const info = { id: 7, path: '/w/huge.log', size: 9, encoding: 'UTF-8', bom: false, eol: 'lf', detectedBy: 'utf8' };
    const replies: Record<string, unknown> = {
      largefile_open: { ...info, binary: false, stat },
      largefile_read_lines: { start: 0, lines: [], progress },
    };
    const { host, calls } = fakeHost((call) => replies[call.command] ?? null);
    const channel = host.channel.bind(host);
    host.channel = (onMessage) => {
      const made = channel(onMessage);
      closes.push(made.close as ReturnType<typeof vi.fn>);
      return made;
    };
    const backend = new DesktopBackend(host);
    const messages: unknown[] = [];
    await backend.largeFileOpen('/w/huge.log', {}, (m) => messages.push(m));
    expect(closes[0]).not.toHaveBeenCalled();
    await backend.largeFileReadLines(7, 0, 128, 10_000);
    expect(calls.at(-1)!.args).toEqual({ id: 7, start: 0, count: 128, maxChars: 10_000, maxTotal: undefined });
    await backend.largeFileClose(7);
    expect(closes[0]).toHaveBeenCalledTimes(1);
    expect(calls.at(-1)).toEqual({ command: 'largefile_close', args: { id: 7 } });
  });
});

describe('DesktopBackend declared replies', () => {
  const index = { text: '{"plugins":[]}', signed: true, warning: null, trustedComment: 'timestamp:1' };
  const prepared = {
    token: 't1',
    id: 'acme.tool',
    version: '1.0.0',
    manifest: '{}',
    files: 2,
    size: 10,
    previousVersion: null,
    locales: { en: '{}' },
  };
  const outcome = { id: 'acme.tool', version: '1.0.0', previousVersion: null };
  const request = { url: 'https://r.test/index.json', publicKey: 'k', allowUnsigned: false };

  it.each([
    ['a field missing', { ...index, text: undefined }, 'reply.text: missing'],
    ['a field of another type', { ...index, signed: 'yes' }, 'reply.signed: not a boolean'],
    ['a null where a text is due', { ...index, text: null }, 'reply.text: not a string'],
    ['no record at all', 'index', 'reply: not a RegistryIndex record'],
  ])('refuses a registry reply with %s', async (_name, reply, problem) => {
    const { host } = fakeHost(() => reply);
    const error = await new DesktopBackend(host).pluginRegistryFetch(request).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BackendError);
    expect([(error as BackendError).code, (error as BackendError).message]).toEqual([
      'internal',
      `plugin_registry_fetch: the back end's ${problem}`,
    ]);
  });

  it('takes a file stat or null, and refuses a stat whose size is text', async () => {
    const stat = { size: 12, mtimeMs: 1.5, readonly: false };
    const replies: unknown[] = [stat, null, { ...stat, size: '12' }];
    const { host } = fakeHost(() => replies.shift());
    const backend = new DesktopBackend(host);
    await expect(backend.stat('/a')).resolves.toEqual(stat);
    await expect(backend.stat('/a')).resolves.toBeNull();
    await expect(backend.stat('/a')).rejects.toThrow("file_stat: the back end's reply.size: not an integer");
  });

  it('hands a well-formed reply over as it came', async () => {
    const { host } = fakeHost(() => index);
    await expect(new DesktopBackend(host).pluginRegistryFetch(request)).resolves.toEqual(index);
  });

  it('reviews the staged package without its token, then commits under the token', async () => {
    const { host, calls } = fakeHost(({ command }) =>
      command === 'plugin_install_prepare' ? prepared : command === 'plugin_install_commit' ? outcome : null,
    );
    const review = vi.fn(() => true);
    const reply = await new DesktopBackend(host).installPlugin({ path: '/p.vlp' }, { review });
    expect(reply).toEqual(outcome);
    const { token: _token, ...seen } = prepared;
    expect(review).toHaveBeenCalledWith(seen);
    expect(calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin_install_prepare', undefined],
      ['plugin_install_commit', { token: 't1' }],
    ]);
  });

  it('refuses a staged package without its token before any review', async () => {
    const { host, calls } = fakeHost(() => ({ ...prepared, token: undefined }));
    const review = vi.fn(() => true);
    const error = await new DesktopBackend(host)
      .installPlugin({ path: '/p.vlp' }, { review })
      .catch((e: unknown) => e as BackendError);
    expect((error as BackendError).message).toBe("plugin_install_prepare: the back end's reply.token: missing");
    expect(review).not.toHaveBeenCalled();
    expect(calls.map((c) => c.command)).toEqual(['plugin_install_prepare']);
  });

  it('passes on only the download progress that is the declared record', async () => {
    let progress: Array<(m: unknown) => void> = [];
    const { host, channels } = fakeHost(async ({ command }) => {
      if (command !== 'plugin_install_download') return outcome;
      progress = channels;
      channels[0]!({ received: 5, total: null });
      channels[0]!({ received: 'five', total: 10 });
      channels[0]!({ received: 10, total: 10 });
      return prepared;
    });
    const seen: unknown[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await new DesktopBackend(host).installPlugin(
      { url: 'https://r.test/p.vlp', sha256: 'a'.repeat(64) },
      { onProgress: (p) => seen.push(p) },
    );
    expect(progress).toHaveLength(1);
    expect(seen).toEqual([
      { received: 5, total: null },
      { received: 10, total: 10 },
    ]);
    expect(warn).toHaveBeenCalledWith('[vantorel] plugin_install_download: event.received: not an integer');
    warn.mockRestore();
  });
});
