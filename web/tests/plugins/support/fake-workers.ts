// A stand-in for the plugin worker: it records what the host asks and answers as a test tells it,
// and lets the test play the worker's part (errors, an unresponsive verdict).
import { RpcError } from '../../../src/features/plugins/worker/rpc-error';
import type {
  PluginWorkerPort as PluginWorker,
  PluginWorkerFactory,
  PluginWorkerOptions,
  PluginWorkerState,
} from '../../../src/features/plugins/worker/types';

export class FakeWorker implements PluginWorker {
  state: PluginWorkerState = 'running';
  readonly ready = Promise.resolve();
  readonly calls: Array<{ method: string; params: unknown }> = [];
  readonly events: Array<{ name: string; data: unknown }> = [];
  timeoutMs: number;
  /** How the worker answers a call; by default at once with nothing. */
  answer: (method: string, params: unknown) => Promise<unknown> = async () => undefined;

  constructor(readonly options: PluginWorkerOptions) {
    this.timeoutMs = options.timeoutMs;
  }

  call(method: string, params?: unknown): Promise<unknown> {
    this.calls.push({ method, params });
    return this.answer(method, params);
  }

  event(name: string, data: unknown): void {
    if (this.state === 'running') this.events.push({ name, data });
  }

  setTimeoutMs(ms: number): void {
    this.timeoutMs = ms;
  }

  terminate(): void {
    this.state = 'stopped';
  }

  /** The plugin's code reports an error. */
  fail(message: string): void {
    this.options.onPluginError(new RpcError(message));
  }

  /** The watchdog gives up on the worker. */
  hang(): void {
    this.state = 'unresponsive';
    this.options.onUnresponsive(new RpcError('not responding', 'notResponding'));
  }
}

export class FakeWorkers implements PluginWorkerFactory {
  readonly created: FakeWorker[] = [];
  /** Set up each new worker before the host calls it. */
  prepare: (worker: FakeWorker) => void = () => undefined;

  buildSource(pluginId: string, main: string, script: string): string {
    return `// ${pluginId}/${main}\n${script}`;
  }

  create(options: PluginWorkerOptions): FakeWorker {
    const worker = new FakeWorker(options);
    this.prepare(worker);
    this.created.push(worker);
    return worker;
  }

  last(): FakeWorker {
    const worker = this.created[this.created.length - 1];
    if (!worker) throw new Error('no worker was created');
    return worker;
  }
}
