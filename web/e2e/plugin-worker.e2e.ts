import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite('plugin-worker-harness');

type Harness = {
  start(
    script: string,
    options?: { timeoutMs?: number; commands?: string[]; source?: string; handle?: unknown },
  ): import('./pages/plugin-worker-harness/main').Started;
  buildWorkerSource(id: string, main: string, script: string): string;
  prelude: string;
  suspend(ms: number): void;
};

async function openPage(): Promise<{ page: Page; errors: string[]; close(): Promise<void> }> {
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  await page.goto(suite.url);
  await page.waitForFunction(() => '__plugins' in globalThis);
  return { page, errors, close: () => context.close() };
}

/** Runs a plugin whose script defines `probe(context)`, and answers what the probe returns. */
async function probe(page: Page, script: string): Promise<unknown> {
  return page.evaluate(async (script) => {
    const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
    const { worker } = h.start(
      `${script}\nexports.activate = (context) => { vl.commands.register('test.run', () => probe(context)); };`,
    );
    try {
      await worker.call('activate');
      return await worker.call('command.run', { id: 'test.run' });
    } finally {
      worker.terminate();
    }
  }, script);
}

const NETWORK = [
  'fetch',
  'XMLHttpRequest',
  'WebSocket',
  'WebSocketStream',
  'EventSource',
  'WebTransport',
  'RTCPeerConnection',
  'webkitRTCPeerConnection',
  'RTCDataChannel',
  'fetchLater',
  'FontFace',
  'FontFaceSet',
];
const OTHERS = ['importScripts', 'Worker', 'SharedWorker', 'BroadcastChannel', 'Notification', 'postMessage', 'eval'];

