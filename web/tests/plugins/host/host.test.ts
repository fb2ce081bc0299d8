// The plugin host on the in-memory backend with stand-in workers: loading and its problems, the
// disabled list, activation, commands, refusals, error limits, switching off and on, and the
// queue that keeps reloads, installs and removals apart.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { App } from '../../../src/services/app';
import { registerPlugins } from '../../../src/features/plugins/register';
import type { PluginRecord, PluginSource } from '../../../src/features/plugins/host/record';
import { registerMacros } from '../../../src/features/macros/register';
import { RpcError } from '../../../src/features/plugins/worker/rpc-error';
import type { NotificationInput } from '../../../src/services/ui/notifications';
import type { MenuResolveContext } from '../../../src/services/ui/menus';
import { PREFERENCES } from '../../../src/services/preferences/model';
import { mapStore } from '../../support/memory-store';
import { FakeWorkers } from '../support/fake-workers';
import { manifestText, memorySource } from '../support/plugin-files';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

type Files = Record<string, string>;

async function setup(
  installed: Record<string, Files> = {},
  options: { state?: string; builtin?: PluginSource[] } = {},
) {
  const backend = new MemoryBackend({ store: mapStore() });
  for (const [folder, files] of Object.entries(installed)) {
    for (const [path, text] of Object.entries(files)) await backend.configWrite(`plugins/${folder}/${path}`, text);
  }
  if (options.state !== undefined) await backend.configWrite('plugins.json', options.state);
  const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
  const workers = new FakeWorkers();
  const requests = vi.fn(async () => undefined);
  const host = await registerPlugins(app, { builtinSources: options.builtin ?? [], workers, requests }).host();
  const shown: NotificationInput[] = [];
  vi.spyOn(app.notifications, 'show').mockImplementation((input) => {
    shown.push(input);
    return shown.length;
  });
  const context: MenuResolveContext = {
    when: () => true,
    label: (key) => app.i18n.label(key),
    commandTitle: (id) => app.commands.get(id)?.title,
    isEnabled: () => true,
    isChecked: () => false,
    keyLabel: () => undefined,
  };
  const pluginsMenu = () =>
    app.menus.resolve('plugins', context).flatMap((entry) => (entry.type === 'submenu' ? [entry.id] : []));
  const messages = () => shown.map((n) => [n.kind, n.message, n.detail]);
  return { app, backend, host, workers, requests, shown, messages, pluginsMenu };
}

const plugin = (id: string, extra: Record<string, unknown> = {}, files: Files = {}): Files => ({
  'plugin.json': manifestText(id, extra),
  ...files,
});

/** A plugin with code: one command that runs it, started on that command. */
const withCode = (id: string, extra: Record<string, unknown> = {}) =>
  plugin(
    id,
    {
      main: 'main.js',
      contributes: { commands: [{ id: `${id}.run`, title: 'Run it' }] },
      ...extra,
    },
    { 'main.js': 'module.exports.activate = () => {};' },
  );

const problemsOf = (record: { problems: Array<{ key: string; vars: Record<string, string> }> } | undefined) =>
  record?.problems.map(({ key, vars }) => ({ key, vars }));

