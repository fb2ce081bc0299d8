import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerRun } from '../../src/features/run/register';
import { formatSize, newRunId } from '../../src/features/run/service';
import { scriptDialogs } from '../support/dialogs';
import { mapStore } from '../support/memory-store';

afterEach(() => vi.restoreAllMocks());

/** Waits for a condition with a generous deadline: the machine may be busy. */
async function until(check: () => boolean, timeoutMs = 10_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

async function cold(files: Record<string, string> = { '/home/user/proj/a.txt': 'x' }) {
  const backend = new MemoryBackend({ store: mapStore(), seed: files });
  const app = new App(backend, await backend.bootstrap());
  const dialogs = scriptDialogs(app.dialogs);
  const feature = registerRun(app);
  const errors = () =>
    app.notifications.items
      .get()
      .filter((n) => n.kind === 'error')
      .map((n) => n.message);
  return { app, backend, dialogs, errors, ...feature };
}

/** A registration whose runner has loaded, as after the first run. */
async function setup(files?: Record<string, string>) {
  const registered = await cold(files);
  return { ...registered, service: (await registered.runtime()).service };
}

describe('captured runs through the fake shell', () => {
  it('streams output, ends with the exit line and updates the status', async () => {
    const { app, service, backend } = await setup();
    expect(await service.start('echo hello; echoerr oops; nosuch', '/home/user/proj')).toBe(true);
    expect(app.panels.isOpen('run.output')).toBe(true);
    await until(() => service.status.get().state === 'finished');
    expect(service.output.text).toMatch(
      /^> echo hello; echoerr oops; nosuch {2}\(\/home\/user\/proj\)\nhello\noops\nfake-shell: nosuch: command not found\nProcess finished with exit code 127 \(\d+\.\d s\)\n$/,
    );
    expect(service.status.get()).toMatchObject({ state: 'finished', exitCode: 127, cwd: '/home/user/proj' });
    expect(service.output.styles.map((s) => s.cls)).toEqual([
      'vl-run-info vl-run-header',
      'vl-run-stderr',
      'vl-run-stderr',
      'vl-run-info vl-run-failure',
    ]);
    expect(backend.processes[0].request).toEqual({
      commandLine: 'echo hello; echoerr oops; nosuch',
      cwd: '/home/user/proj',
      capture: true,
    });
    expect(service.running).toBe(false);
    expect(service.last).toEqual({ command: 'echo hello; echoerr oops; nosuch', cwd: '/home/user/proj' });
  });

  it('runs in the home folder when the folder is gone, and re-runs there', async () => {
    const { service, backend } = await setup();
    await service.start('pwd', '/home/user/gone');
    await until(() => service.status.get().state === 'finished');
    expect(service.output.text).toContain(
      'The folder “/home/user/gone” does not exist; running in the home folder.\n/home/user\n',
    );
    expect(service.last?.cwd).toBe('/home/user');
    await service.rerun();
    await until(() => backend.processes.length === 2 && service.status.get().state === 'finished');
    expect(backend.processes[1].request.cwd).toBe('/home/user');
  });

  it('stops a run, and asks before replacing a running one', async () => {
    const { service, dialogs, backend } = await setup();
    await service.start('sleep 60', '/home/user');
    await until(() => service.status.get().state === 'running');
    const second = service.start('echo next', '/home/user');
    await until(() => dialogs.asked.length === 1);
    expect(dialogs.asked[0]).toMatchObject({
      title: 'A Command Is Running',
      message: '“sleep 60” is still running. Stop it and run the new command?',
    });
    dialogs.answer('stop');
    expect(await second).toBe(true);
    await until(() => service.status.get().state === 'finished');
    expect(backend.processes[0].exit).toMatchObject({ code: null, signal: 15 });
    expect(service.output.text).toMatch(/^> echo next {2}\(\/home\/user\)\nnext\n/);
  });

  it('keeps the old run when the question is cancelled, and reports stops as terminated', async () => {
    const { service, dialogs } = await setup();
    await service.start('sleep 60', '/home/user');
    const second = service.start('echo next', '/home/user');
    await until(() => dialogs.asked.length === 1);
    dialogs.answer('cancel');
    expect(await second).toBe(false);
    expect(service.running).toBe(true);
    service.stop();
    await until(() => service.status.get().state === 'terminated');
    expect(service.output.text.endsWith('Process terminated\n')).toBe(true);
  });

  it('reports a start failure in the output and the status', async () => {
    const { app, service } = await setup();
    app.settings.set('run.shell', 'tcsh');
    expect(await service.start('echo x', '/home/user')).toBe(false);
    expect(service.output.text).toContain(
      'Could not start the process: could not start tcsh: No such file or directory\n',
    );
    expect(service.status.get().state).toBe('failed');
    expect(service.running).toBe(false);
  });
});

describe('detached runs', () => {
  it('reports a program that was not found, and nothing for a success', async () => {
    const { service, errors } = await setup();
    await service.launch('true', '/home/user');
    await service.launch('firefox x.html', '/home/user');
    await service.launch('nonexistentprog', '/home/user');
    await until(() => errors().length > 0);
    expect(errors()).toEqual(['The command failed: the program was not found (exit code 127). Is it installed?']);
  });

  it('does not change the status or the last command', async () => {
    const { service } = await setup();
    await service.launch('echo quiet', '/home/user');
    expect(service.status.get().state).toBe('idle');
    expect(service.hasLast).toBe(false);
  });
});

describe('the run commands', () => {
  it('runs a command line with the active document in its variables, captured or not', async () => {
    const { app, service, backend } = await setup({ "/home/user/my dir/it's.txt": 'hello world' });
    await app.docs.open("/home/user/my dir/it's.txt");
    await app.commands.execute('run.execute', { command: 'echo $(FULL_CURRENT_PATH) $(CURRENT_WORD)' }, 'api');
    await until(() => service.status.get().state === 'finished');
    expect(backend.processes[0].request).toMatchObject({
      commandLine: "echo '/home/user/my dir/it'\\''s.txt' hello",
      cwd: '/home/user/my dir',
    });
    expect(service.output.text).toContain("\n/home/user/my dir/it's.txt hello\n");
    expect(await app.commands.execute('run.execute', { command: '   ' }, 'api')).toBe(false);
  });

  it('refuses to run a variable it cannot quote safely, naming it', async () => {
    const { app, backend, errors } = await setup({ '/home/user/$(touch marker).txt': 'x' });
    await app.docs.open('/home/user/$(touch marker).txt');
    expect(await app.commands.execute('run.execute', { command: 'echo `echo \\`echo $(FILE_NAME)\\``' }, 'api')).toBe(
      false,
    );
    expect(backend.processes).toEqual([]);
    expect(errors()).toEqual([expect.stringContaining('$(FILE_NAME)')]);
  });

  it('shows an error for an unknown saved command and binds shortcuts of saved ones', async () => {
    const { app, store, errors } = await setup();
    await app.start();
    expect(store.list().length).toBe(7);
    expect(
      app.keybindings
        .all()
        .filter((b) => b.command === 'run.command')
        .map((b) => b.raw),
    ).toContain('Mod-Alt-Shift-x');
    await app.commands.execute('run.command', { name: 'missing' }, 'api');
    expect(errors()).toEqual(['There is no saved command named “missing”.']);
  });
});

describe('the runner loading on first use', () => {
  it('is idle before, and the first run loads it and runs', async () => {
    const { app, runtime, backend } = await cold();
    await app.commands.execute('run.stop', undefined, 'api');
    await app.commands.execute('run.clearOutput', undefined, 'api');
    expect(runtime.loaded).toBeUndefined();
    expect([app.context.get('runProcessRunning'), app.context.get('runHasLast')]).toEqual([false, false]);
    expect(app.commands.isChecked('run.toggleAutoScroll')).toBe(true);
    await app.commands.execute('run.execute', { command: 'echo first' }, 'api');
    const service = runtime.loaded!.service;
    await until(() => service.status.get().state === 'finished');
    expect(backend.processes.map((p) => p.request.commandLine)).toEqual(['echo first']);
    expect(service.output.text).toContain('\nfirst\n');
    expect(app.context.get('runHasLast')).toBe(true);
  });
});

describe('helpers', () => {
  it('makes run ids from a secure random source', () => {
    expect(newRunId()).toMatch(/^run-[0-9a-z]+-[0-9a-f]{16}$/);
    expect(newRunId()).not.toBe(newRunId());
  });

  it.each([
    [0, '0 B'],
    [1023, '1,023 B'],
    [1024, '1.0 KB'],
    [4_194_304, '4.0 MB'],
    [1536 * 1024 ** 3, '1.5 TB'],
    [5 * 1024 ** 5, '5,120.0 TB'],
  ])('formats %d bytes as %s', (bytes, text) => {
    expect(formatSize(bytes, 'en')).toBe(text);
  });
});
