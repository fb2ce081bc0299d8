// Hidden line ranges as plain numbers: whole-line normalisation, merging and the replaced region.
import type { Text } from '@codemirror/state';

export interface HiddenRange {
  from: number;
  to: number;
}

/** The range widened inward to whole lines, or null when no whole line is left. */
export function normaliseRange(doc: Text, from: number, to: number): HiddenRange | null {
  if (from > to || from > doc.length) return null;
  to = Math.min(to, doc.length);
  const first = doc.lineAt(from);
  const start = first.from === from ? from : first.to + 1;
  const last = doc.lineAt(to);
  const end = last.to === to ? to : last.from - 1;
  if (start > end || start > doc.length) return null;
  return { from: start, to: end };
}

/** Sorted ranges with those that overlap or directly follow each other joined. */
export function mergeRanges(ranges: readonly HiddenRange[]): HiddenRange[] {
  const sorted = [...ranges].sort((a, b) => a.from - b.from || a.to - b.to);
  const out: HiddenRange[] = [];
  for (const r of sorted) {
    const last = out[out.length - 1];
    if (last && r.from <= last.to + 1) last.to = Math.max(last.to, r.to);
    else out.push({ ...r });
  }
  return out;
}

/** What is replaced on screen: the break before the range, or after it for a range at the top. */
export function regionOf(range: HiddenRange, length: number): HiddenRange {
  if (range.from > 0) return { from: range.from - 1, to: range.to };
  if (range.to < length) return { from: 0, to: range.to + 1 };
  return { from: 0, to: length };
}

export const isTop = (range: HiddenRange, length: number) => range.from === 0 && range.to < length;

/** Whether a position lies inside the range's region, its outer edge excluded. */
export function isInside(range: HiddenRange, pos: number, length: number): boolean {
  const region = regionOf(range, length);
  return range.from === 0 ? region.from <= pos && pos < region.to : region.from < pos && pos <= region.to;
}

/** The lines a selection range covers: its end's line is left out when it ends at a line start. */
export function selectionLines(doc: Text, from: number, to: number): HiddenRange {
  const first = doc.lineAt(from);
  let last = doc.lineAt(to);
  if (to > from && last.from === to && last.number > first.number) last = doc.line(last.number - 1);
  return { from: first.from, to: last.to };
}

/** Ranges removed by a reveal at p: those whose region starts at p, else every region holding p. */
export function revealAt(ranges: readonly HiddenRange[], pos: number, length: number): HiddenRange[] {
  const holding = ranges.filter((r) => {
    const region = regionOf(r, length);
    return region.from <= pos && pos <= region.to;
  });
  const exact = holding.filter((r) => regionOf(r, length).from === pos);
  const gone = new Set(exact.length > 0 ? exact : holding);
  return ranges.filter((r) => !gone.has(r));
}
