// The host side of a plugin worker against a scripted worker and a fake clock: start and crash,
// calls and requests, the size limits, and the watchdog's verdicts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PluginWorker } from '../../../src/features/plugins/worker/plugin-worker';
import { ScriptedWorker } from './scripted-worker';
import { PermissionError, RpcError } from '../../../src/features/plugins/worker/rpc-error';
import type { Cloneable } from '../../../src/features/plugins/api/protocol';
import type { PluginRequestHandler, PluginStartData } from '../../../src/features/plugins/worker/types';

const START: PluginStartData = {
  apiVersion: 1,
  plugin: { id: 'a.b', name: 'AB', version: '1.0.0' },
  settings: {},
  l10n: {},
  locale: 'en',
  commands: ['a.b.run'],
  panels: [],
};

interface Harness {
  plugin: PluginWorker;
  worker: ScriptedWorker;
  revoked: string[];
  unresponsive: RpcError[];
  pluginErrors: RpcError[];
  handled: string[];
}

function startWorker(handle: PluginRequestHandler = () => null, timeoutMs = 2000): Harness {
  const worker = new ScriptedWorker();
  const h: Harness = { plugin: null as never, worker, revoked: [], unresponsive: [], pluginErrors: [], handled: [] };
  h.plugin = new PluginWorker(
    {
      label: 'AB',
      source: 'source text',
      data: START,
      timeoutMs,
      onRequest: (method, params) => {
        h.handled.push(method);
        return handle(method, params);
      },
      onUnresponsive: (reason) => h.unresponsive.push(reason),
      onPluginError: (error) => h.pluginErrors.push(error),
    },
    {
      createWorker: (url, name) => {
        expect([url, name]).toEqual(['blob:plugin', 'AB']);
        return worker;
      },
      createUrl: (source) => {
        expect(source).toBe('source text');
        return 'blob:plugin';
      },
      revokeUrl: (url) => h.revoked.push(url),
      now: () => Date.now(),
    },
  );
  return h;
}

async function running(handle?: PluginRequestHandler, timeoutMs?: number): Promise<Harness> {
  const h = startWorker(handle, timeoutMs);
  h.worker.send({ k: 'loaded' });
  await h.plugin.ready;
  return h;
}

