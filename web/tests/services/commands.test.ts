import { describe, expect, it, vi } from 'vitest';
import { CommandRegistry, type ExecutionRecord } from '../../src/services/commands/commands';
import { ContextKeyService } from '../../src/services/context/context-keys';

function setup() {
  const context = new ContextKeyService();
  const commands = new CommandRegistry(context.lookup);
  const executed: ExecutionRecord[] = [];
  commands.onDidExecute((r) => executed.push(r));
  return { context, commands, executed };
}

describe('context keys', () => {
  it('fires only on a change of identity and calls computed keys', () => {
    const context = new ContextKeyService();
    const fired: string[] = [];
    context.onDidChange((k) => fired.push(k));
    context.set('a', 1);
    context.set('a', 1);
    context.set('a', 2);
    let n = 0;
    context.set('computed', () => ++n);
    expect(context.get('computed')).toBe(1);
    expect(context.lookup('computed')).toBe(2);
    expect(fired).toEqual(['a', 'a', 'computed']);
  });
});

describe('command registry', () => {
  it('refuses a duplicate id and removes only its own record', () => {
    const { commands } = setup();
    const first = commands.register({ id: 'file.open', title: 'Open', run: () => {} });
    expect(() => commands.register({ id: 'file.open', title: 'Open', run: () => {} })).toThrow(
      'Command already registered: file.open',
    );
    first.dispose();
    const second = commands.register({ id: 'file.open', title: 'Open 2', run: () => {} });
    first.dispose();
    expect(commands.get('file.open')?.title).toBe('Open 2');
    second.dispose();
    expect(commands.has('file.open')).toBe(false);
  });

  it('runs only enabled commands and reports unknown ones', async () => {
    const { commands, context } = setup();
    const run = vi.fn(() => 42);
    commands.register({ id: 'a', title: 'A', when: 'ready', run });
    expect(await commands.execute('a')).toBeUndefined();
    expect(run).not.toHaveBeenCalled();
    context.set('ready', true);
    expect(await commands.execute('a', { x: 1 })).toBe(42);
    expect(run).toHaveBeenCalledWith({ x: 1 }, 'api');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await commands.execute('nope')).toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[vantorel] unknown command nope');
    expect(commands.executeSync('nope')).toBe(false);
    warn.mockRestore();
  });

  it('records callers of nested synchronous runs and skips unrecordable commands', async () => {
    const { commands, executed } = setup();
    commands.register({ id: 'inner', title: 'I', run: () => {} });
    commands.register({ id: 'quiet', title: 'Q', recordable: false, run: () => {} });
    commands.register({
      id: 'outer',
      title: 'O',
      run: async () => {
        void commands.execute('inner');
        void commands.execute('quiet');
        await Promise.resolve();
        await commands.execute('inner');
      },
    });
    await commands.execute('outer', undefined, 'menu');
    expect(executed).toEqual([
      { id: 'inner', args: undefined, source: 'api', callers: ['outer'] },
      { id: 'inner', args: undefined, source: 'api' },
      { id: 'outer', args: undefined, source: 'menu' },
    ]);
  });

  it('executeSync fires the execution before an asynchronous run finishes', async () => {
    const { commands, executed } = setup();
    let finish!: () => void;
    commands.register({ id: 'slow', title: 'S', run: () => new Promise<void>((ok) => (finish = ok)) });
    commands.register({ id: 'declines', title: 'D', run: () => false });
    expect(commands.executeSync('slow')).toBe(true);
    expect(executed.map((e) => [e.id, e.source])).toEqual([['slow', 'key']]);
    finish();
    expect(commands.executeSync('declines')).toBe(false);
  });

  it('a rejected execute rejects its caller and fires nothing; executeSync logs it', async () => {
    const { commands, executed } = setup();
    commands.register({ id: 'bad', title: 'B', run: () => Promise.reject(new Error('boom')) });
    await expect(commands.execute('bad')).rejects.toThrow('boom');
    expect(executed).toEqual([]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    commands.executeSync('bad');
    await new Promise((ok) => setTimeout(ok, 0));
    expect(error).toHaveBeenCalledWith('[vantorel] command bad failed', expect.any(Error));
    error.mockRestore();
  });

  it('answers checked state only from commands that have one', () => {
    const { commands } = setup();
    commands.register({ id: 'c', title: 'C', run: () => {}, checked: (args: { on: boolean }) => args.on });
    commands.register({ id: 'd', title: 'D', run: () => {} });
    expect(commands.isChecked('c', { on: true })).toBe(true);
    expect(commands.isChecked('c', { on: false })).toBe(false);
    expect(commands.isChecked('d')).toBe(false);
  });
});
