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
      startData: {
        apiVersion: 1,
        plugin: { id: 'test.plugin', name: 'Test Plugin', version: '1.0.0' },
        settings: { 'test.plugin.greeting': 'hello' },
        l10n: { hello: 'Hello {{ name }}' },
        locale: 'en',
        commands: options.commands ?? ['test.run'],
        panels: [],
      },
      timeoutMs: options.timeoutMs ?? 10000,
      handleRequest: (method, params) => {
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

Object.assign(globalThis, {
  __plugins: {
    start,
    buildWorkerSource,
    prelude: WORKER_PRELUDE,
    /** Moves the clock on, as if the page had been suspended that long. */
    suspend(ms: number) {
      clockOffset += ms;
    },
  },
});
