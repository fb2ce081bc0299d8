// One running plugin: a classic worker started from its source text as a Blob URL, the protocol
// peer that carries calls and requests, and the watchdog that stops it when it no longer answers.
// The worker is created here, by the page's own code; nothing that can reach the back end (the
// launch token of the desktop host) ever goes into its source or its messages.
import { readWorkerMessage, type HostMessage } from './protocol';
import { RpcError } from './rpc-error';
import { RpcPeer } from './rpc-peer';
import { Watchdog } from './watchdog';
import type { PluginCall, PluginWorkerOptions, PluginWorkerPort, PluginWorkerState } from './types';

/** What the worker object offers; a real `Worker` in the page. */
export interface WorkerHandle {
  postMessage(message: unknown): void;
  terminate(): void;
  addEventListener(type: 'message' | 'messageerror' | 'error', listener: (event: Event) => void): void;
}

export interface PluginWorkerEnvironment {
  /** Starts a classic worker from a script address. */
  createWorker(url: string, name: string): WorkerHandle;
  createUrl(source: string): string;
  revokeUrl(url: string): void;
  now(): number;
}

export const browserWorkerEnvironment: PluginWorkerEnvironment = {
  createWorker: (url, name) => new Worker(url, { name }),
  createUrl: (source) => URL.createObjectURL(new Blob([source], { type: 'text/javascript' })),
  revokeUrl: (url) => URL.revokeObjectURL(url),
  now: () => performance.now(),
};

export class PluginWorker implements PluginWorkerPort {
  private stateNow: PluginWorkerState = 'starting';
  readonly ready: Promise<void>;
  private resolveReady!: () => void;
  private rejectReady!: (error: Error) => void;
  private readonly worker: WorkerHandle;
  private url: string | null;
  private readonly peer: RpcPeer;
  private readonly watchdog: Watchdog;
  private timer: ReturnType<typeof setInterval> | null = null;
  private stopReason: RpcError | null = null;
  private timeoutMs: number;

  constructor(
    private readonly options: PluginWorkerOptions,
    private readonly env: PluginWorkerEnvironment = browserWorkerEnvironment,
  ) {
    this.ready = new Promise<void>((resolve, reject) => {
      this.resolveReady = resolve;
      this.rejectReady = reject;
    });
    this.timeoutMs = options.timeoutMs;
    // A failed start is reported through the host's own handling of `ready` or `call`.
    this.ready.catch(() => {});
    this.peer = new RpcPeer((message) => this.worker.postMessage(message), options.onRequest, {
      requestStarted: () => this.watchdog.enterBusy(),
    });
    this.watchdog = new Watchdog({
      timeoutMs: options.timeoutMs,
      now: env.now,
      ping: (n) => this.post({ k: 'ping', n }),
      callTimedOut: (id) => this.timeOut(id),
      unresponsive: () => this.becomeUnresponsive(),
    });
    this.url = env.createUrl(options.source);
    this.worker = env.createWorker(this.url, options.label);
    this.worker.addEventListener('message', (event) => {
      this.revokeUrl();
      this.receive((event as MessageEvent).data);
    });
    this.worker.addEventListener('messageerror', () => {
      this.revokeUrl();
      this.workerError('a message from the plugin could not be read');
    });
    this.worker.addEventListener('error', (event) => {
      this.revokeUrl();
      event.preventDefault();
      this.workerError((event as ErrorEvent).message);
    });
    this.startTimer();
  }

  get state(): PluginWorkerState {
    return this.stateNow;
  }

  async call(method: PluginCall, params?: unknown): Promise<unknown> {
    await this.ready;
    const { id, result } = this.peer.call(method, params);
    if (this.peer.methodOf(id) === undefined) return result;
    this.watchdog.addCall(id);
    try {
      return await result;
    } finally {
      this.watchdog.removeCall(id);
    }
  }

  event(name: string, data: unknown): void {
    if (this.stateNow === 'running') this.peer.event(name, data);
  }

  setTimeoutMs(ms: number): void {
    if (this.stateNow !== 'starting' && this.stateNow !== 'running') return;
    this.timeoutMs = ms;
    this.watchdog.setTimeoutMs(ms);
    this.startTimer();
  }

  terminate(): void {
    const { label } = this.options;
    this.stop('stopped', new RpcError(`${label} was stopped`, 'cancelled', { key: 'stopped', vars: { name: label } }));
  }

  private startTimer(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = setInterval(() => this.watchdog.tick(), this.watchdog.tickMs);
  }

  private post(message: HostMessage): void {
    try {
      this.worker.postMessage(message);
    } catch {
      // Only pings come through here; one that cannot be posted goes unanswered like a lost one.
    }
  }

  private receive(data: unknown): void {
    if (this.stopReason) return;
    const message = readWorkerMessage(data);
    if (!message) return;
    switch (message.k) {
      case 'loaded':
        if (this.stateNow !== 'starting') return;
        this.stateNow = 'running';
        this.post({ k: 'init', data: this.options.data });
        this.resolveReady();
        return;
      case 'ret':
        this.peer.settle(message.id, message);
        return;
      case 'req':
        void this.peer.answer(message.id, message.method, message.params);
        return;
      case 'pong':
        this.watchdog.pong(message.n);
        return;
      case 'error':
        this.options.onPluginError(RpcError.fromWire(message));
        return;
    }
  }

  private workerError(message: string): void {
    if (this.stopReason) return;
    if (this.stateNow === 'starting') {
      const error = message
        ? new RpcError(message, 'failed')
        : new RpcError('the script could not be loaded', 'failed', { key: 'scriptLoad' });
      this.stop('crashed', error);
      return;
    }
    this.options.onPluginError(new RpcError(message || 'the plugin failed', 'failed'));
  }

  private timeOut(id: number): void {
    const method = this.peer.methodOf(id);
    if (method === undefined) return;
    const seconds = String(Math.round(this.timeoutMs / 1000));
    this.peer.fail(
      id,
      new RpcError(`${method} did not finish within ${seconds} s`, 'timeout', { key: 'timeout', vars: { seconds } }),
    );
  }

  private becomeUnresponsive(): void {
    const { label } = this.options;
    const reason = new RpcError(`${label} is not responding`, 'notResponding', {
      key: 'notResponding',
      vars: { name: label },
    });
    if (this.stop('unresponsive', reason)) this.options.onUnresponsive(reason);
  }

  /** Stops once; answers whether this call did it. */
  private stop(state: 'crashed' | 'stopped' | 'unresponsive', reason: RpcError): boolean {
    if (this.stopReason) return false;
    this.stopReason = reason;
    this.stateNow = state;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.watchdog.stop();
    this.peer.close(reason);
    this.rejectReady(reason);
    this.worker.terminate();
    this.revokeUrl();
    return true;
  }

  private revokeUrl(): void {
    if (this.url === null) return;
    this.env.revokeUrl(this.url);
    this.url = null;
  }
}
