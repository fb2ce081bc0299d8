// The page's idle moments: requestIdleCallback where the browser has it, a short timer elsewhere.

/** Milliseconds of work per slice when the browser gives no idle deadline. */
const SLICE_MS = 8;
/** The wait between slices without idle callbacks: long enough for a frame to paint. */
const FALLBACK_DELAY_MS = 40;

/** Runs `work` later with the milliseconds it may take; answers a function that cancels it. */
export type IdleScheduler = (work: (budgetMs: number) => void) => () => void;

export const browserIdle = (): IdleScheduler => {
  const host = globalThis as {
    requestIdleCallback?: (
      run: (deadline: { timeRemaining(): number }) => void,
      options?: { timeout: number },
    ) => number;
    cancelIdleCallback?: (handle: number) => void;
  };
  const { requestIdleCallback: request, cancelIdleCallback: cancel } = host;
  if (typeof request === 'function' && typeof cancel === 'function') {
    // A busy page still gets a slice each second; a callback run by that timeout has no idle
    // time left, and takes a slice of its own.
    return (work) => {
      const handle = request.call(globalThis, (deadline) => work(deadline.timeRemaining() || SLICE_MS), {
        timeout: 1000,
      });
      return () => cancel.call(globalThis, handle);
    };
  }
  return (work) => {
    const handle = setTimeout(() => work(SLICE_MS), FALLBACK_DELAY_MS);
    return () => clearTimeout(handle);
  };
};