describe('loading plugins', () => {
  it('gives a folder named unlike its plugin the folder problem', async () => {
    const { host } = await setup({ 'acme.other': plugin('acme.right') });
    await host.load();
    const record = host.get('acme.right')!;
    expect(record.status).toBe('error');
    expect(problemsOf(record)).toEqual([
      { key: 'plugins:problem.folder', vars: { folder: 'acme.other', id: 'acme.right' } },
    ]);
  });

  it('keeps the id with the first of two plugins and lists the second apart', async () => {
    const builtin = memorySource('shipped', plugin('acme.same'), true);
    const { host } = await setup({ 'acme.same': plugin('acme.same') }, { builtin: [builtin] });
    await host.load();
    expect(host.get('acme.same')!.builtin).toBe(true);
    expect(host.get('acme.same')!.status).toBe('inactive');
    const second = host.get('acme.same@acme.same')!;
    expect(second.status).toBe('error');
    expect(problemsOf(second)).toEqual([{ key: 'plugins:problem.duplicate', vars: { id: 'acme.same' } }]);
    expect(host.list().map((r) => r.id)).toEqual(['acme.same', 'acme.same@acme.same']);
  });

  it.each([
    ['listed exactly', 'main.js', ['main.js'], true],
    ['listed in another case', 'main.js', ['Main.JS'], true],
    ['below a hidden folder', '.build/main.js', [], true],
    ['not listed', 'dist/main.js', ['main.js'], false],
  ])('a main file %s', async (_what, main, listed, found) => {
    const files: Files = { 'plugin.json': manifestText('acme.main', { main }) };
    for (const path of listed) files[path] = '';
    const { host } = await setup({}, { builtin: [memorySource('acme.main', files)] });
    await host.load();
    expect(problemsOf(host.get('acme.main'))).toEqual(
      found ? [] : [{ key: 'plugins:problem.missingFile', vars: { file: main } }],
    );
  });

  it('accepts the main file when the listing fails', async () => {
    const source = memorySource('acme.main', { 'plugin.json': manifestText('acme.main', { main: 'main.js' }) });
    source.files = () => Promise.reject(new Error('cannot list'));
    const { host } = await setup({}, { builtin: [source] });
    await host.load();
    expect(host.get('acme.main')!.status).toBe('inactive');
  });

  it('lists every manifest error and a missing manifest without stopping the others', async () => {
    const { host, pluginsMenu } = await setup({
      'acme.bad': { 'plugin.json': '{"id": "acme.bad", "extra": 1}' },
      'acme.none': { 'readme.md': 'no manifest' },
      'acme.good': plugin('acme.good', {
        contributes: { commands: [{ id: 'acme.good.hi', title: 'Hi', action: { type: 'insertText', text: 'x' } }] },
      }),
    });
    await host.load();
    expect(host.get('acme.bad')!.status).toBe('error');
    expect(problemsOf(host.get('acme.bad'))).toContainEqual({
      key: 'plugins:problem.manifest',
      vars: { detail: 'extra: is not an allowed property' },
    });
    expect(problemsOf(host.get('acme.none'))).toEqual([
      { key: 'plugins:problem.noManifest', vars: { detail: 'No such file or directory' } },
    ]);
    expect(pluginsMenu()).toEqual(['plugins/acme.good']);
  });

  it.each([
    ['unparsable', '{"version": 1, "disabled": ['],
    ['not an object', '"acme.off"'],
    ['not strings', '{"version": 1, "disabled": [1, null]}'],
  ])('reads a %s plugins.json as nothing disabled', async (_what, state) => {
    const { host } = await setup({ 'acme.off': plugin('acme.off') }, { state });
    await host.load();
    expect(host.get('acme.off')!.enabled).toBe(true);
    expect(host.get('acme.off')!.status).toBe('inactive');
  });
});

describe('switching plugins off and on', () => {
  const full = plugin(
    'acme.full',
    {
      contributes: {
        commands: [{ id: 'acme.full.hi', title: '%cmd.hi%', action: { type: 'showMessage', message: 'hi' } }],
        settings: [{ key: 'acme.full.size', type: 'integer', default: 3, title: 'Size' }],
        panels: [{ id: 'side', title: 'Side', region: 'left', html: 'side.html' }],
        locales: { en: 'en.json' },
      },
    },
    { 'en.json': '{"cmd": {"hi": "Say hi"}}', 'side.html': '<p>side</p>' },
  );

  it('removes the commands, menus, panels, setting defaults and texts at once and brings them back', async () => {
    const { app, backend, host, pluginsMenu } = await setup({ 'acme.full': full, 'acme.zed': plugin('acme.zed') });
    await host.load();
    const present = () => ({
      command: app.commands.has('acme.full.hi'),
      menu: pluginsMenu().includes('plugins/acme.full'),
      panel: app.panels.get('plugin.acme.full.side') !== undefined,
      setting: app.settings.getDefault('acme.full.size'),
      page: app
        .service(PREFERENCES)!
        .pages()
        .some((page) => page.id === 'plugin:acme.full'),
      text: app.i18n.label('plugin-acme_full:cmd.hi'),
    });
    const on = { command: true, menu: true, panel: true, setting: 3, page: true, text: 'Say hi' };
    expect(present()).toEqual(on);

    await host.setEnabled('acme.zed', false);
    await host.setEnabled('acme.full', false);
    expect(present()).toEqual({
      command: false,
      menu: false,
      panel: false,
      setting: undefined,
      page: false,
      text: 'plugin-acme_full:cmd.hi',
    });
    expect(host.get('acme.full')!.status).toBe('disabled');
    expect(await backend.configRead('plugins.json')).toBe(
      '{\n  "version": 1,\n  "disabled": [\n    "acme.full",\n    "acme.zed"\n  ]\n}\n',
    );

    await host.setEnabled('acme.full', true);
    expect(present()).toEqual(on);
    expect(host.get('acme.full')!.status).toBe('inactive');
    expect(JSON.parse((await backend.configRead('plugins.json'))!).disabled).toEqual(['acme.zed']);
  });

  it('starts a disabled plugin disabled, with nothing registered', async () => {
    const { app, host } = await setup({ 'acme.full': full }, { state: '{"version":1,"disabled":["acme.full"]}' });
    await host.load();
    expect(host.get('acme.full')!.status).toBe('disabled');
    expect(app.commands.has('acme.full.hi')).toBe(false);
  });
});

