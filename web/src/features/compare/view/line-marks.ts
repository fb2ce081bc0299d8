// What one side of a compare draws: line classes of the difference segments, the changed
// characters of changed lines and an anchor at the first line of each group.
import type { CompareResult, Segment } from '../model/types';
import type { Side } from './spacers';

export interface LineClass {
  /** 0-based line of this side. */
  line: number;
  classes: string;
}

export interface InlineMark {
  line: number;
  /** Offsets within the line. */
  from: number;
  to: number;
}

export interface SideMarks {
  lines: LineClass[];
  inline: InlineMark[];
  /** The first line of each group on this side. */
  anchors: number[];
}

const range = (segment: Segment, side: Side) =>
  side === 'a' ? { from: segment.fromA, to: segment.toA } : { from: segment.fromB, to: segment.toB };

/**
 * The marks of one side. `lineLength` gives a line's length so that inline ranges are clipped
 * to it; lines past the document are left out.
 */
export function sideMarks(result: CompareResult, side: Side, lineLength: (line: number) => number | null): SideMarks {
  const marks: SideMarks = { lines: [], inline: [], anchors: [] };
  for (const segment of result.segments) {
    if (segment.kind === 'equal' || segment.kind === 'ignored') continue;
    const { from, to } = range(segment, side);
    for (let line = from; line < to; line++) {
      let classes = `vl-diff-line vl-diff-${segment.kind}`;
      if (line === from) classes += ' vl-diff-first';
      if (line === to - 1) classes += ' vl-diff-last';
      marks.lines.push({ line, classes });
      const inline = segment.kind === 'changed' ? segment.inline?.[line - from] : undefined;
      if (!inline) continue;
      const length = lineLength(line);
      if (length === null) continue;
      const offsets = side === 'a' ? inline.a : inline.b;
      for (let i = 0; i + 1 < offsets.length; i += 2) {
        const markFrom = Math.min(offsets[i]!, length);
        const markTo = Math.min(offsets[i + 1]!, length);
        if (markFrom < markTo) marks.inline.push({ line, from: markFrom, to: markTo });
      }
    }
  }
  for (const group of result.groups) marks.anchors.push(side === 'a' ? group.fromA : group.fromB);
  return marks;
}
