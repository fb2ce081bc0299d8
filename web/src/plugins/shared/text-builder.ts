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
 *
 * It keeps at most `room` units: past that it only counts what is written, so a printer that goes on
 * reading learns the size of a result nobody will take without building it.
 */
export class TextBuilder {
  private readonly buffer = newChunk();
  private length = 0;
  private readonly parts: string[] = [];
  // Units in `parts`.
  private flushed = 0;
  // Units written, kept or only counted; always min(written, room) are kept.
  private written = 0;

  constructor(
    private readonly source: string,
    private readonly room = Infinity,
  ) {}

  /** Appends the source from `start` to `end`. */
  copy(start: number, end: number): void {
    this.append(this.source, start, end);
  }

  text(text: string): void {
    this.append(text, 0, text.length);
  }

  /** Appends `text` from `start` to `end`; only the units that still fit are read. */
  part(text: string, start: number, end: number): void {
    this.append(text, start, end);
  }

  /** How much was written so far (kept or only counted), for `truncate`. */
  mark(): number {
    return this.written;
  }

  /** The length of the text written so far, kept or not. */
  get size(): number {
    return this.written;
  }

  /** How many more units would still be kept. */
  get roomLeft(): number {
    return Math.max(0, this.room - this.written);
  }

  /** Takes back what was written after `mark`. */
  truncate(mark: number): void {
    this.written = mark;
    if (mark >= this.flushed + this.length) return;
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

  /** The text written, or null when it did not fit in the room. */
  finish(): string | null {
    if (this.written > this.room) return null;
    this.flush();
    return this.parts.length === 1 ? this.parts[0] : this.parts.join('');
  }

  private append(text: string, start: number, end: number): void {
    const before = this.written;
    const after = before + (end - start);
    this.written = after;
    let last = end;
    if (after > this.room) {
      if (before >= this.room) return;
      last = start + (this.room - before);
    }
    const buffer = this.buffer;
    let i = start;
    while (i < last) {
      if (this.length === CHUNK) this.flush();
      let length = this.length;
      const stop = Math.min(last, i + CHUNK - length);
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

/**
 * The starts of a pretty printer's lines: a line break, the base indentation and one indentation per depth.
 * Only as much of them is made as the builder keeps, so a deep line that is only counted costs nothing.
 */
export class LineStarts {
  private readonly head: number;
  private units: string;
  private levels = 0;

  constructor(
    base: string,
    private readonly indent: string,
  ) {
    this.units = '\n' + base;
    this.head = this.units.length;
  }

  write(out: TextBuilder, depth: number): void {
    const length = this.head + depth * this.indent.length;
    if (length > this.units.length) this.grow(Math.min(length, out.roomLeft));
    out.part(this.units, 0, length);
  }

  /** Makes the starts at least `length` units long. */
  private grow(length: number): void {
    if (length <= this.units.length) return;
    this.levels = Math.max(this.levels * 2, 16, Math.ceil((length - this.head) / this.indent.length));
    this.units = this.units.slice(0, this.head) + this.indent.repeat(this.levels);
  }
}

/** What a printer made of a text: its first problem, or its result's size and the result when it fitted. */
export type Printed<P> = { readonly problem: P } | { readonly size: number; readonly text: string | null };

/**
 * The room a first printing pass keeps: any usual result, yet little enough that a text found broken
 * only at its end (a run of unclosed brackets, each a line deeper) has cost time in proportion to its
 * length, not to the result it would have made.
 */
export function firstPassRoom(sourceLength: number, room: number): number {
  return Math.min(room, 16 * sourceLength + 65536);
}

/**
 * Prints with a first pass that keeps `firstPassRoom`; a result between that and `room` is printed again
 * with exactly its size as room. A result past `room` is never built: only its size is known.
 */
export function printWithin<P>(sourceLength: number, room: number, print: (keep: number) => Printed<P>): Printed<P> {
  const first = print(firstPassRoom(sourceLength, room));
  if ('problem' in first || first.text !== null || first.size > room) return first;
  return print(first.size);
}
