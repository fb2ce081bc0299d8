// Line diff on sequences of line ids: histogram-style anchoring (the rarest lines common to
// both sides, matched in order), Myers' linear-space middle snake where no anchor exists, all
// under a work budget. Pure and synchronous; callers slice it with `step(limit)`.

export interface Hunk {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

export type LineDiffMode = 'histogram' | 'myers';

export const DEFAULT_DIFF_BUDGET = 40_000_000;
const UNIFIED_DIFF_BUDGET = 1_500_000;
const MAX_ANCHOR_COUNT = 64;
/** Marks a Myers vector entry whose furthest point would lie outside the region. */
const UNREACHABLE = -1;

type Anchoring = 'none' | 'split' | 'noAnchor';

/** Copies both sides into 32-bit arrays, keeping small ids and renumbering the rest. */
function denseIds(a: ArrayLike<unknown>, b: ArrayLike<unknown>): { a: Int32Array; b: Int32Array; alphabet: number } {
  const limit = 4 * (a.length + b.length) + 1024;
  let max = -1;
  let small = true;
  for (const side of [a, b]) {
    for (let i = 0; i < side.length && small; i++) {
      const id = side[i];
      if (typeof id !== 'number' || !Number.isInteger(id) || id < 0 || id >= limit) small = false;
      else if (id > max) max = id;
    }
  }
  if (small)
    return {
      a: Int32Array.from(a as ArrayLike<number>),
      b: Int32Array.from(b as ArrayLike<number>),
      alphabet: max + 1,
    };
  const numbers = new Map<unknown, number>();
  const renumber = (side: ArrayLike<unknown>) => {
    const out = new Int32Array(side.length);
    for (let i = 0; i < side.length; i++) {
      let n = numbers.get(side[i]);
      if (n === undefined) {
        n = numbers.size;
        numbers.set(side[i], n);
      }
      out[i] = n;
    }
    return out;
  };
  const denseA = renumber(a);
  const denseB = renumber(b);
  return { a: denseA, b: denseB, alphabet: numbers.size };
}

export class LineDiffer {
  private readonly a: Int32Array;
  private readonly b: Int32Array;
  private readonly budget: number;
  private readonly myersOnly: boolean;
  private work = 0;
  private wasTruncated = false;
  /** Pending regions, five values each: fromA, toA, fromB, toB, Myers-only (1) or not (0). */
  private readonly pending: number[] = [];
  private readonly hunks: number[] = [];
  // Per-id scratch, invalidated by the generation stamp instead of being cleared.
  private generation = 0;
  private readonly stamp: Int32Array;
  private readonly countA: Int32Array;
  private readonly countB: Int32Array;
  private readonly head: Int32Array;
  private readonly nextB: Int32Array;
  private forward = new Int32Array(0);
  private backward = new Int32Array(0);

  constructor(
    a: ArrayLike<unknown>,
    b: ArrayLike<unknown>,
    budget = DEFAULT_DIFF_BUDGET,
    mode: LineDiffMode = 'histogram',
  ) {
    const dense = denseIds(a, b);
    this.a = dense.a;
    this.b = dense.b;
    this.budget = budget;
    this.myersOnly = mode === 'myers';
    this.stamp = new Int32Array(dense.alphabet);
    this.countA = new Int32Array(dense.alphabet);
    this.countB = new Int32Array(dense.alphabet);
    this.head = new Int32Array(dense.alphabet);
    this.nextB = new Int32Array(this.b.length);
    this.pending.push(0, this.a.length, 0, this.b.length, this.myersOnly ? 1 : 0);
  }

  get done(): boolean {
    return this.pending.length === 0;
  }

  get cost(): number {
    return this.work;
  }

  get truncated(): boolean {
    return this.wasTruncated;
  }

  /** Processes whole regions while the work of this call stays below `limit`; answers `done`. */
  step(limit?: number): boolean {
    const start = this.work;
    const pending = this.pending;
    while (pending.length > 0 && (limit === undefined || this.work - start < limit)) {
      const myersOnly = pending.pop() === 1;
      const toB = pending.pop()!;
      const fromB = pending.pop()!;
      const toA = pending.pop()!;
      const fromA = pending.pop()!;
      this.region(fromA, toA, fromB, toB, myersOnly);
    }
    return this.done;
  }

