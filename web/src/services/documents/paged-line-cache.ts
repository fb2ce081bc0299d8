// Lines of a paged file in blocks of 128, least recently used dropped first, bounded in blocks
// and in UTF-16 units of text.
import type { PagedLine } from './paged-file';

export const BLOCK_LINES = 128;
export const MAX_BLOCKS = 256;
export const MAX_UNITS = 33_554_432;
/** Lines arrive cut to this many units by the back end. */
export const CACHE_MAX_CHARS = 10_000;

interface Block {
  lines: PagedLine[];
  /** The readable line count the block was fetched for. */
  readable: number;
  chars: number;
}

export type BlockFetch = (start: number, count: number) => Promise<PagedLine[]>;

export class PagedLineCache {
  /** Insertion order is the use order: the first entry is the least recently used. */
  private readonly blocks = new Map<number, Block>();
  private readonly fetching = new Set<number>();
  private readonly failed = new Set<number>();
  private generation = 0;
  private readableLines = 0;
  /** The index was complete when readable was last set, so the last line may still grow. */
  private tailMayGrow = false;
  private units = 0;
  onDidLoad: (() => void) | null = null;

  constructor(private readonly fetch: BlockFetch) {}

  get readable(): number {
    return this.readableLines;
  }

  get size(): number {
    return this.blocks.size;
  }

  get charCount(): number {
    return this.units;
  }

  /** The line when its block is cached (which then counts as used); else asks for the block. */
  get(line: number): PagedLine | undefined {
    if (line < 0 || line >= this.readableLines) return undefined;
    const key = Math.floor(line / BLOCK_LINES);
    const block = this.blocks.get(key);
    if (!block) {
      this.request(key);
      return undefined;
    }
    this.blocks.delete(key);
    this.blocks.set(key, block);
    return block.lines[line - key * BLOCK_LINES];
  }

  peek(line: number): PagedLine | undefined {
    if (line < 0 || line >= this.readableLines) return undefined;
    const key = Math.floor(line / BLOCK_LINES);
    return this.blocks.get(key)?.lines[line - key * BLOCK_LINES];
  }

  prefetch(from: number, to: number): void {
    const first = Math.max(0, Math.floor(from));
    const last = Math.min(Math.floor(to), this.readableLines - 1);
    if (last < first) return;
    for (let key = Math.floor(first / BLOCK_LINES); key <= Math.floor(last / BLOCK_LINES); key++) {
      if (!this.blocks.has(key)) this.request(key);
    }
  }

  setReadable(readable: number, done: boolean): void {
    if (this.tailMayGrow && readable !== this.readableLines && this.readableLines > 0) {
      this.drop(Math.floor((this.readableLines - 1) / BLOCK_LINES));
    }
    this.tailMayGrow = done;
    if (readable === this.readableLines) return;
    this.readableLines = readable;
    this.failed.clear();
    for (const [key, block] of [...this.blocks]) {
      const end = key * BLOCK_LINES + block.lines.length;
      if (block.lines.length < BLOCK_LINES && end < readable) this.drop(key);
    }
  }

  clear(): void {
    this.generation++;
    this.blocks.clear();
    this.fetching.clear();
    this.failed.clear();
    this.units = 0;
  }

  private drop(key: number): void {
    const block = this.blocks.get(key);
    if (!block) return;
    this.units -= block.chars;
    this.blocks.delete(key);
  }

  private request(key: number): void {
    if (this.fetching.has(key) || this.failed.has(key)) return;
    this.fetching.add(key);
    const generation = this.generation;
    const readable = this.readableLines;
    this.fetch(key * BLOCK_LINES, BLOCK_LINES).then(
      (lines) => {
        if (generation !== this.generation) return;
        this.fetching.delete(key);
        this.drop(key);
        const chars = lines.reduce((sum, line) => sum + line.text.length, 0);
        this.blocks.set(key, { lines, readable, chars });
        this.units += chars;
        while (this.blocks.size > 1 && (this.blocks.size > MAX_BLOCKS || this.units > MAX_UNITS)) {
          this.drop(this.blocks.keys().next().value as number);
        }
        this.onDidLoad?.();
      },
      (error: unknown) => {
        if (generation !== this.generation) return;
        this.fetching.delete(key);
        this.failed.add(key);
        console.warn('[vantorel] reading lines failed', error);
      },
    );
  }
}
