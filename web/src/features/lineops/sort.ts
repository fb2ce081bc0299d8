// The seven sort orders: each line's key and how keys compare.

export const SORT_ORDERS = [
  'Lex',
  'LexIgnoreCase',
  'Locale',
  'Integer',
  'DecimalComma',
  'DecimalDot',
  'Length',
] as const;
export type SortOrder = (typeof SORT_ORDERS)[number];

type Key = string | bigint | number;

interface OrderRule {
  key(line: string): Key | null;
  compare(a: Key, b: Key): number;
}

const byValue = (a: Key, b: Key) => (a < b ? -1 : a > b ? 1 : 0);

const INTEGER = /^\s*([+-]?\d+)/;
const DECIMAL_COMMA = /^\s*([+-]?)(\d{1,3}(?:\.\d{3})+(?=,|\b)|\d+)?(?:,(\d*))?(?:[eE]([+-]?\d+))?/;
const DECIMAL_DOT = /^\s*([+-]?)(\d{1,3}(?:,\d{3})+(?=\.|\b)|\d+)?(?:\.(\d*))?(?:[eE]([+-]?\d+))?/;

function decimalKey(pattern: RegExp, group: string): (line: string) => number | null {
  return (line) => {
    const match = pattern.exec(line);
    if (!match) return null;
    const [, sign, integer = '', fraction = ''] = match;
    if (integer === '' && fraction === '') return null;
    const exponent = match[4] ? `e${match[4]}` : '';
    const value = Number(`${sign}${integer.split(group).join('') || '0'}.${fraction || '0'}${exponent}`);
    return Number.isFinite(value) ? value : null;
  };
}

export function orderRule(order: SortOrder, collator: Intl.Collator): OrderRule {
  switch (order) {
    case 'Lex':
      return { key: (line) => line, compare: byValue };
    case 'LexIgnoreCase':
      return { key: (line) => line.toLowerCase(), compare: byValue };
    case 'Locale':
      return { key: (line) => line, compare: (a, b) => collator.compare(a as string, b as string) };
    case 'Integer':
      return {
        key: (line) => {
          const match = INTEGER.exec(line);
          return match ? BigInt(match[1]!) : null;
        },
        compare: byValue,
      };
    case 'DecimalComma':
      return { key: decimalKey(DECIMAL_COMMA, '.'), compare: byValue };
    case 'DecimalDot':
      return { key: decimalKey(DECIMAL_DOT, ','), compare: byValue };
    case 'Length':
      return {
        key: (line) => {
          let count = 0;
          for (const _ of line) count++;
          return count;
        },
        compare: byValue,
      };
  }
}

const INSERTION_SORT_BELOW = 16;
/** Groups this large are split by a counting pass instead of a numeric sort. */
const COUNTING_PASS_FROM = 1 << 16;
/** Most bits a counting pass buckets by. */
const COUNTING_BITS = 18;
/** Exact integer bits of a double. */
const EXACT_BITS = 53;

/** Stable insertion sort of `order[lo, hi)` by whole keys, equal keys by index. */
function insertionSort(keys: readonly string[], order: Int32Array, lo: number, hi: number): void {
  for (let i = lo + 1; i < hi; i++) {
    const value = order[i]!;
    const key = keys[value]!;
    let j = i - 1;
    while (j >= lo) {
      const other = keys[order[j]!]!;
      if (!(key < other || (key === other && value < order[j]!))) break;
      order[j + 1] = order[j]!;
      j--;
    }
    order[j + 1] = value;
  }
}

interface RankedKeys {
  keys: readonly string[];
  /** Each code unit's rank 1..n in the alphabet that occurs; 0 stands for "past the end". */
  ranks: Uint16Array;
  /** Bits of one rank. */
  bits: number;
}

/**
 * Ranks the code units that occur: the small alphabet packs more units per number, and the
 * radix passes read the keys in place instead of copying them.
 */
function rankKeys(keys: readonly string[]): RankedKeys {
  const seen = new Uint8Array(65536);
  for (let k = 0; k < keys.length; k++) {
    const key = keys[k]!;
    for (let i = 0; i < key.length; i++) seen[key.charCodeAt(i)] = 1;
  }
  const ranks = new Uint16Array(65536);
  let rank = 0;
  for (let unit = 0; unit < 65536; unit++) if (seen[unit]) ranks[unit] = ++rank;
  return { keys, ranks, bits: Math.max(1, Math.ceil(Math.log2(rank + 1))) };
}

/** `count` ranks of key `index` from `depth` as one number, 0 for units past its end. */
function unitsFrom({ keys, ranks }: RankedKeys, index: number, depth: number, count: number, scale: number): number {
  const key = keys[index]!;
  const end = key.length;
  let value = 0;
  for (let u = 0, at = depth; u < count; u++, at++) value = value * scale + (at < end ? ranks[key.charCodeAt(at)]! : 0);
  return value;
}

