// Long passes of a compare give the page a turn every 16 ms and stop once the compare is aborted.
import { yieldToLoop } from '../../../base/yield';

const SLICE_MS = 16;
const CHECK_EVERY = 1024;

export class Slicer {
  private sliceStart = performance.now();
  private calls = 0;

  constructor(private readonly signal: AbortSignal | undefined) {}

  /**
   * Cheap to call often: says only now and then that the clock is worth a look with `check`
   * (awaiting on every call would cost a turn of the microtask queue each).
   */
  due(): boolean {
    return ++this.calls % CHECK_EVERY === 0;
  }

  async check(): Promise<void> {
    if (performance.now() - this.sliceStart < SLICE_MS) return;
    await yieldToLoop();
    this.signal?.throwIfAborted();
    this.sliceStart = performance.now();
  }
}
