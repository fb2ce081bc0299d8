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

/** Groups below this size are finished by insertion sort. */
const INSERTION_SORT_BELOW = 24;
/** Groups from this size are split by two code units at once when the buckets stay few. */
const TWO_UNITS_FROM = 1024;
/** Most buckets a two-unit pass may use. */
const MOST_TWO_UNIT_BUCKETS = 1 << 16;

/**
 * Every key's code units as ranks 1..radix-1 in code-unit order of the alphabet that occurs
 * (0 stands for "past the end"), concatenated: key k is `units[starts[k], starts[k + 1])`.
 * One flat array keeps the radix passes off the string objects; a byte per unit when the
 * alphabet allows halves the fresh memory, which costs more than the copy itself.
 */
interface RankedUnits {
  units: Uint8Array | Uint16Array;
  starts: Int32Array;
  radix: number;
}

/**
 * Copies the keys into `units` as ids in order of first appearance (`ids[unit]`, 0 = unseen)
 * and answers how many distinct units there are, or -1 once there are more than `most`.
 */
function copyAsIds(
  keys: readonly string[],
  units: Uint8Array | Uint16Array,
  starts: Int32Array,
  ids: Uint16Array,
  most: number,
): number {
  let distinct = 0;
  let at = 0;
  for (let k = 0; k < keys.length; k++) {
    const key = keys[k]!;
    starts[k] = at;
    for (let i = 0; i < key.length; i++) {
      const unit = key.charCodeAt(i);
      let id = ids[unit]!;
      if (id === 0) {
        if (distinct === most) return -1;
        id = ids[unit] = ++distinct;
      }
      units[at++] = id;
    }
  }
  starts[keys.length] = at;
  return distinct;
}

/** Null when all 65,536 code units occur: with "past the end" they need more than two bytes. */
function rankedUnits(keys: readonly string[]): RankedUnits | null {
  let total = 0;
  for (let k = 0; k < keys.length; k++) total += keys[k]!.length;
  const starts = new Int32Array(keys.length + 1);
  let ids = new Uint16Array(65536);
  let units: Uint8Array | Uint16Array = new Uint8Array(total);
  let distinct = copyAsIds(keys, units, starts, ids, 255);
  if (distinct < 0) {
    ids = new Uint16Array(65536);
    units = new Uint16Array(total);
    distinct = copyAsIds(keys, units, starts, ids, 65535);
    if (distinct < 0) return null;
  }
  // Ids follow first appearance; ranks follow the code units.
  const rankOfId = new Uint16Array(distinct + 1);
  let rank = 0;
  for (let unit = 0; unit < 65536; unit++) if (ids[unit]) rankOfId[ids[unit]!] = ++rank;
  for (let i = 0; i < total; i++) units[i] = rankOfId[units[i]!]!;
  return { units, starts, radix: distinct + 1 };
}

/** Compares keys a and b from unit `depth` on; both agree before it. */
function compareFrom({ units, starts }: RankedUnits, a: number, b: number, depth: number): number {
  let pa = starts[a]! + depth;
  let pb = starts[b]! + depth;
  const ea = starts[a + 1]!;
  const eb = starts[b + 1]!;
  for (; pa < ea && pb < eb; pa++, pb++) {
    const difference = units[pa]! - units[pb]!;
    if (difference !== 0) return difference;
  }
  return ea - pa - (eb - pb);
}

/** Stable insertion sort of `order[lo, hi)`, whose keys agree before `depth`. */
function insertionSort(ranked: RankedUnits, order: Int32Array, lo: number, hi: number, depth: number): void {
  for (let i = lo + 1; i < hi; i++) {
    const value = order[i]!;
    let j = i - 1;
    while (j >= lo && compareFrom(ranked, value, order[j]!, depth) < 0) {
      order[j + 1] = order[j]!;
      j--;
    }
    order[j + 1] = value;
  }
}

/**
 * Sorts `order` (indices into `keys`, ascending) by code-unit order of the keys, equal keys by
 * index: a most-significant-unit-first radix sort over the ranked units. Each group of keys
 * that agree so far is split by its next one or two units with a counting pass, which keeps
 * the group's order, so every group stays in index order and the sort is stable.
 */
function sortByCodeUnits(keys: readonly string[], order: Int32Array): void {
  const ranked = rankedUnits(keys);
  if (!ranked) {
    const sorted = Array.from(order).sort((a, b) => (keys[a]! < keys[b]! ? -1 : keys[a]! > keys[b]! ? 1 : a - b));
    order.set(sorted);
    return;
  }
  const { units, starts, radix } = ranked;
  const twoUnits = radix * radix <= MOST_TWO_UNIT_BUCKETS;
  const counts = new Int32Array((twoUnits ? radix * radix : radix) + 1);
  const digits = new Uint16Array(order.length);
  const copy = new Int32Array(order.length);
  const stack: number[] = [0, order.length, 0];
  while (stack.length > 0) {
    const depth = stack.pop()!;
    const hi = stack.pop()!;
    const lo = stack.pop()!;
    const size = hi - lo;
    if (size < INSERTION_SORT_BELOW) {
      insertionSort(ranked, order, lo, hi, depth);
      continue;
    }
    const width = twoUnits && size >= TWO_UNITS_FROM ? 2 : 1;
    const buckets = width === 2 ? radix * radix : radix;
    if (buckets > 4 * size) {
      // A wide alphabet and a small group: counting would cost more than comparing.
      const group = Array.from(order.subarray(lo, hi));
      group.sort((a, b) => compareFrom(ranked, a, b, depth) || a - b);
      order.set(group, lo);
      continue;
    }
    counts.fill(0, 0, buckets + 1);
    for (let i = lo; i < hi; i++) {
      const key = order[i]!;
      const at = starts[key]! + depth;
      const end = starts[key + 1]!;
      let digit = at < end ? units[at]! : 0;
      if (width === 2) digit = digit * radix + (at + 1 < end ? units[at + 1]! : 0);
      digits[i] = digit;
      counts[digit + 1]!++;
    }
    for (let b = 1; b <= buckets; b++) counts[b]! += counts[b - 1]!;
    for (let i = lo; i < hi; i++) copy[lo + counts[digits[i]!]!++] = order[i]!;
    order.set(copy.subarray(lo, hi), lo);
    // counts[b] is now the end of bucket b; a bucket whose last unit is "past the end" holds
    // equal keys and is done.
    for (let b = 0, start = 0; b < buckets; b++) {
      const end = counts[b]!;
      if (end - start > 1 && b % radix !== 0) stack.push(lo + start, lo + end, depth + width);
      start = end;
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
): Int32Array {
  const rule = orderRule(order, collator);
  if (order === 'Lex' || order === 'LexIgnoreCase') {
    const keys = order === 'Lex' ? keysFrom : keysFrom.map((text) => rule.key(text) as string);
    const indices = new Int32Array(keys.length);
    for (let i = 0; i < indices.length; i++) indices[i] = i;
    sortByCodeUnits(keys, indices);
    return descending ? reverseRuns(indices, (a, b) => keys[a] === keys[b]) : indices;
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
  return Int32Array.from([...keyed.map((entry) => entry.index), ...keyless]);
}

/** `items` in the given order of their indices. */
export function inOrder<T>(items: readonly T[], order: ArrayLike<number>): T[] {
  const result = new Array<T>(order.length);
  for (let i = 0; i < order.length; i++) result[i] = items[order[i]!]!;
  return result;
}