describe('activation', () => {
  it('starts a plugin with code on its command and runs the command in its worker', async () => {
    const { app, host, workers } = await setup({ 'acme.code': withCode('acme.code') });
    await host.load();
    workers.prepare = (worker) => {
      worker.answer = async (method, params) => (method === 'command.run' ? { ran: params } : undefined);
    };
    expect(workers.created).toEqual([]);
    const result = await app.commands.execute('acme.code.run', { n: 1 });
    expect(result).toEqual({ ran: { id: 'acme.code.run', args: { n: 1 } } });
    const worker = workers.last();
    expect(worker.options.data).toMatchObject({
      apiVersion: 1,
      plugin: { id: 'acme.code', name: 'Plugin acme.code', version: '1.0.0' },
      commands: ['acme.code.run'],
    });
    expect(worker.calls.map((c) => c.method)).toEqual(['activate', 'command.run']);
    expect(host.get('acme.code')!.status).toBe('active');
  });

  it('starts the plugins that wait for the start-up or the active language once the app started', async () => {
    const { app, host, workers } = await setup({
      'acme.early': withCode('acme.early', { activationEvents: ['onStartup'] }),
      'acme.later': withCode('acme.later', { activationEvents: ['onLanguage:python'] }),
    });
    await app.start();
    await vi.waitFor(() => expect(host.get('acme.early')!.status).toBe('active'));
    expect(host.get('acme.later')!.status).toBe('inactive');
    expect(workers.created.map((w) => w.options.data.plugin.id)).toEqual(['acme.early']);
  });

  it('gives up an activation that a deactivation overtook', async () => {
    const { backend, host, workers } = await setup({ 'acme.code': withCode('acme.code') });
    await host.load();
    let release!: () => void;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    const read = backend.pluginReadFile.bind(backend);
    vi.spyOn(backend, 'pluginReadFile').mockImplementation(async (id, path) => {
      if (path === 'main.js') await held;
      return read(id, path);
    });
    const record = host.get('acme.code')!;
    const activation = host.activate(record);
    expect(record.status).toBe('activating');
    await host.deactivate(record);
    release();
    await expect(activation).rejects.toMatchObject({ code: 'cancelled' });
    expect(workers.created).toEqual([]);
    expect(record.status).toBe('inactive');
    expect(record.worker).toBeNull();
  });

  it('shows why a plugin could not start and marks it failed', async () => {
    const { host, workers, messages } = await setup({ 'acme.code': withCode('acme.code') });
    await host.load();
    workers.prepare = (worker) => {
      worker.answer = async () => {
        throw new RpcError('boom in activate');
      };
    };
    const record = host.get('acme.code')!;
    expect(await host.tryActivate(record)).toBe(false);
    expect(record.status).toBe('failed');
    expect(record.failure).toBe('boom in activate');
    expect(workers.last().state).toBe('stopped');
    expect(messages()).toEqual([['error', 'Plugin acme.code could not be started', 'boom in activate']]);
  });
});

