// The numbers written in a text, and their count, sum, minimum and maximum.

const NUMBER = /(?<![\p{L}\p{N}_.])-?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][-+]?\d+)?(?![\p{L}\p{N}_])/gu;

export interface NumberStats {
  count: number;
  sum: number;
  min: number;
  max: number;
}

export function numberStats(texts: readonly string[]): NumberStats | null {
  let count = 0;
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (const text of texts) {
    for (const match of text.matchAll(NUMBER)) {
      const value = Number(match[0]);
      count++;
      sum += value;
      if (value < min) min = value;
      if (value > max) max = value;
    }
  }
  return count === 0 ? null : { count, sum, min, max };
}
