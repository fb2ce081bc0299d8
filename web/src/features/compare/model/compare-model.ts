// One open compare's model: its line index, kept across recomputes and fed with every edit of
// the compared documents, the last compare's hunks to start the next one from, and the road
// from two texts to a compare result.
import type { CompareBackend } from '../../../backend/domains/compare';
import { diffPrepared, rediffAround, type DiffedSequences } from './engine';
import { LineIndex, sharedEnds, type TextEdit } from './line-index';
import type { KeptMoves } from './moves';
import { buildResult, INLINE_BUDGET } from './result';
import type { CompareOptions, CompareResult, CompareText, KeyOptions, LineSpan } from './types';

export interface CompareInput {
  textA: CompareText;
  textB: CompareText;
  /** Limits a side to these lines (a compare of selections). */
  rangeA?: LineSpan;
  rangeB?: LineSpan;
  options: CompareOptions;
  /** Either side is a large file in restricted mode: no inline differences. */
  restricted?: boolean;
  signal?: AbortSignal;
}

const sameKeys = (x: KeyOptions, y: KeyOptions) =>
  x.ignoreSpaces === y.ignoreSpaces && x.ignoreCase === y.ignoreCase && x.ignoreEmptyLines === y.ignoreEmptyLines;

export class CompareModel {
  private index: LineIndex | null = null;
  private last: DiffedSequences | null = null;
  private moves: KeptMoves | null = null;

  constructor(private readonly compare: CompareBackend) {}

  /** An edit of side 0 (a) or 1 (b), with the text before and after it. */
  applyEdit(side: 0 | 1, startText: CompareText, newText: CompareText, edit: TextEdit): void {
    this.index?.applyEdit(side, startText, newText, edit);
  }

  /** The line index in use, for inspection. */
  get lineIndex(): LineIndex | null {
    return this.index;
  }

  async compute(input: CompareInput): Promise<CompareResult> {
    const { options, signal } = input;
    signal?.throwIfAborted();
    if (!this.index || !sameKeys(this.index.options, options)) this.index = new LineIndex({ ...options });
    const index = this.index;
    const prepared = index.prepare(input.textA, input.textB, input.rangeA, input.rangeB);
    try {
      const { seq: seqA } = prepared.a;
      const { seq: seqB } = prepared.b;
      // The hunks depend on the id sequences alone, so the last ones serve whatever the texts.
      const last = this.last;
      const diff =
        (last &&
          rediffAround(last, seqA, seqB, [sharedEnds(prepared.a, last.seqA), sharedEnds(prepared.b, last.seqB)])) ??
        (await diffPrepared(prepared, input.textA.length + input.textB.length, this.compare, signal));
      signal?.throwIfAborted();
      this.last = { seqA, seqB, diff };
      const built = await buildResult(prepared, diff, {
        options,
        approximate: diff.approximate,
        inlineBudget: input.restricted ? 0 : INLINE_BUDGET,
        keptMoves: this.moves,
        signal,
      });
      this.moves = built.moves;
      return built.result;
    } finally {
      index.release(prepared);
    }
  }
}
