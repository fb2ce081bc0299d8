// One line compare run to completion: what the "compare.worker" chunk does per message.
import { LineDiffer } from '../../base/line-diff';

export interface CompareRequest {
  a: ArrayLike<number>;
  b: ArrayLike<number>;
  budget: number;
}

/** Four values per hunk: fromA, toA, fromB, toB. */
export interface CompareAnswer {
  hunks: Uint32Array;
  truncated: boolean;
}

export function packHunks(differ: LineDiffer): CompareAnswer {
  const list = differ.result();
  const hunks = new Uint32Array(list.length * 4);
  list.forEach((h, i) => hunks.set([h.fromA, h.toA, h.fromB, h.toB], i * 4));
  return { hunks, truncated: differ.truncated };
}

/** The engine to completion. */
export function compareToEnd(request: CompareRequest): CompareAnswer {
  const differ = new LineDiffer(request.a, request.b, request.budget);
  differ.step();
  return packHunks(differ);
}
