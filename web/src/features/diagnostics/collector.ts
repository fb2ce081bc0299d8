// Collects a check's findings with their line and column, up to the check's limit.
import { MAX_DIAGNOSTICS, type Diagnostic, type DiagnosticSource, type Severity } from './types';

/** The offsets where each line starts. */
export function lineStarts(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

/** The 1-based line and column of an offset. */
export function positionOf(starts: readonly number[], offset: number): { line: number; col: number } {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid] <= offset) low = mid;
    else high = mid - 1;
  }
  return { line: low + 1, col: offset - starts[low] + 1 };
}

export class Collector {
  readonly found: Diagnostic[] = [];
  private starts: number[] | null = null;

  constructor(
    readonly text: string,
    private readonly limit = MAX_DIAGNOSTICS,
  ) {}

  get full(): boolean {
    return this.found.length >= this.limit;
  }

  /** The 1-based line of an offset. */
  lineOf(offset: number): number {
    this.starts ??= lineStarts(this.text);
    return positionOf(this.starts, offset).line;
  }

  add(from: number, to: number, severity: Severity, source: DiagnosticSource, message: string): void {
    if (this.full) return;
    const length = this.text.length;
    from = Math.max(0, Math.min(from, length));
    to = Math.max(from, Math.min(to, length));
    if (to === from) {
      if (to < length) to++;
      else if (from > 0) from--;
    }
    this.starts ??= lineStarts(this.text);
    const { line, col } = positionOf(this.starts, from);
    this.found.push({ from, to, line, col, severity, source, message });
  }
}
