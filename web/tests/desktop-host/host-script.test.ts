// The desktop host script that the shell injects into the page, run here in jsdom.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';

const source = readFileSync(resolve(__dirname, '../../../app/host/resources/host.js'), 'utf8');

interface HostUnderTest {
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

function loadHost(): { host: HostUnderTest; receive: (batch: unknown[]) => void } {
  // Each load runs in a fresh window object of its own.
  const win = Object.create(window) as Window & Record<string, unknown>;
  Object.defineProperty(win, 'top', { value: win });
  new Function('window', source)(win);
  return { host: win.__vlHost as HostUnderTest, receive: win.__vlHostReceive as (b: unknown[]) => void };
}

afterEach(() => vi.restoreAllMocks());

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