/** The outcome of a promise once it settles, as [ok, value or {message, code, i18n}]. */
function outcome(promise: Promise<unknown>) {
  const box: { settled?: [boolean, unknown] } = {};
  promise.then(
    (value) => (box.settled = [true, value]),
    (e: RpcError) => (box.settled = [false, { name: e.name, message: e.message, code: e.code, i18n: e.i18n }]),
  );
  return box;
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('starting a plugin worker', () => {
  it('becomes running on "loaded", sends the start data once and revokes the script address', async () => {
    const h = startWorker();
    expect(h.plugin.state).toBe('starting');
    h.worker.send({ k: 'loaded' });
    await h.plugin.ready;
    h.worker.send({ k: 'loaded' });
    expect(h.plugin.state).toBe('running');
    expect(h.worker.sent('init')).toEqual([{ k: 'init', data: START }]);
    expect(h.revoked).toEqual(['blob:plugin']);
  });

  it.each([
    ['with the error text', 'SyntaxError: Unexpected token', 'SyntaxError: Unexpected token', undefined],
    ['without one', '', 'the script could not be loaded', { key: 'plugins:hostError.scriptLoad' }],
  ])('crashes on a worker error before "loaded" %s', async (_, text, message, i18n) => {
    const h = startWorker();
    const call = outcome(h.plugin.call('activate'));
    expect(h.worker.fail(text).prevented).toBe(true);
    await flush();
    expect(h.plugin.state).toBe('crashed');
    expect(call.settled).toEqual([false, { name: 'RpcError', message, code: 'failed', i18n }]);
    expect(h.worker.terminated).toBe(true);
    expect(h.revoked).toEqual(['blob:plugin']);
    expect(h.pluginErrors).toEqual([]);
  });

  it('reports a message that cannot be read as a worker error', async () => {
    const h = await running();
    h.worker.emit('messageerror', {} as Event);
    expect(h.pluginErrors.map((e) => e.message)).toEqual(['a message from the plugin could not be read']);
  });

  it('passes later worker errors and error reports to the host as plugin errors', async () => {
    const h = await running();
    h.worker.fail('boom');
    h.worker.send({ k: 'error', message: 'uncaught', code: 'failed', stack: 'at x', i18n: { key: 'evil' } });
    expect(h.pluginErrors.map((e) => [e.message, e.stack, e.i18n])).toEqual([
      ['boom', expect.any(String), undefined],
      ['uncaught', 'at x', undefined],
    ]);
    expect(h.plugin.state).toBe('running');
  });
});

describe('calls and requests', () => {
  it('numbers calls from 1 and settles them from "ret", rebuilding errors with their checked host text', async () => {
    const h = await running();
    const first = outcome(h.plugin.call('activate'));
    const second = outcome(h.plugin.call('command.run', { id: 'a.b.run', args: 1 }));
    await flush();
    expect(h.worker.sent('call')).toEqual([
      { k: 'call', id: 1, method: 'activate', params: undefined },
      { k: 'call', id: 2, method: 'command.run', params: { id: 'a.b.run', args: 1 } },
    ]);
    h.worker.send({
      k: 'ret',
      id: 2,
      ok: false,
      error: { message: 'no', code: 'stale', i18n: { key: 'plugins:hostError.stale' } },
    });
    h.worker.send({ k: 'ret', id: 1, ok: true, value: 'done' });
    await flush();
    expect(first.settled).toEqual([true, 'done']);
    expect(second.settled).toEqual([
      false,
      { name: 'RpcError', message: 'no', code: 'stale', i18n: { key: 'plugins:hostError.stale' } },
    ]);
  });

  it('drops worker messages of the wrong shape without acting on them', async () => {
    const h = await running();
    const call = outcome(h.plugin.call('activate'));
    await flush();
    for (const bad of [
      null,
      'text',
      { k: 'unknown' },
      { k: 'req', id: 0, method: 'editor.getText' },
      { k: 'req', id: 1.5, method: 'editor.getText' },
      { k: 'req', id: 1, method: 'x'.repeat(100) },
      { k: 'req', id: 1, method: 7 },
      { k: 'ret', id: 1 },
      { k: 'ret', id: 1, ok: 'yes', value: 1 },
      { k: 'ret', id: 1, ok: false, error: 'bad' },
      { k: 'ret', id: 1, ok: false, error: { message: 3 } },
      { k: 'pong', n: '1' },
      { k: 'error', message: {} },
    ]) {
      h.worker.send(bad);
    }
    await flush();
    expect(h.handled).toEqual([]);
    expect(h.pluginErrors).toEqual([]);
    expect(h.worker.sent('res')).toEqual([]);
    expect(call.settled).toBeUndefined();
  });

  it.each([
    ['a value', () => ({ text: 'hi' }), { ok: true, value: { text: 'hi' } }],
    [
      'an RpcError',
      () => {
        throw new RpcError('no document is open', 'noEditor', { key: 'noEditor' });
      },
      {
        ok: false,
        error: { message: 'no document is open', code: 'noEditor', i18n: { key: 'plugins:hostError.noEditor' } },
      },
    ],
    [
      'a PermissionError',
      () => {
        throw new PermissionError('AB', 'editor.read');
      },
      {
        ok: false,
        error: {
          message: 'AB has no "editor.read" permission',
          code: 'permission',
          i18n: { key: 'plugins:hostError.permission', vars: { name: 'AB', permission: 'editor.read' } },
        },
      },
    ],
    [
      'any other throw',
      () => Promise.reject(new Error('disk on fire')),
      { ok: false, error: { message: 'disk on fire', code: 'failed' } },
    ],
    [
      'an answer over 64 MB',
      () => 'x'.repeat((67108864 - 8) / 2 + 1),
      {
        ok: false,
        error: {
          message: 'the answer is larger than 64 MB',
          code: 'tooLarge',
          i18n: { key: 'plugins:hostError.answerTooLarge' },
        },
      },
    ],
    ['an answer of exactly 64 MB', () => 'x'.repeat((67108864 - 8) / 2), { ok: true, value: expect.any(String) }],
  ])('answers a request with %s', async (_, handle, answer) => {
    const h = await running(handle as PluginRequestHandler);
    h.worker.send({ k: 'req', id: 7, method: 'editor.getText', params: {} });
    await flush();
    expect(h.worker.sent('res')).toEqual([{ k: 'res', id: 7, ...answer }]);
  });

  it('refuses request parameters over 64 MB without handling them', async () => {
    const h = await running();
    h.worker.send({ k: 'req', id: 1, method: 'clipboard.writeText', params: { text: 'x'.repeat(33554429) } });
    await flush();
    expect(h.handled).toEqual([]);
    expect(h.worker.sent('res')).toEqual([
      {
        k: 'res',
        id: 1,
        ok: false,
        error: {
          message: 'the message is larger than 64 MB',
          code: 'tooLarge',
          i18n: { key: 'plugins:hostError.messageTooLarge' },
        },
      },
    ]);
  });

  it('sends an answer that cannot be posted as an "invalid" error instead', async () => {
    const h = await running(() => ({ fn: 1 }));
    h.worker.refusePost = (m) => m.k === 'res' && m.ok === true;
    h.worker.send({ k: 'req', id: 3, method: 'documents.list', params: {} });
    await flush();
    expect(h.worker.sent('res')).toEqual([
      { k: 'res', id: 3, ok: false, error: { message: 'could not be cloned', code: 'invalid' } },
    ]);
  });

  it('fails a call that cannot be posted with "cannot send", and one over 64 MB before posting', async () => {
    const h = await running();
    h.worker.refusePost = (m) => m.k === 'call';
    const refused = outcome(h.plugin.call('command.run', { id: 'a.b.run' }));
    await flush();
    h.worker.refusePost = () => false;
    const large = outcome(h.plugin.call('command.run', { args: 'x'.repeat(33554429) }));
    await flush();
    expect(refused.settled).toEqual([
      false,
      { name: 'RpcError', message: 'cannot send command.run: could not be cloned', code: 'invalid', i18n: undefined },
    ]);
    expect(large.settled).toEqual([
      false,
      {
        name: 'RpcError',
        message: 'the message is larger than 64 MB',
        code: 'tooLarge',
        i18n: { key: 'plugins:hostError.messageTooLarge' },
      },
    ]);
    expect(h.worker.sent('call')).toEqual([]);
  });

  it('stops on terminate: pending calls fail, nothing more is sent, and it happens once', async () => {
    const h = await running();
    const call = outcome(h.plugin.call('activate'));
    await flush();
    h.plugin.terminate();
    h.plugin.terminate();
    h.plugin.event('settings.didChange', { key: 'k', value: 1 });
    await flush();
    expect(h.plugin.state).toBe('stopped');
    expect(call.settled).toEqual([
      false,
      {
        name: 'RpcError',
        message: 'AB was stopped',
        code: 'cancelled',
        i18n: { key: 'plugins:hostError.stopped', vars: { name: 'AB' } },
      },
    ]);
    expect(h.worker.sent('event')).toEqual([]);
    expect(h.worker.terminated).toBe(true);
    expect(h.unresponsive).toEqual([]);
  });
});

describe('the watchdog', () => {
  // T = 2000: pings every 1000 ms, ticks every 250 ms.
  it('pings every P and times one call out after T while pings are answered', async () => {
    const h = await running(undefined, 2000);
    const call = outcome(h.plugin.call('command.run', { id: 'a.b.run' }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.worker.sent('ping')).toEqual([{ k: 'ping', n: 1 }]);
    await vi.advanceTimersByTimeAsync(999);
    expect(call.settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(300);
    expect(call.settled).toEqual([
      false,
      {
        name: 'RpcError',
        message: 'command.run did not finish within 2 s',
        code: 'timeout',
        i18n: { key: 'plugins:hostError.timeout', vars: { seconds: '2' } },
      },
    ]);
    expect(h.plugin.state).toBe('running');
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.plugin.state).toBe('running');
    expect(h.unresponsive).toEqual([]);
    h.plugin.terminate();
  });

  it('judges a worker that leaves a ping unanswered for T unresponsive, once', async () => {
    const h = await running(undefined, 2000);
    h.worker.answersPings = false;
    const call = outcome(h.plugin.call('activate'));
    await vi.advanceTimersByTimeAsync(2500);
    expect(h.plugin.state).toBe('unresponsive');
    expect(h.unresponsive.map((e) => [e.message, e.code])).toEqual([['AB is not responding', 'notResponding']]);
    expect(call.settled?.[0]).toBe(false);
    expect((call.settled?.[1] as RpcError).code).toBe('notResponding');
    expect(h.worker.terminated).toBe(true);
    await vi.advanceTimersByTimeAsync(10000);
    expect(h.unresponsive).toHaveLength(1);
  });

  it('keeps calls from ageing while a request of the worker waits for the user', async () => {
    let answerUser!: (value: string) => void;
    const h = await running(() => new Promise<string>((resolve) => (answerUser = resolve)), 2000);
    const call = outcome(h.plugin.call('command.run', { id: 'a.b.run' }));
    await flush();
    h.worker.send({ k: 'req', id: 1, method: 'window.showInputBox', params: {} });
    await vi.advanceTimersByTimeAsync(10000);
    expect(call.settled).toBeUndefined();
    answerUser('typed');
    await vi.advanceTimersByTimeAsync(0);
    expect(h.worker.sent('res')).toEqual([{ k: 'res', id: 1, ok: true, value: 'typed' }]);
    await vi.advanceTimersByTimeAsync(2500);
    expect((call.settled?.[1] as RpcError).code).toBe('timeout');
    h.plugin.terminate();
  });

  it('times out a call made while a request of the worker is answered: a plugin running its own command', async () => {
    // The host answers "commands.execute" of the plugin's own command by calling the worker again.
    let inner: Promise<unknown> | undefined;
    const h: Harness = await running((method) => {
      if (method !== 'commands.execute') return null;
      inner = h.plugin.call('command.run', { id: 'a.b.inner' });
      return inner as Promise<Cloneable>;
    }, 2000);
    const outer = outcome(h.plugin.call('command.run', { id: 'a.b.outer' }));
    await flush();
    h.worker.send({ k: 'req', id: 1, method: 'commands.execute', params: { id: 'a.b.inner' } });
    await flush();
    const innerCall = outcome(inner!);
    await vi.advanceTimersByTimeAsync(2300);
    const timeout = {
      message: 'command.run did not finish within 2 s',
      code: 'timeout',
      i18n: { key: 'plugins:hostError.timeout', vars: { seconds: '2' } },
    };
    expect(innerCall.settled).toEqual([false, { name: 'RpcError', ...timeout }]);
    expect(h.worker.sent('res')).toEqual([{ k: 'res', id: 1, ok: false, error: timeout }]);
    // The call that waited on the request did not age meanwhile; it does from now on.
    expect(outer.settled).toBeUndefined();
    await vi.advanceTimersByTimeAsync(2300);
    expect(outer.settled).toEqual([false, { name: 'RpcError', ...timeout }]);
    expect(h.plugin.state).toBe('running');
    expect(h.unresponsive).toEqual([]);
    h.plugin.terminate();
  });

  it('does not count a suspension of the page against the worker or its calls', async () => {
    let clock = 0;
    const worker = new ScriptedWorker();
    worker.answersPings = false;
    const unresponsive: RpcError[] = [];
    const plugin = new PluginWorker(
      {
        label: 'AB',
        source: '',
        data: START,
        timeoutMs: 2000,
        onRequest: () => null,
        onUnresponsive: (e) => unresponsive.push(e),
        onPluginError: () => {},
      },
      { createWorker: () => worker, createUrl: () => 'u', revokeUrl: () => {}, now: () => clock },
    );
    worker.send({ k: 'loaded' });
    const call = outcome(plugin.call('activate'));
    const step = async (ms: number) => {
      clock += ms;
      await vi.advanceTimersByTimeAsync(250);
    };
    for (let i = 0; i < 4; i++) await step(250); // the first ping goes out at 1000
    expect(worker.sent('ping')).toHaveLength(1);
    await step(60000); // suspended for a minute: no verdict
    await step(250);
    expect(plugin.state).toBe('running');
    expect(call.settled).toBeUndefined();
    for (let i = 0; i < 8; i++) await step(250); // and then T without a pong
    expect(plugin.state).toBe('unresponsive');
    expect(unresponsive).toHaveLength(1);
  });

  it('follows a new time limit', async () => {
    const h = await running(undefined, 60000);
    const call = outcome(h.plugin.call('command.run', { id: 'a.b.run' }));
    h.plugin.setTimeoutMs(1000);
    await vi.advanceTimersByTimeAsync(1200);
    expect((call.settled?.[1] as RpcError)?.message).toBe('command.run did not finish within 1 s');
    h.plugin.terminate();
  });
});
