// Tells a plugin that is slow from one that stopped answering. The host pings the worker every P
// ms and times each call against T: a call that runs out of time while pings are still answered
// fails alone; a worker that leaves a ping unanswered for T is judged unresponsive. Time in which
// the page itself was suspended (a gap of more than four ticks) is not counted against anyone.
// While the host answers a request of the worker (it may wait for the user), the calls that were
// already waiting then do not age; a call made meanwhile does, or a plugin that runs its own
// command from a command would wait on itself forever.

export interface WatchdogOptions {
  timeoutMs: number;
  now(): number;
  ping(n: number): void;
  /** A call ran out of time while the worker still answered pings. */
  callTimedOut(id: number): void;
  /** A ping went unanswered for T, or a call ran out while the last ping was unanswered. */
  unresponsive(): void;
}

interface Outstanding {
  n: number;
  sentAt: number;
}

interface TimedCall {
  elapsed: number;
  /** Requests of the worker being answered that hold this call's clock. */
  paused: number;
}

export const pingInterval = (timeoutMs: number) => Math.max(50, Math.min(5000, timeoutMs / 2));
export const tickInterval = (timeoutMs: number) => Math.max(25, Math.min(500, pingInterval(timeoutMs) / 4));

export class Watchdog {
  private timeoutMs: number;
  private lastTick: number;
  private lastPing: number;
  private outstanding: Outstanding | null = null;
  private pingCount = 0;
  private stopped = false;
  /** Each pending call, by call id. */
  private readonly calls = new Map<number, TimedCall>();

  constructor(private readonly options: WatchdogOptions) {
    this.timeoutMs = options.timeoutMs;
    this.lastTick = options.now();
    this.lastPing = this.lastTick;
  }

  get tickMs(): number {
    return tickInterval(this.timeoutMs);
  }

  setTimeoutMs(ms: number): void {
    this.timeoutMs = ms;
  }

  addCall(id: number): void {
    if (!this.stopped) this.calls.set(id, { elapsed: 0, paused: 0 });
  }

  removeCall(id: number): void {
    this.calls.delete(id);
  }

  /**
   * A request of the worker is being answered: the calls waiting now do not age until the returned
   * function is called (once the answer is ready).
   */
  enterBusy(): () => void {
    const held = [...this.calls.values()];
    for (const call of held) call.paused++;
    let left = false;
    return () => {
      if (left) return;
      left = true;
      for (const call of held) call.paused--;
    };
  }

  pong(n: number): void {
    if (this.outstanding && n >= this.outstanding.n) this.outstanding = null;
  }

  stop(): void {
    this.stopped = true;
    this.calls.clear();
  }

  tick(): void {
    if (this.stopped) return;
    const now = this.options.now();
    const tick = this.tickMs;
    let gap = now - this.lastTick;
    this.lastTick = now;
    if (gap > 4 * tick) {
      // The page was suspended: what passed beyond one tick counts for nobody.
      const excess = gap - tick;
      gap = tick;
      if (this.outstanding) this.outstanding.sentAt += excess;
      this.lastPing += excess;
    }
    const T = this.timeoutMs;
    const P = pingInterval(T);
    if (this.outstanding && now - this.outstanding.sentAt > T) {
      this.judgeUnresponsive();
      return;
    }
    if (!this.outstanding && now - this.lastPing >= P) {
      this.outstanding = { n: ++this.pingCount, sentAt: now };
      this.lastPing = now;
      this.options.ping(this.outstanding.n);
    }
    for (const [id, call] of [...this.calls]) {
      if (call.paused > 0) continue;
      call.elapsed += gap;
      if (call.elapsed < T) continue;
      if (this.outstanding && now - this.outstanding.sentAt >= P / 2) {
        this.judgeUnresponsive();
        return;
      }
      this.calls.delete(id);
      this.options.callTimedOut(id);
      if (this.stopped) return;
    }
  }

  private judgeUnresponsive(): void {
    this.stop();
    this.options.unresponsive();
  }
}
