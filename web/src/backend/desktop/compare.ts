// Line comparison of two documents, sent as line ids.
import { cancelled } from '../errors';
import { withAbort } from '../jobs';
import { decodeHunks, encodeLineIds } from '../wire';
import { DesktopLogs } from './logs';
import type * as T from '../types';

export class DesktopCompare extends DesktopLogs implements T.CompareBackend {
  diffLines(idsA: ArrayLike<number>, idsB: ArrayLike<number>, options: { signal?: AbortSignal; budget?: number } = {}) {
    // An already aborted compare takes no job number.
    if (options.signal?.aborted) return Promise.reject(cancelled('comparison cancelled'));
    const id = this.ids.next('cmp');
    return withAbort(
      options.signal,
      'comparison cancelled',
      () => this.call('compare_cancel', { id }),
      async () =>
        decodeHunks(
          await this.callRaw('compare_diff_lines', encodeLineIds(idsA, idsB), { id, budget: options.budget ?? null }),
        ),
    );
  }
}
