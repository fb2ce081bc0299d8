// Counts the non-empty matches of a query in slices, so that typing stays responsive.
import type { Text } from '@codemirror/state';
import { matchesIn } from '../../base/search/matching';
import type { CompiledQuery } from '../../base/search/query';

export const COUNT_CAP = 10_000;
export const COUNT_STEP = 262_144;
export const SLICE_MS = 8;

export class MatchCounter {
  readonly starts: number[] = [];
  done = false;
  capped = false;
  private pos = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private cancelled = false;

  constructor(
    readonly doc: Text,
    readonly query: CompiledQuery,
  ) {}

  /** One step of 262,144 characters extended to its line's end (all the rest when the literal spans lines). */
  step(): void {
    if (this.done) return;
    const multiLine = !this.query.regex && this.query.pattern.includes('\n');
    const end = multiLine ? this.doc.length : this.doc.lineAt(Math.min(this.doc.length, this.pos + COUNT_STEP)).to;
    for (const m of matchesIn(this.doc, this.query, this.pos, end)) {
      if (m.from === m.to) continue;
      if (this.starts.length && m.from <= this.starts[this.starts.length - 1]!) continue;
      this.starts.push(m.from);
      if (this.starts.length >= COUNT_CAP) {
        this.capped = true;
        this.done = true;
        return;
      }
    }
    this.pos = end + 1;
    if (end >= this.doc.length) this.done = true;
  }

  run(onDone: () => void): void {
    const slice = () => {
      this.timer = null;
      if (this.cancelled) return;
      const until = performance.now() + SLICE_MS;
      do this.step();
      while (!this.done && performance.now() < until);
      if (this.done) onDone();
      else this.timer = setTimeout(slice, 0);
    };
    slice();
  }

  cancel(): void {
    this.cancelled = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** The 1-based position of the match starting at `from`, or 0. */
  indexOf(from: number): number {
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const v = this.starts[mid]!;
      if (v === from) return mid + 1;
      if (v < from) lo = mid + 1;
      else hi = mid - 1;
    }
    return 0;
  }
}
