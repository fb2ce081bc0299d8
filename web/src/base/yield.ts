// Giving the event loop a turn between slices of long work.

/** Resolves after other tasks had a turn, without the clamping of nested timers. */
export function yieldToLoop(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((ok) => setTimeout(ok, 0));
  return new Promise((ok) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      ok();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * Resolves once the page has drawn its next frame and run a task after it, or after `ms` when no
 * frame comes (a hidden window draws none).
 */
export function afterNextFrame(ms: number): Promise<void> {
  if (typeof requestAnimationFrame !== 'function') return yieldToLoop();
  return new Promise((ok) => {
    const timer = setTimeout(ok, ms);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        ok();
      }, 0),
    );
  });
}

const now = () => (typeof performance === 'undefined' ? Date.now() : performance.now());

/**
 * Runs the steps in slices of about `sliceMs`, giving other tasks a turn between slices. Stops
 * early, answering false, once `alive` says the work was superseded. `spent` collects the time
 * the steps took on the page; `pausing` is called before each turn given away.
 */
export async function runSliced(
  steps: Iterable<void>,
  alive: () => boolean,
  spent: { ms: number } = { ms: 0 },
  sliceMs = 16,
  pausing?: () => void,
): Promise<boolean> {
  const iterator = steps[Symbol.iterator]();
  for (;;) {
    if (!alive()) return false;
    const start = now();
    for (;;) {
      const done = iterator.next().done;
      if (done || !alive()) {
        spent.ms += now() - start;
        return alive();
      }
      if (now() - start >= sliceMs) break;
    }
    spent.ms += now() - start;
    pausing?.();
    await yieldToLoop();
  }
}

/** Runs the steps to their end at once, answering what they return. */
export function runAtOnce<T>(steps: Iterator<void, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}