/**
 * Sorts `order` (indices into `keys`) by code-unit order of the keys, equal keys by index.
 * Most significant units first: each group of keys that agree so far is ordered by as many of
 * its next code units as fit into one exact number (units as ranks in the alphabet that
 * occurs, then the position in the group), which the engine's numeric sort orders far faster
 * than string comparisons. Every pending group is in index order, so positions keep it stable.
 */
function sortByCodeUnits(keys: readonly string[], order: Int32Array): void {
  const ranked = rankKeys(keys);
  const { bits } = ranked;
  const unitScale = 2 ** bits;
  const packed = new Float64Array(order.length);
  const copy = new Int32Array(order.length);
  // A counting pass takes as many units as keep the buckets at 2^COUNTING_BITS or fewer.
  const countedUnits = Math.max(1, Math.floor(COUNTING_BITS / bits));
  const bucketCount = 2 ** (bits * countedUnits);
  let counts: Int32Array | null = null;
  let buckets: Int32Array | null = null;
  const stack: number[] = [0, order.length, 0];
  while (stack.length > 0) {
    const depth = stack.pop()!;
    const hi = stack.pop()!;
    const lo = stack.pop()!;
    const size = hi - lo;
    if (size < INSERTION_SORT_BELOW) {
      insertionSort(keys, order, lo, hi);
      continue;
    }
    if (size >= COUNTING_PASS_FROM) {
      counts ??= new Int32Array(bucketCount + 1);
      buckets ??= new Int32Array(order.length);
      counts.fill(0);
      for (let i = lo; i < hi; i++) {
        const bucket = unitsFrom(ranked, order[i]!, depth, countedUnits, unitScale);
        buckets[i] = bucket;
        counts[bucket + 1]!++;
      }
      for (let b = 1; b <= bucketCount; b++) counts[b]! += counts[b - 1]!;
      for (let i = lo; i < hi; i++) copy[lo + counts[buckets[i]!]!++] = order[i]!;
      order.set(copy.subarray(lo, hi), lo);
      // counts[b] is now the end of bucket b; a bucket whose last unit is "past the end" is done.
      for (let b = 0; b < bucketCount; b++) {
        const start = b === 0 ? 0 : counts[b - 1]!;
        const end = counts[b]!;
        if (end - start > 1 && b % unitScale !== 0) stack.push(lo + start, lo + end, depth + countedUnits);
      }
      continue;
    }
    const positionBits = Math.ceil(Math.log2(size));
    const units = Math.max(1, Math.floor((EXACT_BITS - positionBits) / bits));
    const positionScale = 2 ** positionBits;
    for (let i = lo; i < hi; i++)
      packed[i] = unitsFrom(ranked, order[i]!, depth, units, unitScale) * positionScale + (i - lo);
    packed.subarray(lo, hi).sort();
    copy.set(order.subarray(lo, hi), lo);
    let runStart = lo;
    let runPrefix = Math.floor(packed[lo]! / positionScale);
    for (let i = lo; i <= hi; i++) {
      let prefix = -1;
      if (i < hi) {
        prefix = Math.floor(packed[i]! / positionScale);
        order[i] = copy[lo + (packed[i]! - prefix * positionScale)]!;
      }
      if (prefix === runPrefix) continue;
      // A run whose last unit is "past the end" holds equal keys, already in index order.
      if (i - runStart > 1 && runPrefix % unitScale !== 0) stack.push(runStart, i, depth + units);
      runStart = i;
      runPrefix = prefix;
    }
  }
}

/** Reverses the order of runs of equal keys, keeping each run's order. */
function reverseRuns(order: Int32Array, equal: (a: number, b: number) => boolean): Int32Array {
  const out = new Int32Array(order.length);
  let at = 0;
  let end = order.length;
  while (end > 0) {
    let start = end - 1;
    while (start > 0 && equal(order[start - 1]!, order[end - 1]!)) start--;
    out.set(order.subarray(start, end), at);
    at += end - start;
    end = start;
  }
  return out;
}

/**
 * The new order of the lines as indices, stable in both directions; lines without a key
 * follow all others in their old order.
 */
export function sortedIndices(
  keysFrom: readonly string[],
  order: SortOrder,
  descending: boolean,
  collator: Intl.Collator,
): number[] {
  const rule = orderRule(order, collator);
  if (order === 'Lex' || order === 'LexIgnoreCase') {
    const keys = order === 'Lex' ? keysFrom : keysFrom.map((text) => rule.key(text) as string);
    let indices: Int32Array = new Int32Array(keys.length);
    for (let i = 0; i < indices.length; i++) indices[i] = i;
    sortByCodeUnits(keys, indices);
    if (descending) indices = reverseRuns(indices, (a, b) => keys[a] === keys[b]);
    return Array.from(indices);
  }
  const keyed: Array<{ index: number; key: Key }> = [];
  const keyless: number[] = [];
  keysFrom.forEach((text, index) => {
    const key = rule.key(text);
    if (key === null) keyless.push(index);
    else keyed.push({ index, key });
  });
  const sign = descending ? -1 : 1;
  keyed.sort((x, y) => sign * rule.compare(x.key, y.key));
  return [...keyed.map((entry) => entry.index), ...keyless];
}