  /** The hunks sorted by fromA then fromB, touching ones merged. */
  result(): Hunk[] {
    const list: Hunk[] = [];
    for (let i = 0; i < this.hunks.length; i += 4) {
      list.push({ fromA: this.hunks[i]!, toA: this.hunks[i + 1]!, fromB: this.hunks[i + 2]!, toB: this.hunks[i + 3]! });
    }
    return mergeTouching(list);
  }

  private record(fromA: number, toA: number, fromB: number, toB: number): void {
    this.hunks.push(fromA, toA, fromB, toB);
  }

  private giveUp(fromA: number, toA: number, fromB: number, toB: number): void {
    this.wasTruncated = true;
    this.record(fromA, toA, fromB, toB);
  }

  private region(fromA: number, toA: number, fromB: number, toB: number, myersOnly: boolean): void {
    const { a, b } = this;
    while (fromA < toA && fromB < toB && a[fromA] === b[fromB]) {
      fromA++;
      fromB++;
    }
    while (fromA < toA && fromB < toB && a[toA - 1] === b[toB - 1]) {
      toA--;
      toB--;
    }
    this.work += 1;
    if (fromA === toA || fromB === toB) {
      if (fromA !== toA || fromB !== toB) this.record(fromA, toA, fromB, toB);
      return;
    }
    if (this.work > this.budget) {
      this.giveUp(fromA, toA, fromB, toB);
      return;
    }
    if (!myersOnly) {
      const anchoring = this.anchor(fromA, toA, fromB, toB);
      if (anchoring === 'none') {
        this.record(fromA, toA, fromB, toB);
        return;
      }
      if (anchoring === 'split') return;
    }
    const snake = this.middleSnake(fromA, toA, fromB, toB);
    if (!snake) {
      this.giveUp(fromA, toA, fromB, toB);
      return;
    }
    // The back end's engine gives the same hunks: both sides of a snake stay Myers-only.
    const [startA, startB, endA, endB] = snake;
    this.pending.push(endA, toA, endB, toB, 1);
    this.pending.push(fromA, startA, fromB, startB, 1);
  }

  private anchor(fromA: number, toA: number, fromB: number, toB: number): Anchoring {
    const { a, b, stamp, countA, countB, head, nextB } = this;
    const generation = ++this.generation;
    for (let i = fromA; i < toA; i++) {
      const id = a[i]!;
      if (stamp[id] !== generation) {
        stamp[id] = generation;
        countA[id] = 0;
        countB[id] = 0;
        head[id] = -1;
      }
      countA[id]!++;
    }
    let common = false;
    for (let j = toB - 1; j >= fromB; j--) {
      const id = b[j]!;
      if (stamp[id] !== generation) continue;
      countB[id]!++;
      nextB[j] = head[id]!;
      head[id] = j;
      common = true;
    }
    // Counted also when nothing is common, as the back end's engine does.
    this.work += toA - fromA + (toB - fromB);
    if (!common) return 'none';

    let k = MAX_ANCHOR_COUNT + 1;
    for (let i = fromA; i < toA && k > 1; i++) {
      const id = a[i]!;
      const count = countA[id]!;
      if (count < k && count === countB[id]) k = count;
    }
    if (k > MAX_ANCHOR_COUNT) return 'noAnchor';

    const pairA: number[] = [];
    const pairB: number[] = [];
    for (let i = fromA; i < toA; i++) {
      const id = a[i]!;
      if (countA[id] !== k || countB[id] !== k) continue;
      const position = head[id]!;
      head[id] = nextB[position]!;
      pairA.push(i);
      pairB.push(position);
    }
    this.work += toA - fromA + pairA.length;

    const chain = longestIncreasingChain(pairB);
    const gaps: number[] = [];
    let prevA = fromA;
    let prevB = fromB;
    for (const index of chain) {
      gaps.push(prevA, pairA[index]!, prevB, pairB[index]!);
      prevA = pairA[index]! + 1;
      prevB = pairB[index]! + 1;
    }
    gaps.push(prevA, toA, prevB, toB);
    for (let g = gaps.length - 4; g >= 0; g -= 4) {
      const gapFromA = gaps[g]!;
      const gapToA = gaps[g + 1]!;
      const gapFromB = gaps[g + 2]!;
      const gapToB = gaps[g + 3]!;
      const emptyA = gapFromA === gapToA;
      const emptyB = gapFromB === gapToB;
      if (!emptyA && !emptyB) this.pending.push(gapFromA, gapToA, gapFromB, gapToB, 0);
      else if (!emptyA || !emptyB) this.record(gapFromA, gapToA, gapFromB, gapToB);
    }
    return 'split';
  }

