// Downloads the preview's tests hold half-way, as a slow server would: a held address reports
// part of its body and waits until it is released or the download is cancelled.
export class DownloadHolds {
  private readonly held = new Map<string, Array<() => void>>();

  hold(url: string, on: boolean): void {
    const href = new URL(url).href;
    if (on) {
      if (!this.held.has(href)) this.held.set(href, []);
      return;
    }
    const waiting = this.held.get(href) ?? [];
    this.held.delete(href);
    for (const release of waiting) release();
  }

  isHeld(url: string): boolean {
    return this.held.has(new URL(url).href);
  }

  /** Settles when the address is released; rejects with `stop()` when the signal aborts first. */
  wait(url: string, signal: AbortSignal | undefined, stop: () => Error): Promise<void> {
    const waiting = this.held.get(new URL(url).href);
    if (!waiting) return Promise.resolve();
    return new Promise<void>((resolve, reject) => {
      const abort = () => reject(stop());
      if (signal?.aborted) return abort();
      signal?.addEventListener('abort', abort, { once: true });
      waiting.push(() => {
        signal?.removeEventListener('abort', abort);
        resolve();
      });
    });
  }
}
