// Comparing two documents line by line; lines travel as ids, equal text equal id.

export interface DiffLinesResult {
  hunks: Array<{ fromA: number; toA: number; fromB: number; toB: number }>;
  truncated: boolean;
}

export interface CompareBackend {
  diffLines(
    idsA: ArrayLike<number>,
    idsB: ArrayLike<number>,
    options?: { signal?: AbortSignal; budget?: number },
  ): Promise<DiffLinesResult>;
}
