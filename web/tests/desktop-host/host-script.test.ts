// @vitest-environment jsdom
// The desktop host script that the shell injects into the page, run here in jsdom.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';

const source = readFileSync(resolve(__dirname, '../../../app/host/resources/host.js'), 'utf8');

interface HostUnderTest {
  listen(event: string, callback: (payload: unknown) => void): () => void;
  invoke(command: string, args?: unknown): Promise<unknown>;
}

/** The web extension's object, recording what the script asks of it. */
function fakeExtension(reply: { status: number; type: string; body: unknown }) {
  return {
    sent: [] as unknown[],
    calls: [] as { name: string; args: string }[],
    send(value: unknown) {
      this.sent.push(value);
      return 'id' + this.sent.length;
    },
    take: () => null,
    onArrive: () => undefined,
    call(name: string, args: string, _token: string, callback: (s: number, t: string, b: unknown) => void) {
      this.calls.push({ name, args });
      callback(reply.status, reply.type, reply.body);
    },
  };
}

function loadHost(extension?: object): { host: HostUnderTest; receive: (batch: unknown[]) => void } {
  // Each load runs in a fresh window object of its own.
  const win = Object.create(window) as Window & Record<string, unknown>;
  Object.defineProperty(win, 'top', { value: win });
  if (extension) win.__vlHostExtension = extension;
  new Function('window', source)(win);
  return { host: win.__vlHost as HostUnderTest, receive: win.__vlHostReceive as (b: unknown[]) => void };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('quit requests while the page starts', () => {
  it('reach the first quit listener once, even when they came before it', async () => {
    const { host, receive } = loadHost();
    receive([[1, 'vl://quit-requested', null]]);
    const first = vi.fn();
    host.listen('vl://quit-requested', first);
    await Promise.resolve();
    expect(first).toHaveBeenCalledTimes(1);
    const second = vi.fn();
    host.listen('vl://quit-requested', second);
    await Promise.resolve();
    expect(second).not.toHaveBeenCalled();
    expect(first).toHaveBeenCalledTimes(1);
  });

  it('are delivered at once when someone listens, and other events are not kept', async () => {
    const { host, receive } = loadHost();
    receive([[1, 'vl://open', [{ path: '/a' }]]]);
    const opens = vi.fn();
    host.listen('vl://open', opens);
    const quits = vi.fn();
    host.listen('vl://quit-requested', quits);
    receive([[1, 'vl://quit-requested', null]]);
    await Promise.resolve();
    expect(opens).not.toHaveBeenCalled();
    expect(quits).toHaveBeenCalledTimes(1);
  });
});

describe('command arguments and replies', () => {
  const big = 'aé"\\\n'.repeat(300_000); // over 1 MiB of UTF-16 units

  it('send one large string argument as the body and the others in x-vl-meta', async () => {
    const ext = fakeExtension({ status: 200, type: 'application/json', body: 'null' });
    const fetchMock = vi.fn(async () => new Response('null', { headers: { 'content-type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);
    const { host } = loadHost(ext);
    expect(await host.invoke('config_write', { name: 'a.json', data: big })).toBeNull();
    expect(ext.sent).toEqual([big]);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('vl-ipc://localhost/config_write');
    expect(init.body).toBeUndefined();
    expect(init.headers).toMatchObject({
      'x-vl-text-arg': 'data',
      'x-vl-meta': encodeURIComponent('{"name":"a.json"}'),
      'x-vl-bulk-body': 'id1',
    });
  });

  it('keep the JSON path for small arguments and for strings with lone surrogates', async () => {
    const ext = fakeExtension({ status: 200, type: 'application/json', body: '{"ok":1}' });
    const fetchMock = vi.fn(async () => new Response('null', { headers: { 'content-type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);
    const { host } = loadHost(ext);
    expect(await host.invoke('config_write', { name: 'a.json', data: 'small' })).toEqual({ ok: 1 });
    expect(ext.calls).toEqual([{ name: 'config_write', args: '{"name":"a.json","data":"small"}' }]);
    const broken = big + '\ud800';
    await host.invoke('config_write', { name: 'a.json', data: broken });
    const [, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.headers).not.toHaveProperty('x-vl-text-arg');
    expect(ext.sent).toEqual([JSON.stringify({ name: 'a.json', data: broken })]);
  });

  it('take a string reply as the string itself on both paths', async () => {
    const text = '{"looks": "like json"}';
    const ext = fakeExtension({ status: 200, type: 'application/x-vl-string', body: text });
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(text, { headers: { 'content-type': 'application/x-vl-string' } })),
    );
    const { host } = loadHost(ext);
    expect(await host.invoke('config_read', { name: 'a.json' })).toBe(text);
    expect(await host.invoke('config_read', { name: 'a.json', pad: big })).toBe(text);
  });
});