describe('panels', () => {
  const panelled = (extra: Record<string, unknown> = {}) =>
    plugin(
      'acme.view',
      {
        main: 'main.js',
        activationEvents: ['onView:side'],
        contributes: { panels: [{ id: 'side', title: 'Side', region: 'left', html: 'side.html' }] },
        ...extra,
      },
      { 'main.js': '', 'side.html': '<p>side</p>' },
    );

  it('keeps the last 100 updates until the frame is ready, then delivers them oldest first', async () => {
    const { host } = await setup({ 'acme.view': panelled() });
    await host.load();
    const record = host.get('acme.view')!;
    for (let n = 1; n <= 101; n++) host.postToPanel(record, 'side', { selector: `#n${n}` });
    const delivered: unknown[] = [];
    const ready = host.panelReady(record, 'side', (message) => delivered.push(message));
    expect(delivered).toEqual(Array.from({ length: 100 }, (_, i) => ({ selector: `#n${i + 2}` })));
    host.postToPanel(record, 'side', [{ selector: '#now' }]);
    expect(delivered.at(-1)).toEqual([{ selector: '#now' }]);
    ready.dispose();
    host.postToPanel(record, 'side', { selector: '#later' });
    expect(delivered).toHaveLength(101);
    host.panelReady(record, 'side', (message) => delivered.push(message));
    expect(delivered.at(-1)).toEqual({ selector: '#later' });
  });

  it('refuses a panel the plugin does not have', async () => {
    const { host } = await setup({ 'acme.view': panelled() });
    await host.load();
    let error: RpcError | undefined;
    try {
      host.postToPanel(host.get('acme.view')!, 'other', { selector: '#x' });
    } catch (caught) {
      error = caught as RpcError;
    }
    expect(error?.message).toBe('"other" is not one of the plugin\'s panels');
    expect(error?.i18n).toEqual({ key: 'plugins:hostError.unknownPanel', vars: { panel: 'other' } });
  });

  it('starts the plugin when its panel shows and passes what the user did to its worker', async () => {
    const { host, workers } = await setup({ 'acme.view': panelled() });
    await host.load();
    const record = host.get('acme.view')!;
    host.panelShown(record, 'other');
    expect(workers.created).toHaveLength(0);
    host.panelShown(record, 'side');
    await vi.waitFor(() => expect(record.status).toBe('active'));
    const click = { type: 'go', event: 'click' as const, id: 'b', data: {} };
    await host.messageFromPanel(record, 'side', click);
    expect(workers.last().events).toEqual([{ name: 'panels.message', data: { panelId: 'side', message: click } }]);
  });

  it('starts a plugin for a panel event, but not one that stopped answering or is switched off', async () => {
    const { host, workers } = await setup({ 'acme.view': panelled({ activationEvents: [] }) });
    await host.load();
    const record = host.get('acme.view')!;
    host.panelShown(record, 'side');
    expect(workers.created).toHaveLength(0);
    const ready = { type: 'ready', event: 'ready' as const, id: '', data: {} };
    await host.messageFromPanel(record, 'side', ready);
    expect(workers.last().events.map((e) => e.name)).toEqual(['panels.message']);
    workers.last().hang();
    await host.messageFromPanel(record, 'side', ready);
    await host.setEnabled('acme.view', false);
    await host.messageFromPanel(record, 'side', ready);
    expect(workers.created).toHaveLength(1);
  });
});

describe('events to running plugins', () => {
  it('passes on changes of its own settings, of the time limit and of the language', async () => {
    const { app, host, workers } = await setup({
      'acme.code': plugin(
        'acme.code',
        {
          main: 'main.js',
          contributes: {
            commands: [{ id: 'acme.code.run', title: 'Run it' }],
            settings: [{ key: 'acme.code.size', type: 'integer', default: 1, title: 'Size' }],
            locales: { en: 'en.json', tr: 'tr.json' },
          },
        },
        { 'main.js': '', 'en.json': '{"hi": "Hello"}', 'tr.json': '{"hi": "Merhaba"}' },
      ),
    });
    await host.load();
    const record = host.get('acme.code')!;
    await host.activate(record);
    const worker = workers.last();
    expect(worker.options.data.settings).toEqual({ 'acme.code.size': 1 });
    app.settings.set('acme.code.size', 4);
    app.settings.set('other.setting', true);
    app.settings.set('plugins.timeoutSeconds', 500);
    await app.i18n.setLocale('tr');
    expect(worker.events).toEqual([
      { name: 'settings.didChange', data: { key: 'acme.code.size', value: 4 } },
      { name: 'l10n.didChange', data: { l10n: { hi: 'Merhaba' }, locale: 'tr' } },
    ]);
    // Clamped to five minutes.
    expect(worker.timeoutMs).toBe(300_000);
    host.stopWorkers();
    expect(worker.state).toBe('stopped');
    expect(record.worker).toBeNull();
  });
});

