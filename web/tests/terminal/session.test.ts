// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import type { JsonObject, TerminalBackend } from '../../src/backend/types';
import { TerminalSession, type SessionHost } from '../../src/features/terminal/session';

function fakeBackend() {
  let emit: (event: JsonObject) => void = () => undefined;
  let finishSpawn: () => void = () => undefined;
  const calls: string[] = [];
  const backend = {
    ptySpawn: vi.fn((_id: string, _request: JsonObject, onEvent: (e: JsonObject) => void) => {
      emit = onEvent;
      return new Promise<void>((resolve) => (finishSpawn = resolve));
    }),
    ptyAck: vi.fn((_id: string, count: number) => void calls.push(`ack ${count}`)),
    ptyWrite: vi.fn(async (_id: string, data: string) => void calls.push(`write ${data}`)),
  };
  return { backend, calls, emit: (e: JsonObject) => emit(e), finishSpawn: () => finishSpawn() };
}

function session(backend: ReturnType<typeof fakeBackend>['backend']) {
  const host: SessionHost = {
    terminal: backend as unknown as TerminalBackend,
    t: (key, values) => `${key}${values ? JSON.stringify(values) : ''}`,
    terminalOptions: () => ({}),
    openLink: () => undefined,
    keyHandler: () => () => true,
  };
  return new TerminalSession('term-x-1', 'Terminal 1', 'shell', '/home/u', null, host);
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('terminal session', () => {
  it('writes input typed while starting once started, in order and in one write', async () => {
    const fake = fakeBackend();
    const s = session(fake.backend);
    const started = s.start({ env: { TERM_PROGRAM_VERSION: '1' } });
    s.input('ec');
    s.input('ho 1\r');
    expect(fake.calls).toEqual([]);
    fake.finishSpawn();
    await started;
    await tick();
    expect(fake.calls).toEqual(['write echo 1\r']);
    expect(fake.backend.ptySpawn.mock.calls[0][1]).toEqual({
      cwd: '/home/u',
      cols: 80,
      rows: 24,
      env: { TERM_PROGRAM_VERSION: '1' },
    });
  });

  it('acknowledges at four events at once, the rest on the next turn, and before the exit', async () => {
    const fake = fakeBackend();
    const s = session(fake.backend);
    void s.start({ env: {} });
    for (let i = 0; i < 5; i++) fake.emit({ type: 'data', data: 'x' });
    expect(fake.calls).toEqual(['ack 4']);
    await tick();
    expect(fake.calls).toEqual(['ack 4', 'ack 1']);
    fake.emit({ type: 'data', data: 'y' });
    const exits: Array<number | null> = [];
    s.onDidExit((code) => exits.push(code));
    fake.emit({ type: 'exit', code: 3 });
    expect(fake.calls).toEqual(['ack 4', 'ack 1', 'ack 1']);
    expect([s.state, s.exitCode, exits]).toEqual(['exited', 3, [3]]);
    s.input('ignored');
    fake.emit({ type: 'exit', code: 4 });
    expect(exits).toEqual([3]);
  });

  it('is idle once output paused, or at the limit without output', async () => {
    const fake = fakeBackend();
    const s = session(fake.backend);
    void s.start({ env: {} });
    // Without output only the limit ends the wait.
    await s.whenIdle(50, 200);
    fake.emit({ type: 'data', data: 'prompt$ ' });
    let idle = false;
    void s.whenIdle(100, 60_000).then(() => (idle = true));
    const deadline = Date.now() + 10_000;
    while (!idle && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
    expect(idle).toBe(true);
  });
});
