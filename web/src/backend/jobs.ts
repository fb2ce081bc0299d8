// Job ids and the abort pattern shared by the cancellable operations.
import { BackendError, cancelled } from './errors';

export type JobKind = 'walk' | 'log' | 'hash' | 'install' | 'cmp' | 'http' | 'scan' | 'hexfind';

/** Always eight characters: the digits of one Math.random() can run short. */
function randomBase36(): string {
  let out = '';
  for (let i = 0; i < 8; i++) out += Math.floor(Math.random() * 36).toString(36);
  return out;
}

/** Per-backend prefixes fixed at creation, so ids of two page loads never collide. */
export class JobIds {
  private readonly stamp = `${Date.now().toString(36)}-${randomBase36()}`;
  private readonly counters = new Map<JobKind, number>();
  private transfers = 0;
  private watches = 0;

  prefix(kind: JobKind): string {
    return kind === 'scan' ? this.stamp : `${kind}-${this.stamp}`;
  }

  next(kind: JobKind): string {
    const n = (this.counters.get(kind) ?? 0) + 1;
    this.counters.set(kind, n);
    return `${this.prefix(kind)}-${n}`;
  }

  nextTransfer(): string {
    return `xfer-${Date.now().toString(36)}-${++this.transfers}`;
  }

  /** Single watches and folder watches share one counter. */
  nextWatch(folder: boolean): string {
    return `${folder ? 'wf' : 'w'}${++this.watches}`;
  }
}

/**
 * Fails at once when the signal is already aborted; otherwise runs the call with a one-time
 * abort listener that sends the cancel command, detached when the call settles.
 */
export async function withAbort<T>(
  signal: AbortSignal | undefined,
  message: string,
  sendCancel: () => Promise<unknown>,
  run: () => Promise<T>,
): Promise<T> {
  if (signal?.aborted) throw cancelled(message);
  const onAbort = () => {
    sendCancel().catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    return await run();
  } catch (error) {
    throw BackendError.from(error);
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}