describe('the plugin worker sandbox in Chromium', () => {
  it('blocks the way out with the exact messages, and leaves instanceof Function working', async () => {
    const { page, errors, close } = await openPage();
    const answer = (await probe(
      page,
      `
      const attempt = (run) => { try { run(); return 'ran'; } catch (e) { return e.constructor.name + ': ' + e.message; } };
      const probe = async () => {
        const out = {};
        for (const name of ${JSON.stringify([...NETWORK, ...OTHERS])}) out[name] = attempt(() => self[name]('x'));
        out.newFetch = attempt(() => new XMLHttpRequest());
        out.directEval = attempt(() => eval('1'));
        out.createObjectURL = attempt(() => URL.createObjectURL(new Blob(['x'])));
        out.revokeObjectURL = attempt(() => URL.revokeObjectURL('blob:x'));
        out.newFunction = attempt(() => new Function('return 1'));
        out.callFunction = attempt(() => Function('return 1'));
        out.asyncFunction = attempt(() => (async () => {}).constructor(''));
        out.generatorFunction = attempt(() => (function* () {}).constructor(''));
        out.asyncGeneratorFunction = attempt(() => (async function* () {}).constructor(''));
        out.plainConstructor = attempt(() => (function () {}).constructor('return 1'));
        out.instanceOfFunction = (() => {}) instanceof Function && (async () => {}) instanceof Function;
        out.timerString = attempt(() => setTimeout('1'));
        out.intervalString = attempt(() => setInterval('1'));
        out.timerFunction = await new Promise((resolve) => setTimeout(() => resolve('fired'), 1));
        out.storage = ['indexedDB', 'webkitIndexedDB', 'caches', 'cookieStore', 'fonts'].map((n) => typeof self[n]);
        out.navigator = ['serviceWorker', 'storage', 'sendBeacon'].map((n) => typeof navigator[n]);
        out.require = attempt(() => require('fs'));
        out.importCall = await import('./other.js').then(() => 'loaded', (e) => e.constructor.name + ': ' + e.message);
        out.reassignFetch = attempt(() => { 'use strict'; self.fetch = () => 1; });
        let heard = 0;
        self.addEventListener('message', () => heard++, true);
        self.onmessage = () => heard++;
        await vl.editor.getText();
        out.hostMessagesHeard = heard;
        return out;
      };`,
    )) as Record<string, unknown>;
    for (const name of NETWORK) {
      expect(answer[name], name).toBe(`TypeError: ${name} is not available to Fennimar+ plugins (use vl.net.fetch)`);
    }
    for (const name of OTHERS)
      expect(answer[name], name).toBe(`TypeError: ${name} is not available to Fennimar+ plugins`);
    expect(answer).toMatchObject({
      newFetch: 'TypeError: XMLHttpRequest is not available to Fennimar+ plugins (use vl.net.fetch)',
      directEval: 'TypeError: eval is not available to Fennimar+ plugins',
      createObjectURL: 'TypeError: URL.createObjectURL is not available to Fennimar+ plugins',
      revokeObjectURL: 'TypeError: URL.revokeObjectURL is not available to Fennimar+ plugins',
      newFunction: 'TypeError: Function is not available to Fennimar+ plugins',
      callFunction: 'TypeError: Function is not available to Fennimar+ plugins',
      asyncFunction: 'TypeError: AsyncFunction is not available to Fennimar+ plugins',
      generatorFunction: 'TypeError: GeneratorFunction is not available to Fennimar+ plugins',
      asyncGeneratorFunction: 'TypeError: AsyncGeneratorFunction is not available to Fennimar+ plugins',
      plainConstructor: 'TypeError: Function is not available to Fennimar+ plugins',
      instanceOfFunction: true,
      timerString: 'TypeError: setTimeout needs a function',
      intervalString: 'TypeError: setInterval needs a function',
      timerFunction: 'fired',
      storage: ['undefined', 'undefined', 'undefined', 'undefined', 'undefined'],
      navigator: ['undefined', 'undefined', 'undefined'],
      require: 'Error: require() is not available to Fennimar+ plugins: bundle your code into one file',
      importCall: 'TypeError: import() is not available to Fennimar+ plugins: bundle your code',
      hostMessagesHeard: 0,
    });
    expect(String(answer.reassignFetch)).toMatch(/^TypeError: Cannot assign to read only property 'fetch'/);
    expect(errors).toEqual([]);
    await close();
  });

  it('pins a frozen vl that plugin code can neither replace nor extend', async () => {
    const { page, close } = await openPage();
    const answer = (await probe(
      page,
      `
      'use strict';
      const attempt = (run) => { try { run(); return 'ran'; } catch (e) { return e.constructor.name; } };
      const probe = (context) => ({
        replace: attempt(() => { self.vl = {}; }),
        define: attempt(() => Object.defineProperty(self, 'vl', { value: {} })),
        remove: Reflect.deleteProperty(self, 'vl') ? 'removed' : 'kept',
        extend: attempt(() => { vl.extra = 1; }),
        extendDeep: attempt(() => { vl.editor.getText = () => 'x'; }),
        enumerable: Object.keys(self).includes('vl'),
        sameVl: self.vl === vl,
        apiVersion: vl.apiVersion,
        plugin: vl.plugin,
        contextFrozen: Object.isFrozen(context),
        context: { pluginId: context.pluginId, version: context.version, subscriptions: context.subscriptions },
        setting: vl.settings.get('greeting'),
        fullSetting: vl.settings.get('test.plugin.greeting'),
        text: vl.l10n.t('hello', { name: 'Ada' }),
        keptPlaceholder: vl.l10n.t('hello', {}),
        missing: vl.l10n.t('nope'),
        locale: vl.l10n.locale,
        undeclared: (() => { try { vl.commands.register('other.cmd', () => {}); } catch (e) { return e.message; } })(),
        noHandler: (() => { try { vl.commands.register('test.run', 1); } catch (e) { return e.message; } })(),
        twice: (() => { try { vl.commands.register('test.run', () => {}); } catch (e) { return e.message; } })(),
      });`,
    )) as Record<string, unknown>;
    expect(answer).toEqual({
      replace: 'TypeError',
      define: 'TypeError',
      remove: 'kept',
      extend: 'TypeError',
      extendDeep: 'TypeError',
      enumerable: false,
      sameVl: true,
      apiVersion: 1,
      plugin: { id: 'test.plugin', name: 'Test Plugin', version: '1.0.0' },
      contextFrozen: true,
      context: { pluginId: 'test.plugin', version: '1.0.0', subscriptions: [] },
      setting: 'hello',
      fullSetting: 'hello',
      text: 'Hello Ada',
      keptPlaceholder: 'Hello {{ name }}',
      missing: 'nope',
      locale: 'en',
      undeclared: 'command "other.cmd" is not declared in contributes.commands',
      noHandler: 'the handler must be a function',
      twice: 'command "test.run" is already registered',
    });
    await close();
  });

  it('runs commands, answers requests, reports uncaught errors once, and disposes on deactivate', async () => {
    const { page, errors, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const started = h.start(
        `exports.activate = (context) => {
           context.subscriptions.push(vl.commands.register('test.run', async (args) => {
             const text = await vl.editor.getText();
             setTimeout(() => { throw new Error('late failure'); }, 0);
             Promise.reject(new Error('lost promise'));
             return { text, args };
           }));
           context.subscriptions.push({ dispose() { throw new Error('dispose failed'); } });
         };`,
        {
          handle: ((method: string) => {
            if (method === 'editor.getText') return 'the text';
            return null;
          }) as never,
        },
      );
      await started.worker.call('activate');
      const result = await started.worker.call('command.run', { id: 'test.run', args: [1, 2] });
      const unknown = await started.worker.call('command.run', { id: 'test.other' }).catch((e) => [e.message, e.code]);
      const deadline = Date.now() + 20000;
      while (started.errors.length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      await started.worker.call('deactivate');
      while (started.errors.length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const afterDispose = await started.worker.call('command.run', { id: 'test.run' }).catch((e) => e.code);
      started.worker.terminate();
      return {
        result,
        unknown,
        afterDispose,
        errors: started.errors.map((e) => e.message).sort(),
        requests: started.requests.map((r) => r.method),
        state: started.worker.state,
      };
    });
    expect(outcome).toEqual({
      result: { text: 'the text', args: [1, 2] },
      unknown: ['the plugin did not register command "test.other"', 'notRegistered'],
      afterDispose: 'notRegistered',
      errors: ['dispose failed', 'late failure', 'lost promise'],
      requests: ['commands.register', 'editor.getText', 'commands.unregister'],
      state: 'stopped',
    });
    expect(errors).toEqual([]);
    await close();
  });

  it('turns vl calls into requests and answers into values, responses and events', async () => {
    const { page, errors, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const answers: Record<string, unknown> = {
        'window.showQuickPick': [2, 0],
        'window.showMessage': null,
        'window.showInputBox': 'typed',
        'window.showOpenDialog': [],
        'net.fetch': {
          status: 99,
          statusText: 'Fine',
          headers: [
            { name: 'x-good', value: 'yes' },
            { name: 'bad name', value: 'no' },
          ],
          url: 'https://example.com/final',
          body: new TextEncoder().encode('body text'),
        },
      };
      const started = h.start(
        `const seen = [];
        exports.activate = (context) => {
          vl.commands.register('test.seen', () => seen);
          vl.commands.register('test.run', async () => {
            const sub = vl.documents.onDidOpen((info) => seen.push(['open', info]));
            const second = vl.documents.onDidOpen(() => seen.push(['second']));
            vl.settings.onDidChange((change) => seen.push(['setting', change, Object.isFrozen(change)]));
            vl.panels.onMessage((panelId, message) => seen.push(['panel', panelId, message]));
            context.subscriptions.push(sub, second);
            const response = await vl.net.fetch('https://example.com/start', {
              method: 'post',
              headers: new Headers({ 'X-One': '1' }),
              body: new Uint8Array([1, 2, 3]).subarray(1),
              timeout: 5000,
            });
            const head = await vl.net.fetch('https://example.com/', { method: 'HEAD', headers: [['a', 'b']] });
            let badBody;
            try { await vl.net.fetch('https://example.com/', { body: {} }); } catch (e) { badBody = e.message; }
            let badTexts;
            try { await vl.editor.replaceSelections([1]); } catch (e) { badTexts = e.message; }
            return {
              picked: await vl.window.showQuickPick(['a', { label: 'b', extra: 1 }, 'c'], { canPickMany: true, other: 1 }),
              message: await vl.window.showInformationMessage(42, 'Yes', 7, 'No'),
              input: await vl.window.showInputBox({ prompt: 'Name', secret: true }),
              files: await vl.window.showOpenDialog({}),
              response: [response.status, response.statusText, response.url, [...response.headers.keys()],
                await response.text()],
              head: [head.status, head.body],
              badBody,
              badTexts,
              version: await vl.editor.setText('x', { ifVersion: { documentId: 'd', version: 3, extra: 1 } }),
              locale: vl.l10n.locale,
            };
          });
        };`,
        { handle: ((method: string) => answers[method] ?? null) as never, commands: ['test.run', 'test.seen'] },
      );
      await started.worker.call('activate');
      const running = started.worker.call('command.run', { id: 'test.run' });
      const result = (await running) as Record<string, unknown>;
      started.worker.event('documents.didOpen', { id: 'd1', name: 'a.txt' });
      started.worker.event('settings.didChange', { key: 'test.plugin.greeting', value: 'hi' });
      started.worker.event('panels.message', { panelId: 'main', message: { n: 1 } });
      started.worker.event('l10n.didChange', { l10n: {}, locale: 'tr' });
      const seen = await started.worker.call('command.run', { id: 'test.seen' });
      await started.worker.call('deactivate');
      const requests = started.requests.map((r) => [r.method, r.params]);
      started.worker.terminate();
      return { result, requests, seen };
    });
    expect(outcome.result).toEqual({
      picked: ['c', 'a'],
      message: undefined,
      input: 'typed',
      files: undefined,
      response: [200, 'Fine', 'https://example.com/final', ['x-good'], 'body text'],
      head: [200, null],
      badBody: 'the body must be a string, an ArrayBuffer or a typed array',
      badTexts: 'texts must be an array of strings',
      version: undefined,
      locale: 'en',
    });
    expect(outcome.seen).toEqual([
      ['open', { id: 'd1', name: 'a.txt' }],
      ['second'],
      ['setting', { key: 'test.plugin.greeting', value: 'hi' }, true],
      ['panel', 'main', { n: 1 }],
    ]);
    const sent = Object.fromEntries(outcome.requests.filter(([m]) => m !== 'net.fetch') as [string, unknown][]);
    expect(sent).toMatchObject({
      'window.showQuickPick': {
        items: [{ label: 'a' }, { label: 'b' }, { label: 'c' }],
        options: { canPickMany: true },
      },
      'window.showMessage': { kind: 'info', message: '42', items: ['Yes', 'No'] },
      'window.showInputBox': { prompt: 'Name' },
      'editor.setText': { text: 'x', ifVersion: { documentId: 'd', version: 3 } },
    });
    expect(outcome.requests.filter(([m]) => m === 'net.fetch')[0]![1]).toEqual({
      url: 'https://example.com/start',
      method: 'POST',
      headers: [{ name: 'x-one', value: '1' }],
      body: new Uint8Array([2, 3]),
      timeout: 5000,
    });
    expect(outcome.requests.map(([m]) => m).filter((m) => (m as string).startsWith('events.'))).toEqual([
      'events.subscribe',
      'events.unsubscribe',
    ]);
    expect(errors).toEqual([]);
    await close();
  });

  it('holds no launch token: the source and the worker globals carry nothing of the host bridge', async () => {
    const { page, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const token = 'f00dfeedf00dfeedf00dfeedf00dfeed';
      (globalThis as Record<string, unknown>).__vlHost = { token };
      const script = `exports.activate = () => {
        vl.commands.register('test.run', () => {
          const names = [];
          for (let o = self; o; o = Object.getPrototypeOf(o)) names.push(...Object.getOwnPropertyNames(o));
          return names;
        });
      };`;
      const source = h.buildWorkerSource('test.plugin', 'main.js', script);
      const { worker } = h.start(script);
      await worker.call('activate');
      const names = (await worker.call('command.run', { id: 'test.run' })) as string[];
      worker.terminate();
      return { inSource: source.includes(token), names };
    });
    expect(outcome.inSource).toBe(false);
    expect(outcome.names.filter((n) => /token|__vlHost|webkit.*handler|ipc/i.test(n))).toEqual([]);
    expect(outcome.names).toContain('vl');
    await close();
  });

  it('stops a plugin that loops forever as unresponsive after about T', async () => {
    const { page, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const started = h.start(
        `exports.activate = () => { vl.commands.register('test.run', () => { while (true) {} }); };`,
        {
          timeoutMs: 1000,
        },
      );
      await started.worker.call('activate');
      const failure = await started.worker.call('command.run', { id: 'test.run' }).then(
        () => null,
        (e) => ({ message: e.message, code: e.code, i18n: e.i18n }),
      );
      const later = await started.worker.call('command.run', { id: 'test.run' }).catch((e) => e.code);
      return { failure, later, state: started.worker.state, unresponsive: started.unresponsive };
    });
    expect(outcome).toEqual({
      failure: {
        message: 'Test Plugin is not responding',
        code: 'notResponding',
        i18n: { key: 'plugins:hostError.notResponding', vars: { name: 'Test Plugin' } },
      },
      later: 'notResponding',
      state: 'unresponsive',
      unresponsive: ['Test Plugin is not responding'],
    });
    await close();
  });

  it('fails only the call that never settles while the worker answers pings', async () => {
    const { page, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const started = h.start(
        `exports.activate = () => { vl.commands.register('test.run', (args) => args === 'hang' ? new Promise(() => {}) : 'done'); };`,
        { timeoutMs: 3000 },
      );
      await started.worker.call('activate');
      const failure = await started.worker.call('command.run', { id: 'test.run', args: 'hang' }).then(
        () => null,
        (e) => ({ message: e.message, code: e.code, i18n: e.i18n }),
      );
      const next = await started.worker.call('command.run', { id: 'test.run', args: 'go' });
      const state = started.worker.state;
      started.worker.terminate();
      return { failure, next, state, unresponsive: started.unresponsive };
    });
    expect(outcome).toEqual({
      failure: {
        message: 'command.run did not finish within 3 s',
        code: 'timeout',
        i18n: { key: 'plugins:hostError.timeout', vars: { seconds: '3' } },
      },
      next: 'done',
      state: 'running',
      unresponsive: [],
    });
    await close();
  });

  // Each row replaces built-ins inside a command of the plugin; afterwards its commands must still
  // be answered, its host messages kept from its own listeners and its events delivered.
  const THROW = "function () { throw new Error('poisoned'); }";
  const POISONS: Array<[string, string]> = [
    ['Promise.prototype.then that never calls back', 'Promise.prototype.then = function () { return this; };'],
    ['Promise.prototype.then that throws', `Promise.prototype.then = ${THROW};`],
    ['Promise.resolve and Promise.reject', `Promise.resolve = Promise.reject = ${THROW};`],
    [
      'Promise[Symbol.species]',
      'Object.defineProperty(Promise, Symbol.species, { get() { return function Fake() {}; } });',
    ],
    ['Promise.prototype.constructor', 'Promise.prototype.constructor = { [Symbol.species]: function Fake() {} };'],
    ['a then on every object', 'Object.prototype.then = function () {};'],
    [
      'the methods of Map and Set',
      `for (const C of [Map, Set]) for (const name of ['get', 'set', 'has', 'add', 'delete', 'forEach']) {
         if (name in C.prototype) C.prototype[name] = ${THROW};
       }
       Object.defineProperty(Map.prototype, 'size', { get: ${THROW} });
       Object.defineProperty(Set.prototype, 'size', { get: ${THROW} });`,
    ],
    ['the array iterator', `Array.prototype[Symbol.iterator] = ${THROW};`],
    [
      'the array methods',
      `for (const name of ['push', 'pop', 'shift', 'map', 'filter', 'some', 'slice', 'splice', 'forEach', 'concat', 'join'])
         Array.prototype[name] = ${THROW};`,
    ],
    [
      'call, apply and bind',
      `Function.prototype.call = Function.prototype.apply = Function.prototype.bind = ${THROW};`,
    ],
    [
      'the Object and Reflect helpers',
      `for (const name of ['keys', 'freeze', 'defineProperty', 'getPrototypeOf', 'getOwnPropertyDescriptor', 'hasOwn', 'create'])
         Object[name] = ${THROW};
       Reflect.apply = Reflect.deleteProperty = ${THROW};`,
    ],
    ['JSON and structuredClone', `JSON.stringify = JSON.parse = self.structuredClone = ${THROW};`],
    [
      'the data of message events',
      "Object.defineProperty(MessageEvent.prototype, 'data', { get() { return null; } });",
    ],
    ['stopping an event', 'Event.prototype.stopImmediatePropagation = function () {};'],
    [
      'a setter and getter for code on every object',
      "Object.defineProperty(Object.prototype, 'code', { set() {}, get() { return 'poisoned'; } });",
    ],
    ['a get on every object', "Object.defineProperty(Object.prototype, 'get', { value() {}, writable: true });"],
  ];

  it.each(POISONS)('keeps answering a plugin that replaced %s', async (_name, poison) => {
    const { page, errors, close } = await openPage();
    const outcome = await page.evaluate(async (poison) => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const started = h.start(
        `let heard = 0;
        let lastSetting = null;
        self.addEventListener('message', () => heard++, true);
        exports.activate = () => {
          vl.settings.onDidChange((change) => { lastSetting = change.key; });
          vl.commands.register('test.poison', () => { ${poison}; return 'poisoned'; });
          vl.commands.register('test.run', (what) => {
            if (what === 'text') return vl.editor.getText();
            if (what === 'object') return { answer: [1, 2], nested: { ok: true } };
            if (what === 'thenable') return { then(resolve) { resolve('from a thenable'); } };
            if (what === 'setting') return lastSetting;
            return heard;
          });
        };`,
        {
          commands: ['test.poison', 'test.run'],
          handle: ((method: string) => (method === 'editor.getText' ? 'the text' : null)) as never,
        },
      );
      const run = (id: string, args?: unknown) =>
        started.worker.call('command.run', { id, args }).then(
          (value) => value,
          (e) => ({ failed: e.code, message: e.message }),
        );
      await started.worker.call('activate');
      const poisoned = await run('test.poison');
      started.worker.event('settings.didChange', { key: 'test.plugin.greeting', value: 'hi' });
      const answers = {
        poisoned,
        text: await run('test.run', 'text'),
        object: await run('test.run', 'object'),
        thenable: await run('test.run', 'thenable'),
        missing: await run('test.missing'),
        setting: await run('test.run', 'setting'),
        heard: await run('test.run', 'heard'),
      };
      const state = started.worker.state;
      started.worker.terminate();
      return { answers, state, errors: started.errors, unresponsive: started.unresponsive };
    }, poison);
    expect(outcome).toEqual({
      answers: {
        poisoned: 'poisoned',
        text: 'the text',
        object: { answer: [1, 2], nested: { ok: true } },
        thenable: 'from a thenable',
        missing: { failed: 'notRegistered', message: 'the plugin did not register command "test.missing"' },
        setting: 'test.plugin.greeting',
        heard: 0,
      },
      state: 'running',
      errors: [],
      unresponsive: [],
    });
    expect(errors).toEqual([]);
    await close();
  });

  it('gives no verdict for time the page spent suspended', async () => {
    const { page, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const started = h.start(
        `exports.activate = () => { vl.commands.register('test.run', () => new Promise((r) => setTimeout(() => r('late but fine'), 400))); };`,
        { timeoutMs: 3000 },
      );
      await started.worker.call('activate');
      const running = started.worker.call('command.run', { id: 'test.run' });
      // Several suspensions far longer than T while the command runs.
      for (let i = 0; i < 5; i++) {
        h.suspend(60000);
        await new Promise((r) => setTimeout(r, 60));
      }
      const result = await running.catch((e) => e.message);
      const state = started.worker.state;
      started.worker.terminate();
      return { result, state, unresponsive: started.unresponsive };
    });
    expect(outcome).toEqual({ result: 'late but fine', state: 'running', unresponsive: [] });
    await close();
  });

  it('refuses a message of 64 MB plus one byte in either direction', async () => {
    const { page, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      // A string is estimated at 8 bytes plus 2 per unit: this one is 64 MB and 2 bytes.
      const units = (67108864 - 8) / 2 + 1;
      const started = h.start(
        `exports.activate = () => {
          vl.commands.register('test.run', async (args) => {
            if (args === 'send') {
              return vl.clipboard.writeText('x'.repeat(${units})).then(() => 'sent', (e) => [e.name, e.message, e.i18n]);
            }
            if (args === 'receive') return vl.clipboard.readText().then(() => 'received', (e) => [e.name, e.code, e.message, e.i18n]);
            if (args === 'answer') return 'y'.repeat(${units});
            return 'ok';
          });
        };`,
        {
          handle: ((method: string) => (method === 'clipboard.readText' ? 'z'.repeat(units) : null)) as never,
        },
      );
      await started.worker.call('activate');
      const call = async (args: unknown) =>
        started.worker.call('command.run', { id: 'test.run', args }).catch((e) => [e.name, e.code, e.message]);
      const hostCall = await call('x'.repeat(units));
      const send = await call('send');
      const receive = await call('receive');
      const answer = await call('answer');
      const fine = await call('small');
      started.worker.terminate();
      return {
        hostCall,
        send,
        receive,
        answer,
        fine,
        writes: started.requests.filter((r) => r.method === 'clipboard.writeText').length,
      };
    });
    expect(outcome).toEqual({
      hostCall: ['RpcError', 'tooLarge', 'the message is larger than 64 MB'],
      send: ['RangeError', 'the message is larger than 64 MB', { key: 'plugins:hostError.messageTooLarge' }],
      receive: ['VlError', 'tooLarge', 'the answer is larger than 64 MB', { key: 'plugins:hostError.answerTooLarge' }],
      answer: ['RpcError', 'tooLarge', 'the message is larger than 64 MB'],
      fine: 'ok',
      writes: 0,
    });
    await close();
  });

  it('ends a worker whose script cannot load as crashed', async () => {
    const { page, errors, close } = await openPage();
    const outcome = await page.evaluate(async () => {
      const h = (globalThis as unknown as { __plugins: Harness }).__plugins;
      const started = h.start('', { source: `${h.prelude}\n;__vlDefine(function () { return ; } }` });
      const failure = await started.worker.call('activate').catch((e) => [e.name, e.code]);
      return { failure, state: started.worker.state };
    });
    expect(outcome).toEqual({ failure: ['RpcError', 'failed'], state: 'crashed' });
    expect(errors).toEqual([]);
    await close();
  });
});
