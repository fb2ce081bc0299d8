// Hands Regex Lab runs to a worker with a time-out: a run that takes too long, or that a newer
// run replaces, is stopped by ending the worker.
import { runRegex, type RegexJob, type RegexResult } from './regex';

export const REGEX_TIMEOUT_MS = 1000;

/** What the worker posts: that it began a run, then the run's result. */
export type RegexWorkerMessage = { id: number; started: true } | { id: number; result: RegexResult };

export interface RegexWorkerPort {
  postMessage(message: { id: number; job: RegexJob }): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<RegexWorkerMessage>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export function createRegexWorker(): RegexWorkerPort {
  return new Worker(new URL('./regex.worker.ts', import.meta.url), {
    type: 'module',
    name: 'regex.worker',
  }) as unknown as RegexWorkerPort;
}

/** What a run ends with when it was replaced by a newer one; never shown. */
export const SUPERSEDED: RegexResult = { ok: false, error: 'superseded' };

interface Pending {
  id: number;
  resolve(result: RegexResult): void;
  /** Set once the worker began the run. */
  timer: ReturnType<typeof setTimeout> | null;
}

export class RegexRunner {
  private worker: RegexWorkerPort | null = null;
  private pending: Pending | null = null;
  private nextId = 0;

  /** Without a factory (no worker support) runs go straight to the engine. */
  constructor(
    private readonly factory: (() => RegexWorkerPort) | null = typeof Worker === 'undefined' ? null : createRegexWorker,
    private readonly timeoutMs = REGEX_TIMEOUT_MS,
  ) {}

  run(job: RegexJob): Promise<RegexResult> {
    if (!this.factory) return Promise.resolve(runRegex(job));
    // A run still going is of no use any more and may never end: stop it.
    if (this.pending) this.finish(SUPERSEDED, true);
    const worker = this.ensureWorker();
    const id = ++this.nextId;
    return new Promise<RegexResult>((resolve) => {
      this.pending = { id, resolve, timer: null };
      worker.postMessage({ id, job });
    });
  }

  /** The time limit runs from the worker's start of the run: a fresh worker may take long to load
   * on a busy machine, and that is not the pattern's time. */
  private started(id: number): void {
    const pending = this.pending;
    if (pending?.id !== id || pending.timer) return;
    pending.timer = setTimeout(() => {
      if (this.pending?.id === id) this.finish({ ok: false, error: 'timeout', timedOut: true }, true);
    }, this.timeoutMs);
  }

  dispose(): void {
    if (this.pending) this.finish(SUPERSEDED, true);
    this.worker?.terminate();
    this.worker = null;
  }

  private finish(result: RegexResult, stop: boolean): void {
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    if (pending.timer) clearTimeout(pending.timer);
    if (stop) {
      this.worker?.terminate();
      this.worker = null;
    }
    pending.resolve(result);
  }

  private ensureWorker(): RegexWorkerPort {
    if (this.worker) return this.worker;
    const worker = this.factory!();
    worker.onmessage = ({ data }) => {
      if ('started' in data) this.started(data.id);
      else if (this.pending?.id === data.id) this.finish(data.result, false);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.finish({ ok: false, error: event.message || 'worker failed' }, true);
    };
    this.worker = worker;
    return worker;
  }
}