describe('errors, time-outs and a plugin that stops answering', () => {
  async function running() {
    vi.useFakeTimers({ now: 1_000_000 });
    const env = await setup({ 'acme.code': withCode('acme.code') });
    await env.host.load();
    const record = env.host.get('acme.code')!;
    await env.host.activate(record);
    return { ...env, record, worker: env.workers.last() };
  }

  it('shows the first of a burst of errors and then how many more came', async () => {
    const { worker, messages } = await running();
    for (let i = 1; i <= 5; i++) {
      worker.fail(`error ${i}`);
      vi.advanceTimersByTime(900);
    }
    expect(messages()).toEqual([['error', 'Error in Plugin acme.code', 'error 1']]);
    vi.advanceTimersByTime(5000);
    expect(messages()).toEqual([
      ['error', 'Error in Plugin acme.code', 'error 1'],
      ['error', 'Plugin acme.code: 4 more errors', 'error 5'],
    ]);
  });

  it('stops a plugin after more than 30 errors in a minute, offering Restart and Disable', async () => {
    const { record, worker, shown, workers } = await running();
    for (let i = 1; i <= 30; i++) {
      worker.fail(`error ${i}`);
      vi.advanceTimersByTime(1000);
    }
    expect(record.status).toBe('active');
    worker.fail('error 31');
    expect(record.status).toBe('stopped');
    expect(record.failure).toBe('Its code failed more than 30 times in a minute.');
    expect(worker.state).toBe('stopped');
    const stopped = shown[shown.length - 1]!;
    expect([stopped.message, stopped.detail]).toEqual([
      'Plugin acme.code was stopped',
      'Its code failed more than 30 times in a minute.',
    ]);
    expect(stopped.actions!.map((a) => a.label)).toEqual(['Restart', 'Disable']);
    stopped.actions![0]!.run();
    await vi.waitFor(() => expect(record.status).toBe('active'));
    expect(workers.created).toHaveLength(2);
    // Errors spread over more than a minute never add up to a stop.
    const again = workers.last();
    for (let i = 1; i <= 40; i++) {
      again.fail(`slow ${i}`);
      vi.advanceTimersByTime(2500);
    }
    expect(record.status).toBe('active');
  });

  it('shows a plugin that stopped answering again instead of starting it for a command', async () => {
    const { app, record, worker, workers, shown } = await running();
    worker.hang();
    expect(record.status).toBe('unresponsive');
    expect(shown.map((n) => n.message)).toEqual(['Plugin acme.code is not responding']);
    expect(shown[0]!.detail).toBe('It did not answer for 10 seconds and was stopped.');
    await expect(app.commands.execute('acme.code.run')).rejects.toMatchObject({ code: 'notResponding' });
    expect(workers.created).toHaveLength(1);
    expect(shown.map((n) => n.message)).toEqual([
      'Plugin acme.code is not responding',
      'Plugin acme.code is not responding',
    ]);
    expect(shown[1]!.actions!.map((a) => a.label)).toEqual(['Restart', 'Disable']);
  });

  it('reports a command that timed out and cancels the document versions handed out', async () => {
    const { app, record, worker, messages } = await running();
    const cancel = vi.spyOn(record.versions, 'cancel');
    worker.answer = async () => {
      throw new RpcError('command.run did not finish within 10 s', 'timeout');
    };
    await expect(app.commands.execute('acme.code.run')).rejects.toMatchObject({
      message: 'command.run did not finish within 10 s',
      code: 'timeout',
    });
    expect(cancel).toHaveBeenCalledOnce();
    expect(messages()).toEqual([
      ['error', 'Plugin acme.code: “Run it” failed', 'It did not finish within 10 seconds.'],
    ]);
  });
});