  private ensureVectors(size: number): void {
    if (this.forward.length >= size) return;
    const grow = (old: Int32Array) => {
      const next = new Int32Array(size);
      next.set(old);
      return next;
    };
    this.forward = grow(this.forward);
    this.backward = grow(this.backward);
  }

  /**
   * Myers' middle snake: [startA, startB, endA, endB] in document lines, or null when the
   * budget ran out or no overlap was found.
   */
  private middleSnake(fromA: number, toA: number, fromB: number, toB: number): [number, number, number, number] | null {
    const { a, b } = this;
    const n = toA - fromA;
    const m = toB - fromB;
    const delta = n - m;
    const odd = (delta & 1) !== 0;
    const dMax = Math.ceil((n + m) / 2);
    this.ensureVectors(2 * dMax + 3);
    const fwd = this.forward;
    const bwd = this.backward;
    const offset = dMax + 1;
    fwd[offset + 1] = 0;
    bwd[offset + 1] = 0;

    for (let d = 0; d <= dMax; d++) {
      if (this.work > this.budget) return null;
      for (let k = -d; k <= d; k += 2) {
        const x0 = furthest(fwd, offset, k, d, n, m);
        if (x0 === UNREACHABLE) {
          fwd[offset + k] = UNREACHABLE;
          this.work += 1;
          continue;
        }
        const y0 = x0 - k;
        let x = x0;
        let y = y0;
        while (x < n && y < m && a[fromA + x] === b[fromB + y]) {
          x++;
          y++;
        }
        this.work += x - x0 + 1;
        fwd[offset + k] = x;
        const reverse = delta - k;
        if (odd && reverse >= -(d - 1) && reverse <= d - 1) {
          const back = bwd[offset + reverse]!;
          if (back !== UNREACHABLE && x + back >= n) return [fromA + x0, fromB + y0, fromA + x, fromB + y];
        }
      }
      for (let k = -d; k <= d; k += 2) {
        const x0 = furthest(bwd, offset, k, d, n, m);
        if (x0 === UNREACHABLE) {
          bwd[offset + k] = UNREACHABLE;
          this.work += 1;
          continue;
        }
        const y0 = x0 - k;
        let x = x0;
        let y = y0;
        while (x < n && y < m && a[toA - 1 - x] === b[toB - 1 - y]) {
          x++;
          y++;
        }
        this.work += x - x0 + 1;
        bwd[offset + k] = x;
        const reverse = delta - k;
        if (!odd && reverse >= -d && reverse <= d) {
          const ahead = fwd[offset + reverse]!;
          if (ahead !== UNREACHABLE && x + ahead >= n) return [toA - x, toB - y, toA - x0, toB - y0];
        }
      }
    }
    return null;
  }
}

/**
 * The start of the furthest-reaching path on diagonal k after d edits, taken from the
 * neighbouring diagonals of round d - 1; moves that would leave the n × m region do not count.
 */
function furthest(v: Int32Array, offset: number, k: number, d: number, n: number, m: number): number {
  if (d === 0) return 0;
  let best = UNREACHABLE;
  if (k < d) {
    const down = v[offset + k + 1]!;
    if (down !== UNREACHABLE && down - k <= m) best = down;
  }
  if (k > -d) {
    const prev = v[offset + k - 1]!;
    if (prev !== UNREACHABLE && prev + 1 <= n && prev + 1 > best) best = prev + 1;
  }
  return best;
}

/** Indices of the longest chain with increasing values, by patience sorting. */
function longestIncreasingChain(values: readonly number[]): number[] {
  const tops: number[] = [];
  const predecessor = new Int32Array(values.length);
  for (let i = 0; i < values.length; i++) {
    const value = values[i]!;
    let low = 0;
    let high = tops.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (values[tops[mid]!]! >= value) high = mid;
      else low = mid + 1;
    }
    predecessor[i] = low > 0 ? tops[low - 1]! : -1;
    tops[low] = i;
  }
  const chain: number[] = new Array(tops.length);
  let at = tops.length > 0 ? tops[tops.length - 1]! : -1;
  for (let i = tops.length - 1; i >= 0; i--) {
    chain[i] = at;
    at = predecessor[at]!;
  }
  return chain;
}

