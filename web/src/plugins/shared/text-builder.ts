// Each chunk becomes one string through String.fromCharCode, which keeps every UTF-16 unit as it is (a
// decoder would replace a lone surrogate); 8 K units at a time stay well inside the argument limit.
export const CHUNK = 8192;

/**
 * A buffer of units for `chunkText`. A plain array of small integers: String.fromCharCode.apply takes it as
 * it is, where a typed array is read element by element first (measured twice as slow).
 */
export function newChunk(size = CHUNK): number[] {
  const units: number[] = [];
  for (let i = 0; i < size; i++) units.push(0);
  return units;
}

/** The first `length` units of a chunk as a string. */
export function chunkText(units: number[], length: number): string {
  return String.fromCharCode.apply(null, length === units.length ? units : units.slice(0, length));
}

/**
 * Builds a large text from runs of a source text and short pieces, unit by unit into a buffer. Far cheaper
 * than joining millions of small strings or growing the result one piece at a time.
 */
export class TextBuilder {
  private readonly buffer = newChunk();
  private length = 0;
  private readonly parts: string[] = [];
  // Units in `parts`.
  private flushed = 0;

  constructor(private readonly source: string) {}

  /** Appends the source from `start` to `end`. */
  copy(start: number, end: number): void {
    this.append(this.source, start, end);
  }

  text(text: string): void {
    this.append(text, 0, text.length);
  }

  /** How much was written so far, for `truncate`. */
  mark(): number {
    return this.flushed + this.length;
  }

  /** Takes back what was written after `mark`. */
  truncate(mark: number): void {
    if (mark >= this.flushed) {
      this.length = mark - this.flushed;
      return;
    }
    this.length = 0;
    let part = '';
    while (this.flushed > mark) {
      part = this.parts.pop()!;
      this.flushed -= part.length;
    }
    if (this.flushed < mark) {
      this.parts.push(part.slice(0, mark - this.flushed));
      this.flushed = mark;
    }
  }

  finish(): string {
    this.flush();
    return this.parts.length === 1 ? this.parts[0] : this.parts.join('');
  }

  private append(text: string, start: number, end: number): void {
    const buffer = this.buffer;
    let i = start;
    while (i < end) {
      if (this.length === CHUNK) this.flush();
      let length = this.length;
      const stop = Math.min(end, i + CHUNK - length);
      while (i < stop) buffer[length++] = text.charCodeAt(i++);
      this.length = length;
    }
  }

  private flush(): void {
    this.parts.push(chunkText(this.buffer, this.length));
    this.flushed += this.length;
    this.length = 0;
  }
}
