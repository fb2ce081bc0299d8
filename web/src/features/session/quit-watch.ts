// Tells when a quit that was under way has been cancelled: while the application is quitting,
// every document close or pane change arms a short poll of `isQuitting`.
import { Emitter } from '../../base/events';

export const QUIT_POLL_MS = 200;

export class QuitCancelWatch {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private confirmed = false;
  private readonly cancelled = new Emitter<void>();
  readonly onDidCancel = this.cancelled.event;

  constructor(private readonly isQuitting: () => boolean) {}

  /** A document closed or the panes changed. */
  poke(): void {
    if (!this.isQuitting() || this.confirmed || this.timer !== null) return;
    this.arm();
  }

  private arm(): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.confirmed) return;
      if (this.isQuitting()) this.arm();
      else this.cancelled.fire();
    }, QUIT_POLL_MS);
  }

  /** The quit goes ahead. */
  confirm(): void {
    this.confirmed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