function mergeTouching(hunks: Hunk[]): Hunk[] {
  hunks.sort((x, y) => x.fromA - y.fromA || x.fromB - y.fromB);
  const merged: Hunk[] = [];
  for (const hunk of hunks) {
    const last = merged[merged.length - 1];
    if (last && last.toA === hunk.fromA && last.toB === hunk.fromB) {
      last.toA = hunk.toA;
      last.toB = hunk.toB;
    } else {
      merged.push({ ...hunk });
    }
  }
  return merged;
}

export function lineDiff(
  a: ArrayLike<unknown>,
  b: ArrayLike<unknown>,
  budget = DEFAULT_DIFF_BUDGET,
  mode: LineDiffMode = 'histogram',
): Hunk[] {
  const differ = new LineDiffer(a, b, budget, mode);
  differ.step();
  return differ.result();
}

interface SplitText {
  lines: string[];
  endsWithBreak: boolean;
}

function splitText(text: string): SplitText {
  if (text === '') return { lines: [], endsWithBreak: true };
  const normal = text.replace(/\r\n?/g, '\n');
  const endsWithBreak = normal.endsWith('\n');
  const lines = normal.split('\n');
  if (endsWithBreak) lines.pop();
  return { lines, endsWithBreak };
}

const NO_NEWLINE = '\\ No newline at end of file';

function rangeText(start: number, count: number): string {
  const first = count === 0 ? start : start + 1;
  return count === 1 ? `${first}` : `${first},${count}`;
}

/** The unified diff of two texts, or undefined when they do not differ. */
export function unifiedDiff(
  textA: string,
  textB: string,
  labelA: string,
  labelB: string,
  context = 3,
): string | undefined {
  const a = splitText(textA);
  const b = splitText(textB);
  const sameLines = a.lines.length === b.lines.length && a.lines.every((line, i) => line === b.lines[i]);
  if (sameLines && a.endsWithBreak === b.endsWithBreak) return undefined;

  // A last line without a break differs from the same text with one: it pairs only with the
  // other side's break-less last line, so a hunk never runs past it and a changed final-break
  // state shows as that line removed and added again. Lines hold no '\n', so the key is unique.
  const ids = new Map<string, number>();
  const idsOf = (side: SplitText) =>
    side.lines.map((line, index) => {
      const key = !side.endsWithBreak && index === side.lines.length - 1 ? `\n${line}` : line;
      let id = ids.get(key);
      if (id === undefined) {
        id = ids.size;
        ids.set(key, id);
      }
      return id;
    });
  const hunks = lineDiff(idsOf(a), idsOf(b), UNIFIED_DIFF_BUDGET);
  if (hunks.length === 0) return undefined;

  const groups: Hunk[][] = [];
  for (const hunk of hunks) {
    const group = groups[groups.length - 1];
    const previous = group?.[group.length - 1];
    if (group && previous && hunk.fromA - previous.toA <= 2 * context && hunk.fromB - previous.toB <= 2 * context)
      group.push(hunk);
    else groups.push([hunk]);
  }

  const out = [`--- ${labelA}`, `+++ ${labelB}`];
  const lastA = a.endsWithBreak ? -1 : a.lines.length - 1;
  const lastB = b.endsWithBreak ? -1 : b.lines.length - 1;
  const emit = (prefix: string, line: string, index: number, lastWithoutBreak: number) => {
    out.push(prefix + line);
    if (index === lastWithoutBreak) out.push(NO_NEWLINE);
  };
  for (const group of groups) {
    const first = group[0]!;
    const final = group[group.length - 1]!;
    const startA = Math.max(0, first.fromA - context);
    const endA = Math.min(a.lines.length, final.toA + context);
    const startB = Math.max(0, first.fromB - context);
    const endB = Math.min(b.lines.length, final.toB + context);
    out.push(`@@ -${rangeText(startA, endA - startA)} +${rangeText(startB, endB - startB)} @@`);
    let atA = startA;
    for (const hunk of group) {
      for (; atA < hunk.fromA; atA++) emit(' ', a.lines[atA]!, atA, lastA);
      for (let i = hunk.fromA; i < hunk.toA; i++) emit('-', a.lines[i]!, i, lastA);
      for (let i = hunk.fromB; i < hunk.toB; i++) emit('+', b.lines[i]!, i, lastB);
      atA = hunk.toA;
    }
    for (; atA < endA; atA++) emit(' ', a.lines[atA]!, atA, lastA);
  }
  return out.join('\n') + '\n';
}
