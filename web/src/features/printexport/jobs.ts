// The one print, export or copy that runs at a time: 16 ms slices that yield to the page, a
// progress notification with Cancel for large ranges, and the cancel itself.
import type { NotificationService } from '../../services/ui/notifications';
import { yieldToLoop } from '../../base/yield';

export const SLICE_MS = 16;
/** Ranges of this many characters or more show their progress. */
export const PROGRESS_FROM = 2_097_152;

export type JobKind = 'print' | 'export' | 'copy';

export class Cancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'Cancelled';
  }
}

export interface JobContext {
  readonly signal: AbortSignal;
  /** Yields to the event loop once the current slice has run 16 ms; throws `Cancelled` after a cancel. */
  checkpoint(): Promise<void>;
  /** Yields now (for work that measures its own slices). */
  yieldNow(): Promise<void>;
  /** Overall progress from 0 to 1. */
  progress(fraction: number): void;
}

export interface JobTexts {
  busy: string;
  cancelled: string;
  cancel: string;
  progress(kind: JobKind, percent: number): string;
}

const now = () => (typeof performance === 'undefined' ? Date.now() : performance.now());

export class JobRunner {
  private current: AbortController | null = null;

  constructor(
    private readonly notifications: NotificationService,
    private readonly texts: () => JobTexts,
  ) {}

  get busy(): boolean {
    return this.current !== null;
  }

  /** Cancels the running job, if any. */
  cancel(): void {
    this.current?.abort();
  }

  /**
   * Runs `work` unless another job is running ("busy" shown, undefined answered). A cancelled
   * job shows "Cancelled." and answers undefined; other errors pass through.
   */
  async run<T>(kind: JobKind, size: number, work: (ctx: JobContext) => Promise<T>): Promise<T | undefined> {
    const texts = this.texts();
    if (this.current) {
      this.notifications.warn(texts.busy);
      return undefined;
    }
    const controller = new AbortController();
    this.current = controller;
    const signal = controller.signal;
    let sliceStart = now();
    let shown = -1;
    let noteId: number | null = null;
    const showProgress = (percent: number) => {
      const message = texts.progress(kind, percent);
      if (noteId === null) {
        noteId = this.notifications.show({
          kind: 'info',
          message,
          timeout: 0,
          actions: [{ label: texts.cancel, run: () => controller.abort() }],
        });
        return;
      }
      const id = noteId;
      this.notifications.items.set(this.notifications.items.get().map((n) => (n.id === id ? { ...n, message } : n)));
    };
    const ctx: JobContext = {
      signal,
      yieldNow: async () => {
        await yieldToLoop();
        sliceStart = now();
        if (signal.aborted) throw new Cancelled();
      },
      checkpoint: async () => {
        if (signal.aborted) throw new Cancelled();
        if (now() - sliceStart < SLICE_MS) return;
        await ctx.yieldNow();
      },
      progress: (fraction) => {
        if (size < PROGRESS_FROM) return;
        const percent = Math.floor(Math.min(1, Math.max(0, fraction)) * 100);
        if (percent === shown) return;
        shown = percent;
        showProgress(percent);
      },
    };
    try {
      ctx.progress(0);
      return await work(ctx);
    } catch (error) {
      if (error instanceof Cancelled || signal.aborted) {
        this.notifications.show({ kind: 'info', message: texts.cancelled, timeout: 2500 });
        return undefined;
      }
      throw error;
    } finally {
      if (noteId !== null) this.notifications.dismiss(noteId);
      this.current = null;
    }
  }
}
