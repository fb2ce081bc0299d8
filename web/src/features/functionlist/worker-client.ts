// Sends symbol jobs to the shared worker; a time-out or a second job for one document restarts it.
import type { SymbolAnswer, SymbolJob, SymbolRequest } from './worker-protocol';
import { runJob } from './worker-protocol';
import type { SymbolResult } from './symbols';

export const JOB_TIMEOUT_MS = 20000;

export type JobFailure = 'cancelled' | 'timeout' | 'failed';

export class SymbolJobError extends Error {
  constructor(
    readonly code: JobFailure,
    message: string = code,
  ) {
    super(message);
  }
}

export interface WorkerPort {
  postMessage(message: SymbolRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<SymbolAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

interface Pending {
  docKey: string;
  resolve(result: SymbolResult): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

export function createSymbolWorker(): WorkerPort {
  return new Worker(new URL('./symbols.worker.ts', import.meta.url), {
    type: 'module',
    name: 'symbols.worker',
  }) as unknown as WorkerPort;
}

export class SymbolWorkerClient {
  private worker: WorkerPort | null = null;
  private readonly pending = new Map<number, Pending>();
  private nextId = 0;

  /** Without a factory (no worker support) every job runs directly. */
  constructor(
    private readonly factory: (() => WorkerPort) | null = typeof Worker === 'undefined' ? null : createSymbolWorker,
    private readonly timeoutMs = JOB_TIMEOUT_MS,
  ) {}

  run(docKey: string, text: string, job: SymbolJob): Promise<SymbolResult> {
    if (!this.factory) {
      try {
        return Promise.resolve(runJob(text, job));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    }
    if (this.isBusy(docKey)) this.restart();
    const worker = this.ensureWorker();
    const id = ++this.nextId;
    return new Promise<SymbolResult>((resolve, reject) => {
      const timer = setTimeout(() => {
        const late = this.pending.get(id);
        if (!late) return;
        this.pending.delete(id);
        this.restart();
        late.reject(new SymbolJobError('timeout'));
      }, this.timeoutMs);
      this.pending.set(id, { docKey, resolve, reject, timer });
      worker.postMessage({ id, text, job });
    });
  }

  isBusy(docKey: string): boolean {
    for (const job of this.pending.values()) if (job.docKey === docKey) return true;
    return false;
  }

  /** Cancelling stops the worker, which also cancels the jobs of other documents. */
  cancel(docKey: string): void {
    if (this.isBusy(docKey)) this.restart();
  }

  dispose(): void {
    this.restart();
  }

  private ensureWorker(): WorkerPort {
    if (this.worker) return this.worker;
    const worker = this.factory!();
    worker.onmessage = (event) => this.answered(event.data);
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.failAll(new SymbolJobError('failed', event.message || 'worker failed'));
    };
    this.worker = worker;
    return worker;
  }

  private answered(message: SymbolAnswer): void {
    const job = this.pending.get(message.id);
    if (!job) return;
    this.pending.delete(message.id);
    clearTimeout(job.timer);
    if ('error' in message) job.reject(new Error(message.error));
    else job.resolve(message.result);
  }

  private failAll(error: Error): void {
    this.worker?.terminate();
    this.worker = null;
    const jobs = [...this.pending.values()];
    this.pending.clear();
    for (const job of jobs) {
      clearTimeout(job.timer);
      job.reject(error);
    }
  }

  private restart(): void {
    this.failAll(new SymbolJobError('cancelled'));
  }
}
