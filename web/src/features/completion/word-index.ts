// The words of a document, counted per leaf of the editor's persistent text tree, so that an
// edit costs the leaves it replaced and not a rescan of the document.
import type { Text } from '@codemirror/state';
import { acceptsWord, type WordCharset } from './charset';
import { foldUnit } from './score';

export const MAX_INDEXED_LENGTH = 5_242_880;
export const MAX_INDEXED_LINE = 10_000;

export interface WordOptions {
  charset: WordCharset;
  ignoreNumbers: boolean;
}

export const optionsKey = (o: WordOptions) => (o.ignoreNumbers ? '1' : '0') + o.charset.key;

/** The bucket of a word: its folded first character. */
export const bucketOf = (word: string) => foldUnit(word[0]!);

/** Calls `add` for every word of a text; lines longer than the limit are skipped when asked. */
export function eachWord(text: string, o: WordOptions, add: (word: string) => void, skipLongLines = false): void {
  const { charset, ignoreNumbers } = o;
  const n = text.length;
  let lineStart = 0;
  let i = 0;
  while (i < n) {
    if (skipLongLines && i === lineStart) {
      let end = text.indexOf('\n', i);
      if (end < 0) end = n;
      if (end - i > MAX_INDEXED_LINE) {
        i = end + 1;
        lineStart = i;
        continue;
      }
    }
    const code = text.charCodeAt(i);
    if (code === 10) {
      i++;
      lineStart = i;
      continue;
    }
    if (!charset.isWordAt(text, i)) {
      i++;
      continue;
    }
    const start = i;
    while (i < n && charset.isWordAt(text, i)) i++;
    const run = text.slice(start, i);
    if (acceptsWord(run, charset, ignoreNumbers)) add(run);
  }
}

function leavesOf(text: Text, into: Map<Text, number>): void {
  const children = text.children;
  if (children === null) into.set(text, (into.get(text) ?? 0) + 1);
  else for (const child of children) leavesOf(child, into);
}

export class WordIndex {
  key = '';
  leaves = new Map<Text, number>();
  buckets = new Map<string, Map<string, number>>();
  distinct = 0;
  synced: Text | null = null;
  scanned = 0;

  clear(key: string): void {
    this.key = key;
    this.leaves = new Map();
    this.buckets = new Map();
    this.distinct = 0;
    this.synced = null;
  }

  private count(word: string, delta: number): void {
    const b = bucketOf(word);
    let bucket = this.buckets.get(b);
    if (!bucket) {
      if (delta < 0) return;
      bucket = new Map();
      this.buckets.set(b, bucket);
    }
    const next = (bucket.get(word) ?? 0) + delta;
    if (next > 0) {
      if (!bucket.has(word)) this.distinct++;
      bucket.set(word, next);
    } else if (bucket.delete(word)) {
      this.distinct--;
      if (bucket.size === 0) this.buckets.delete(b);
    }
  }

  private apply(leaf: Text, times: number, o: WordOptions): void {
    const text = leaf.sliceString(0);
    this.scanned += text.length;
    eachWord(text, o, (word) => this.count(word, times), true);
  }

  /**
   * Brings the index up to the text within the deadline (a `performance.now()` time); answers
   * whether it finished. Work done before the deadline is kept for the next call.
   */
  sync(text: Text, o: WordOptions, deadline: number): boolean {
    const key = optionsKey(o);
    if (key !== this.key) this.clear(key);
    if (text.length > MAX_INDEXED_LENGTH) {
      this.clear(key);
      this.synced = text;
      return true;
    }
    if (this.synced === text) return true;
    const current = new Map<Text, number>();
    leavesOf(text, current);
    for (const [leaf, had] of this.leaves) {
      const now = current.get(leaf) ?? 0;
      if (had <= now) continue;
      if (performance.now() > deadline) return false;
      this.apply(leaf, now - had, o);
      if (now === 0) this.leaves.delete(leaf);
      else this.leaves.set(leaf, now);
    }
    for (const [leaf, now] of current) {
      const had = this.leaves.get(leaf) ?? 0;
      if (now <= had) continue;
      if (performance.now() > deadline) return false;
      this.apply(leaf, now - had, o);
      this.leaves.set(leaf, now);
    }
    this.synced = text;
    return true;
  }

  /** The counts of one bucket, or of all buckets for none. */
  counts(bucket: string | null): ReadonlyMap<string, number> {
    if (bucket !== null) return this.buckets.get(bucket) ?? new Map();
    const all = new Map<string, number>();
    for (const b of this.buckets.values()) for (const [word, n] of b) all.set(word, n);
    return all;
  }
}

const SLICE_DELAY_MS = 12;
const SLICE_MS = 8;

/** Finishes unfinished indexes in the background: 8 ms of work, 12 ms apart. */
export class BackgroundIndexer {
  private readonly jobs = new Map<WordIndex, { text: Text; options: WordOptions }>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  schedule(index: WordIndex, text: Text, options: WordOptions): void {
    this.jobs.set(index, { text, options });
    this.timer ??= setTimeout(() => this.run(), SLICE_DELAY_MS);
  }

  get pending(): number {
    return this.jobs.size;
  }

  private run(): void {
    this.timer = null;
    const deadline = performance.now() + SLICE_MS;
    for (const [index, job] of this.jobs) {
      if (!index.sync(job.text, job.options, deadline)) break;
      this.jobs.delete(index);
    }
    if (this.jobs.size > 0) this.timer = setTimeout(() => this.run(), SLICE_DELAY_MS);
  }
}
