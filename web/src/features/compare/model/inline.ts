// Changed characters inside a changed line pair: CodeMirror's presentable character diff (widened
// to word boundaries) of the two keys, mapped back to offsets in each line's own text.
import { presentableDiff } from '@codemirror/merge';
import { mappedKey, type MappedKey } from './keys';
import type { InlineRanges, KeyOptions } from './types';

export const MAX_INLINE_LINE = 2000;

function addRange(out: number[], key: MappedKey, from: number, to: number): void {
  if (from >= to) return;
  const start = key.from ? key.from[from]! : from;
  const end = key.to ? key.to[to - 1]! : to;
  // Touching ranges read as one.
  if (out.length > 0 && out[out.length - 1] === start) out[out.length - 1] = end;
  else out.push(start, end);
}

/** The changed characters of two lines, or undefined when either is too long to look at. */
export function inlineDiff(lineA: string, lineB: string, options: KeyOptions): InlineRanges | undefined {
  if (lineA.length > MAX_INLINE_LINE || lineB.length > MAX_INLINE_LINE) return undefined;
  const keyA = mappedKey(lineA, options);
  const keyB = mappedKey(lineB, options);
  const ranges: InlineRanges = { a: [], b: [] };
  if (keyA.text === keyB.text) return ranges;
  for (const change of presentableDiff(keyA.text, keyB.text)) {
    addRange(ranges.a, keyA, change.fromA, change.toA);
    addRange(ranges.b, keyB, change.fromB, change.toB);
  }
  return ranges;
}
