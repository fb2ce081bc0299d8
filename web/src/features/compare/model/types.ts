// The records of a comparison: options, hunks, segments and the result the view draws.
import type { Text } from '@codemirror/state';
import type { Hunk } from '../../../base/line-diff';

export type { Hunk };

/** A compared text: a string, or an editor document, which is read line by line. */
export type CompareText = string | Text;

export type IgnoreSpaces = 'none' | 'leading' | 'trailing' | 'leadingTrailing' | 'all';

/** What makes two lines equal; a new set of these needs a new line index. */
export interface KeyOptions {
  ignoreSpaces: IgnoreSpaces;
  ignoreCase: boolean;
  ignoreEmptyLines: boolean;
}

export interface CompareOptions extends KeyOptions {
  detectMoves: boolean;
}

export type SegmentKind = 'equal' | 'ignored' | 'removed' | 'added' | 'changed' | 'moved';

/** Flat [from, to) character offsets within each side's line; empty when only ignored text differs. */
export interface InlineRanges {
  a: number[];
  b: number[];
}

/** Line indexes of the whole texts, end exclusive. */
export interface LineRanges {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

export interface Segment extends LineRanges {
  kind: SegmentKind;
  /** "changed" only: one entry per line pair, undefined where no inline diff was computed. */
  inline?: Array<InlineRanges | undefined>;
}

export interface CompareStats {
  added: number;
  removed: number;
  changed: number;
  moved: number;
}

export interface CompareResult {
  segments: Segment[];
  /** One per run of differences not interrupted by equal lines. */
  groups: LineRanges[];
  stats: CompareStats;
  identical: boolean;
  linesA: number;
  linesB: number;
  approximate: boolean;
}

/** A part of a side's text, by line index [from, to). */
export interface LineSpan {
  from: number;
  to: number;
}