describe('commands of a plugin that is stopped, not responding or turned off', () => {
  // A code command and a declarative one that runs it.
  const chained = () =>
    withCode('acme.code', {
      contributes: {
        commands: [
          { id: 'acme.code.run', title: 'Run it' },
          { id: 'acme.code.chain', title: 'Chain', action: { type: 'command', command: 'acme.code.run' } },
        ],
      },
    });

  type Env = Awaited<ReturnType<typeof setup>>;
  /** Brings the plugin into the state; what it returns runs once a command has started. */
  type Arrange = (env: Env, record: PluginRecord) => Promise<(() => Promise<void>) | void>;

  const STATES: Array<[string, string, string, string, Arrange, [string, string | undefined]]> = [
    [
      'stopped',
      'Plugin acme.code was stopped',
      'cancelled',
      'plugins:hostError.stopped',
      async ({ host, workers }, record) => {
        await host.activate(record);
        for (let i = 0; i <= 30; i++) workers.last().fail(`error ${i}`);
        expect(record.status).toBe('stopped');
      },
      ['Plugin acme.code was stopped', 'Its code failed more than 30 times in a minute.'],
    ],
    [
      'not responding',
      'Plugin acme.code is not responding',
      'notResponding',
      'plugins:hostError.notResponding',
      async ({ host, workers }, record) => {
        await host.activate(record);
        workers.last().hang();
      },
      ['Plugin acme.code is not responding', 'It did not answer for 10 seconds and was stopped.'],
    ],
    [
      'turned off while it starts',
      'Plugin acme.code is turned off',
      'cancelled',
      'plugins:hostError.off',
      async ({ host, workers }, record) => {
        // Its start never ends by itself; stopping the worker fails it, as the real worker does.
        let stop = () => {};
        workers.prepare = (worker) => {
          worker.answer = async (method) => {
            if (method !== 'activate') return undefined;
            await new Promise((_resolve, reject) => {
              stop = () => reject(new RpcError('Plugin acme.code was stopped', 'cancelled'));
            });
          };
        };
        return async () => {
          await vi.waitFor(() => expect(record.status).toBe('activating'));
          await host.setEnabled('acme.code', false);
          stop();
        };
      },
      ['Plugin acme.code: “Run it” failed', 'Plugin acme.code is turned off.'],
    ],
  ];

  async function arranged(arrange: Arrange) {
    const env = await setup({ 'acme.code': chained() });
    await env.host.load();
    const record = env.host.get('acme.code')!;
    const during = await arrange(env, record);
    const before = env.shown.length;
    const after: string[] = [];
    env.app.commands.register({ id: 'test.after', title: 'After', run: () => void after.push('ran') });
    const newMessages = () => env.shown.slice(before).map((n) => [n.message, n.detail]);
    return { ...env, record, during, after, newMessages };
  }

  it.each(STATES)(
    'a plugin %s fails its command with that state, shown once, and stops a macro of the chained command',
    async (_state, message, code, key, arrange, shownOnce) => {
      const failure = { message, code, i18n: { key, vars: { name: 'Plugin acme.code' } } };

      const direct = await arranged(arrange);
      const running = direct.app.commands.execute('acme.code.run');
      await direct.during?.();
      await expect(running).rejects.toMatchObject(failure);
      expect(direct.newMessages()).toEqual([shownOnce]);

      const macro = await arranged(arrange);
      const macros = registerMacros(macro.app);
      const played = macros.play(
        [
          { type: 'command', id: 'acme.code.chain' },
          { type: 'command', id: 'test.after' },
        ],
        {},
      );
      await macro.during?.();
      expect(await played).toBe(false);
      expect(macro.after).toEqual([]);
      // Neither the chained command nor the macro adds a message of its own.
      expect(macro.newMessages()).toEqual([shownOnce]);
      expect(macro.workers.created.length).toBeLessThanOrEqual(1);
    },
  );

  it('fails a command that timed out with the time-out text, once, and stops the chain', async () => {
    const env = await arranged(async ({ host }, record) => {
      await host.activate(record);
    });
    env.workers.last().answer = async () => {
      throw new RpcError('command.run did not finish within 10 s', 'timeout', {
        key: 'timeout',
        vars: { seconds: '10' },
      });
    };
    await expect(env.app.commands.execute('acme.code.chain')).rejects.toMatchObject({ code: 'timeout' });
    expect(env.newMessages()).toEqual([['Plugin acme.code: “Run it” failed', 'It did not finish within 10 seconds.']]);
  });
});

