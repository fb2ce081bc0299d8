// Line comparison of two documents, sent as line ids.
import type { CompareBackend } from '../domains/compare';
import { cancelled } from '../errors';
import { withAbort } from '../jobs';
import { decodeHunks, encodeLineIds } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopCompare(io: DesktopCaller): CompareBackend {
  return {
    diffLines: (idsA, idsB, options = {}) => {
      // An already aborted compare takes no job number.
      if (options.signal?.aborted) return Promise.reject(cancelled('comparison cancelled'));
      const id = io.ids.next('cmp');
      return withAbort(
        options.signal,
        'comparison cancelled',
        () => io.call('compare_cancel', { id }),
        async () =>
          decodeHunks(
            await io.send('compare_diff_lines', encodeLineIds(idsA, idsB), { id, budget: options.budget ?? null }),
          ),
      );
    },
  };
}
