// A page that runs plugin workers exactly as the editor starts them, with the host's requests
// answered by the test and a clock the test can move forward.
import { buildWorkerSource, WORKER_PRELUDE } from '../../../src/features/plugins/worker/worker-source';
import { browserWorkerEnvironment, PluginWorker } from '../../../src/features/plugins/worker/plugin-worker';
import type { PluginRequestHandler } from '../../../src/features/plugins/worker/types';

let clockOffset = 0;
const environment = { ...browserWorkerEnvironment, now: () => performance.now() + clockOffset };

export interface Started {
  worker: PluginWorker;
  errors: { message: string; code: string; i18n?: unknown }[];
  unresponsive: string[];
  requests: { method: string; params: unknown }[];
}

function start(
  script: string,
  options: { timeoutMs?: number; commands?: string[]; handle?: PluginRequestHandler; source?: string } = {},
): Started {
  const started: Started = { worker: null as never, errors: [], unresponsive: [], requests: [] };
  started.worker = new PluginWorker(
    {
      label: 'Test Plugin',
      source: options.source ?? buildWorkerSource('test.plugin', 'main.js', script),
      data: {
        apiVersion: 1,
        plugin: { id: 'test.plugin', name: 'Test Plugin', version: '1.0.0' },
        settings: { 'test.plugin.greeting': 'hello' },
        l10n: { hello: 'Hello {{ name }}' },
        locale: 'en',
        commands: options.commands ?? ['test.run'],
        panels: [],
      },
      timeoutMs: options.timeoutMs ?? 10000,
      onRequest: (method, params) => {
        started.requests.push({ method, params });
        return options.handle ? options.handle(method, params) : null;
      },
      onUnresponsive: (reason) => started.unresponsive.push(reason.message),
      onPluginError: (error) => started.errors.push({ message: error.message, code: error.code, i18n: error.i18n }),
    },
    environment,
  );
  return started;
}

const ROUND_TRIP_PLUGIN = `exports.activate = () => {
  vl.commands.register('test.run', async (count) => {
    let last;
    for (let i = 0; i < count; i++) last = await vl.editor.getVersion();
    return last;
  });
};`;

/** `count` vl.editor.getVersion round trips in a plugin worker; answers the time in ms. */
async function pluginRoundTrips(count: number): Promise<{ ms: number; sourceLength: number }> {
  let version = 0;
  const source = buildWorkerSource('bench.plugin', 'main.js', ROUND_TRIP_PLUGIN);
  const { worker } = start(ROUND_TRIP_PLUGIN, {
    source,
    timeoutMs: 300000,
    handle: () => ({ documentId: 'doc-1', version: ++version }),
  });
  await worker.call('activate');
  const begin = performance.now();
  await worker.call('command.run', { id: 'test.run', args: count });
  const ms = performance.now() - begin;
  worker.terminate();
  return { ms, sourceLength: source.length };
}

/**
 * The same round trips with a bare worker of the same source size: it posts a request, the page
 * answers it at once, nothing checked or counted on either side.
 */
async function echoRoundTrips(count: number, sourceLength: number): Promise<number> {
  const script = `
onmessage = (e) => {
  if (e.data.k !== 'go') return;
  let i = 0;
  const next = () => { if (i++ < e.data.count) postMessage({ k: 'req', id: i, method: 'editor.getVersion', params: {} }); else postMessage({ k: 'done' }); };
  onmessage = () => next();
  next();
};
postMessage({ k: 'ready' });
`;
  const padding = '//' + ' '.repeat(Math.max(0, sourceLength - script.length - 3)) + '\n';
  const url = URL.createObjectURL(new Blob([padding + script], { type: 'text/javascript' }));
  const worker = new Worker(url, { name: 'echo' });
  let version = 0;
  await new Promise<void>((resolve) => (worker.onmessage = () => resolve()));
  const begin = performance.now();
  await new Promise<void>((resolve) => {
    worker.onmessage = (e) => {
      if (e.data.k === 'done') return resolve();
      worker.postMessage({ k: 'res', id: e.data.id, ok: true, value: { documentId: 'doc-1', version: ++version } });
    };
    worker.postMessage({ k: 'go', count });
  });
  const ms = performance.now() - begin;
  worker.terminate();
  URL.revokeObjectURL(url);
  return ms;
}

Object.assign(globalThis, {
  __plugins: {
    start,
    buildWorkerSource,
    prelude: WORKER_PRELUDE,
    pluginRoundTrips,
    echoRoundTrips,
    /** Moves the clock on, as if the page had been suspended that long. */
    suspend(ms: number) {
      clockOffset += ms;
    },
  },
});
