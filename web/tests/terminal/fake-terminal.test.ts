import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { JsonObject } from '../../src/backend/types';
import { mapStore } from '../support/memory-store';

const PROMPT = '\x1b[1;32muser@fennimar-plus\x1b[0m:\x1b[1;34m~\x1b[0m$ ';

async function until(check: () => boolean, timeoutMs = 10_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

async function open(request: JsonObject = {}) {
  const backend = new MemoryBackend({ store: mapStore(), seed: { '/home/user/proj/a.txt': 'x' } });
  const events: JsonObject[] = [];
  await backend.ptySpawn('t1', { cols: 80, rows: 24, ...request }, (e) => events.push(e));
  const screen = () =>
    events
      .filter((e) => e.type === 'data')
      .map((e) => e.data)
      .join('');
  const exit = () => events.find((e) => e.type === 'exit') ?? null;
  return { backend, events, screen, exit };
}

describe('fake terminal', () => {
  it('shows a prompt, echoes typing with backspace and runs the line', async () => {
    const { backend, screen } = await open();
    await until(() => screen() === PROMPT);
    await backend.ptyWrite('t1', 'echo hix\x7f\r');
    await until(() => screen().endsWith(`hi\r\n${PROMPT}`));
    expect(screen()).toBe(`${PROMPT}echo hix\b \b\r\nhi\r\n${PROMPT}`);
    expect(backend.terminals[0].lines).toEqual(['echo hi']);
  });

  it('ends with the code of exit, and the id can be used again', async () => {
    const { backend, exit } = await open();
    await backend.ptyWrite('t1', 'exit 1\r');
    await until(() => exit() !== null);
    expect(exit()).toEqual({ type: 'exit', code: 1 });
    await expect(backend.ptyWrite('t1', 'x')).rejects.toThrow('no terminal t1');
    await backend.ptySpawn('t1', { cols: 1, rows: 1 }, () => undefined);
  });

  it('interrupts a running command with Ctrl+C and is ended by a kill', async () => {
    const { backend, screen, exit } = await open({ cwd: '/home/user/proj' });
    await until(() => screen().endsWith('$ '));
    await backend.ptyWrite('t1', 'sleep 100\r');
    await backend.ptyWrite('t1', '\x03');
    await until(() => screen().endsWith(`^C\r\n\x1b[1;32muser@fennimar-plus\x1b[0m:\x1b[1;34m~/proj\x1b[0m$ `));
    await expect(backend.ptySpawn('t1', { cols: 80, rows: 24 }, () => undefined)).rejects.toThrow(
      'terminal t1 is still running',
    );
    await backend.ptyKill('t1');
    expect(exit()).toEqual({ type: 'exit', code: null, signal: 'Hangup' });
  });

  it('runs a command line and reports its status; an unknown shell is refused', async () => {
    const { exit, screen } = await open({ command: 'echoerr bad; nosuch' });
    await until(() => exit() !== null);
    expect(screen()).toBe('bad\r\nfake-shell: nosuch: command not found\r\n');
    expect(exit()).toEqual({ type: 'exit', code: 127 });
    const backend = new MemoryBackend({ store: mapStore() });
    await expect(backend.ptySpawn('t2', { cols: 80, rows: 24, shell: '/bin/tcsh' }, () => undefined)).rejects.toThrow(
      'the shell was not found: /bin/tcsh',
    );
    expect(backend.terminals).toEqual([]);
  });

  it('finds and runs the configured programs only', async () => {
    const { backend, exit } = await open({ command: 'claude --help' });
    await until(() => exit() !== null);
    expect(exit()).toEqual({ type: 'exit', code: 127 });
    backend.configureTerminal({ programs: ['claude'] });
    expect(await backend.findProgram('claude')).toEqual({ path: '/usr/local/bin/claude', loginPathSearched: true });
    expect(await backend.findProgram('codex')).toEqual({ path: null, loginPathSearched: true });
    const events: JsonObject[] = [];
    await backend.ptySpawn(
      't3',
      { cols: 80, rows: 24, command: 'claude --help' },
      (e) => void (e.type === 'exit' && events.push(e)),
    );
    await until(() => events.length === 1);
    expect(events[0]).toEqual({ type: 'exit', code: 0 });
  });
});