describe('declarative commands', () => {
  const declarative = (permissions: Record<string, unknown>) =>
    plugin(
      'acme.say',
      {
        permissions,
        contributes: {
          commands: [
            {
              id: 'acme.say.hello',
              title: 'Hello',
              action: { type: 'showMessage', message: '%msg%', kind: 'warning' },
            },
            { id: 'acme.say.insert', title: 'Insert', action: { type: 'insertText', text: 'x' } },
          ],
          settings: [{ key: 'acme.say.who', type: 'string', default: 'world', title: 'Who' }],
          locales: { en: 'en.json' },
        },
      },
      // The translated text gets the settings filled in.
      { 'en.json': '{"msg": "Hello, ${setting:acme.say.who} ${setting:other.key}"}' },
    );

  it("shows its message, translated and with the plugin's settings filled in, without a worker", async () => {
    const { app, host, workers, messages } = await setup({ 'acme.say': declarative({ notifications: true }) });
    await host.load();
    app.settings.set('acme.say.who', 'Ada');
    await app.commands.execute('acme.say.hello');
    expect(messages()).toEqual([['warning', 'Hello, Ada ${setting:other.key}', 'Plugin acme.say']]);
    expect(workers.created).toEqual([]);
  });

  it('refuses what the plugin has no permission for, telling the user once per permission', async () => {
    const { app, host, messages } = await setup({ 'acme.say': declarative({}) });
    await host.load();
    for (const id of ['acme.say.hello', 'acme.say.hello', 'acme.say.insert']) {
      await expect(app.commands.execute(id)).rejects.toMatchObject({ name: 'PermissionError' });
    }
    expect(messages()).toEqual([
      [
        'warning',
        'Plugin acme.say was not allowed to show messages',
        'The plugin does not have the “notifications” permission.',
      ],
      [
        'warning',
        'Plugin acme.say was not allowed to change the document',
        'The plugin does not have the “editor.write” permission.',
      ],
    ]);
  });
});

describe('reloading, installing and removing', () => {
  it('never runs a reload, an install and a removal at the same time', async () => {
    const { backend, host } = await setup({ 'acme.one': plugin('acme.one'), 'acme.two': plugin('acme.two') });
    await host.load();
    const steps: string[] = [];
    let release!: () => void;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    const list = backend.pluginsList.bind(backend);
    let first = true;
    vi.spyOn(backend, 'pluginsList').mockImplementation(async () => {
      steps.push('list');
      if (first) {
        first = false;
        await held;
      }
      return list();
    });
    const remove = backend.pluginRemove.bind(backend);
    vi.spyOn(backend, 'pluginRemove').mockImplementation(async (id) => {
      steps.push(`remove ${id}`);
      return remove(id);
    });
    const reload = host.reload().then(() => steps.push('reloaded'));
    const installed = host.loadInstalled('acme.one').then((record) => steps.push(`installed ${record?.id}`));
    const removed = host.uninstall('acme.two').then(() => steps.push('removed'));
    await vi.waitFor(() => expect(steps).toEqual(['list']));
    release();
    await Promise.all([reload, installed, removed]);
    expect(steps).toEqual(['list', 'reloaded', 'list', 'installed acme.one', 'remove acme.two', 'removed']);
    expect(host.get('acme.two')).toBeUndefined();
    expect(await backend.pluginsList()).toEqual(['acme.one']);
  });

  it('answers null for a folder that is no longer installed and forgets its record', async () => {
    const { app, backend, host } = await setup({
      'acme.gone': plugin('acme.gone', {
        contributes: { commands: [{ id: 'acme.gone.x', title: 'X', action: { type: 'insertText', text: 'x' } }] },
      }),
    });
    await host.load();
    await backend.pluginRemove('acme.gone');
    expect(await host.loadInstalled('acme.gone')).toBeNull();
    expect(host.get('acme.gone')).toBeUndefined();
    expect(app.commands.has('acme.gone.x')).toBe(false);
  });

  it('remembers the folders it changed itself, at most a hundred', async () => {
    vi.useFakeTimers({ now: 5000 });
    const { host } = await setup();
    for (let i = 0; i <= 100; i++) host.markOwnChange(`p${i}`);
    expect(host.changedByApp('p0', 1000)).toBe(false);
    expect(host.changedByApp('p1', 1000)).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(host.changedByApp('p100', 1000)).toBe(false);
  });
});
