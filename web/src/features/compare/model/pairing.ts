// Pairing the changed lines of a block by similarity, so that an edited line faces its old self
// and unrelated lines stay removed and added.

const MIN_SIMILARITY = 0.3;
const BIGRAM_CHARS = 400;
const MAX_ALIGNED_PAIRS = 4096;
const EPSILON = 1e-9;

function bigrams(key: string): Map<string, number> {
  const counts = new Map<string, number>();
  const end = Math.min(key.length, BIGRAM_CHARS);
  for (let i = 0; i + 1 < end; i++) {
    const gram = key.slice(i, i + 2);
    counts.set(gram, (counts.get(gram) ?? 0) + 1);
  }
  return counts;
}

function dice(x: Map<string, number>, y: Map<string, number>): number {
  let total = 0;
  let shared = 0;
  for (const count of x.values()) total += count;
  for (const [gram, count] of y) {
    total += count;
    const other = x.get(gram);
    if (other !== undefined) shared += Math.min(other, count);
  }
  return total === 0 ? 0 : (2 * shared) / total;
}

/** Similarity of two keys from 0 to 1. */
export function similarity(x: string, y: string): number {
  if (x === y) return 1;
  if (x.length === 0 || y.length === 0) return 0;
  if (x.length === 1 || y.length === 1) return x[0] === y[0] ? 0.5 : 0;
  return dice(bigrams(x), bigrams(y));
}

/**
 * Order-preserving pairs [left, right] of indexes into `left` and `right` with the best total
 * similarity, counting only pairs of similarity 0.3 or more; large blocks pair line t with line t.
 */
export function pairBySimilarity(left: readonly string[], right: readonly string[]): Array<[number, number]> {
  const n = left.length;
  const m = right.length;
  if (n === 0 || m === 0) return [];
  if (n === 1 && m === 1) return [[0, 0]];
  const grams = new Map<string, Map<string, number>>();
  const gramsOf = (key: string) => {
    let counts = grams.get(key);
    if (!counts) grams.set(key, (counts = bigrams(key)));
    return counts;
  };
  const score = (x: string, y: string) => {
    if (x === y) return 1;
    if (x.length < 2 || y.length < 2) return similarity(x, y);
    return dice(gramsOf(x), gramsOf(y));
  };
  if (n * m > MAX_ALIGNED_PAIRS) {
    const pairs: Array<[number, number]> = [];
    for (let t = 0; t < Math.min(n, m); t++) if (score(left[t]!, right[t]!) >= MIN_SIMILARITY) pairs.push([t, t]);
    return pairs;
  }
  const sims = new Float64Array(n * m);
  for (let i = 0; i < n; i++) for (let j = 0; j < m; j++) sims[i * m + j] = score(left[i]!, right[j]!);
  const width = m + 1;
  const best = new Float64Array((n + 1) * width);
  for (let i = 1; i <= n; i++) {
    for (let j = 1; j <= m; j++) {
      let value = Math.max(best[(i - 1) * width + j]!, best[i * width + j - 1]!);
      const sim = sims[(i - 1) * m + j - 1]!;
      if (sim >= MIN_SIMILARITY) value = Math.max(value, best[(i - 1) * width + j - 1]! + sim);
      best[i * width + j] = value;
    }
  }
  const pairs: Array<[number, number]> = [];
  let i = n;
  let j = m;
  while (i > 0 && j > 0) {
    const here = best[i * width + j]!;
    const sim = sims[(i - 1) * m + j - 1]!;
    if (sim >= MIN_SIMILARITY && Math.abs(here - (best[(i - 1) * width + j - 1]! + sim)) <= EPSILON) {
      pairs.push([i - 1, j - 1]);
      i--;
      j--;
    } else if (Math.abs(here - best[(i - 1) * width + j]!) <= EPSILON) i--;
    else j--;
  }
  return pairs.reverse();
}
