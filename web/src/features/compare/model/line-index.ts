// Line ids of an open compare: one intern table for both sides, each side cached with the text
// it was built from and updated per edit, so a recompute after typing keys only the edited lines.
import type { Text } from '@codemirror/state';
import { lineKey, trimmedLength } from './keys';
import type { CompareText, KeyOptions, LineSpan } from './types';

/** Id of a line left out by the ignore options. */
export const IGNORED = -1;
/** Regions of this many lines or more are spliced by copying the arrays around them. */
const COPY_REGION_LINES = 10_000;

export interface IndexedSide {
  /** The document text the side was built from. */
  text: CompareText;
  lines: string[];
  ids: number[];
  /** Compares holding these arrays: while there are any, an edit copies instead of splicing in place. */
  holders?: number;
  /** The compared sequence of this side, kept for the next compare; an edit of a whole side patches it. */
  prepared?: PreparedSide;
  /** A line's start in a string `text` and its index: where the next edit's line is counted from. */
  known?: { offset: number; line: number };
}

/** One side of one compare: its range's ids and the non-ignored ones in order. */
export interface PreparedSide {
  /** The whole text's lines and ids. */
  allLines: readonly string[];
  allIds: readonly number[];
  range: LineSpan;
  /** Ids of the non-ignored lines of the range. */
  seq: Uint32Array;
  /** Per `seq` position, its line index within the range (never written: it may be shared). */
  lines: Int32Array;
  /** Earlier sequences this one was patched from, with how much of each end it shares with them. */
  since?: SharedEnds[];
}

/** At least `prefix` leading and `suffix` trailing entries of a sequence equal those of `seq`. */
export interface SharedEnds {
  seq: Uint32Array;
  prefix: number;
  suffix: number;
}

/** Patched sequences remember this many earlier ones: edits made between two compares. */
const SINCE_DEPTH = 8;

/** What `side` is known to share with `seq`, if it was patched from it. */
export function sharedEnds(side: PreparedSide, seq: Uint32Array): SharedEnds | undefined {
  return side.since?.find((entry) => entry.seq === seq);
}

let identity = new Int32Array(0);

/** Positions 0, 1, 2 ...: the lines of a sequence without ignored lines, shared by all of them. */
function identityLines(count: number): Int32Array {
  if (identity.length < count) {
    identity = new Int32Array(Math.max(count, 2 * identity.length));
    for (let i = 0; i < identity.length; i++) identity[i] = i;
  }
  return identity.subarray(0, count);
}

export interface PreparedInput {
  a: PreparedSide;
  b: PreparedSide;
  keys: readonly string[];
}

/** The characters from `from` to `to` replaced by new text ending at `toB`, all in UTF-16 offsets. */
export interface TextEdit {
  from: number;
  toA: number;
  toB: number;
}

function countBreaks(text: string, from: number, to: number): number {
  let count = 0;
  for (let at = text.indexOf('\n', from); at !== -1 && at < to; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

/** The index of the line holding `offset`, counted from the side's known line start (edits are mostly near the last). */
function lineAt(side: IndexedSide, text: string, offset: number): number {
  const { offset: known, line } = side.known ?? { offset: 0, line: 0 };
  return offset >= known ? line + countBreaks(text, known, offset) : line - countBreaks(text, offset, known);
}

const lineCountOf = (text: CompareText) =>
  typeof text === 'string' ? countBreaks(text, 0, text.length) + 1 : text.lines;

/** The lines an edit touched, as index of the first, one past the last before it, and the lines now there. */
interface EditedLines {
  first: number;
  endOld: number;
  lines: string[];
  /** The first line's start in a string text. */
  start?: number;
}

/** An edit of a string, whose lines are counted from the side's last edited line. */
function editedString(side: IndexedSide, startText: string, newText: string, edit: TextEdit): EditedLines {
  const first = lineAt(side, startText, edit.from);
  const endOld = first + countBreaks(startText, edit.from, edit.toA) + 1;
  const start = edit.from === 0 ? 0 : newText.lastIndexOf('\n', edit.from - 1) + 1;
  let end = newText.indexOf('\n', edit.toB);
  if (end === -1) end = newText.length;
  return { first, endOld, lines: newText.slice(start, end).split('\n'), start };
}

/** An edit of an editor document, read by line: the text is never made one string. */
function editedDoc(startDoc: Text, newDoc: Text, edit: TextEdit): EditedLines {
  const first = startDoc.lineAt(edit.from).number - 1;
  const endOld = startDoc.lineAt(edit.toA).number;
  const endNew = newDoc.lineAt(edit.toB).number;
  const lines: string[] = [];
  for (const iter = newDoc.iterLines(first + 1, endNew + 1); !iter.next().done;) lines.push(iter.value);
  return { first, endOld, lines };
}

export class LineIndex {
  private interned = new Map<string, number>();
  private keyList: string[] = [];
  private readonly sides: [IndexedSide | null, IndexedSide | null] = [null, null];

  constructor(readonly options: KeyOptions) {}

  get keys(): readonly string[] {
    return this.keyList;
  }

  /** The cached side, or null once dropped. */
  cached(side: 0 | 1): IndexedSide | null {
    return this.sides[side];
  }

  private idOf(line: string): number {
    const key = lineKey(line, this.options);
    if (this.options.ignoreEmptyLines && trimmedLength(key) === 0) return IGNORED;
    let id = this.interned.get(key);
    if (id === undefined) {
      id = this.keyList.length;
      this.interned.set(key, id);
      this.keyList.push(key);
    }
    return id;
  }

  /** The side for `text`: the cached one when it was built from this text, else built anew. */
  side(side: 0 | 1, text: CompareText): IndexedSide {
    const cached = this.sides[side];
    if (cached && cached.text === text) return cached;
    const lines = typeof text === 'string' ? text.split('\n') : text.toJSON();
    const other = this.sides[side === 0 ? 1 : 0];
    const ids = other ? this.idsAlong(lines, other) : lines.map((line) => this.idOf(line));
    return (this.sides[side] = { text, lines, ids });
  }

  /**
   * Ids of `lines` with the other side as a guide: compared texts are mostly the same lines in
   * the same order, and a line equal to the other side's next one takes its id without hashing.
   * After a line that differs, the guide goes on after that line's last place on the other side.
   */
  private idsAlong(lines: readonly string[], other: IndexedSide): number[] {
    const { lines: otherLines, ids: otherIds } = other;
    const placeOf = new Int32Array(this.keyList.length).fill(-1);
    for (let j = 0; j < otherIds.length; j++) {
      const id = otherIds[j]!;
      if (id !== IGNORED) placeOf[id] = j;
    }
    const ids = new Array<number>(lines.length);
    let j = 0;
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i]!;
      if (j < otherLines.length && otherLines[j] === line) {
        ids[i] = otherIds[j++]!;
        continue;
      }
      const id = this.idOf(line);
      ids[i] = id;
      if (id !== IGNORED && id < placeOf.length && placeOf[id]! >= 0) j = placeOf[id]! + 1;
    }
    return ids;
  }

  /**
   * Splices an edit of a compared document into its side. A side built from another text than
   * the edit's starting text is dropped and built again on the next compare.
   */
  applyEdit(side: 0 | 1, startText: CompareText, newText: CompareText, edit: TextEdit): void {
    const cached = this.sides[side];
    if (!cached) return;
    if (cached.text !== startText || typeof startText !== typeof newText) {
      this.sides[side] = null;
      return;
    }
    const { first, endOld, lines, start } =
      typeof startText === 'string'
        ? editedString(cached, startText, newText as string, edit)
        : editedDoc(startText, newText as Text, edit);
    const ids = lines.map((line) => this.idOf(line));
    const removed = endOld - first;
    const earlier = cached.prepared;
    const wasWhole = earlier?.range.from === 0 && earlier.range.to === cached.ids.length;
    if (cached.holders || Math.max(removed, lines.length) >= COPY_REGION_LINES) {
      cached.lines = cached.lines.slice(0, first).concat(lines, cached.lines.slice(endOld));
      cached.ids = cached.ids.slice(0, first).concat(ids, cached.ids.slice(endOld));
    } else {
      cached.lines.splice(first, removed, ...lines);
      cached.ids.splice(first, removed, ...ids);
    }
    cached.text = newText;
    cached.holders = 0;
    cached.prepared = earlier && wasWhole ? patchPrepared(earlier, cached, first, endOld, ids) : undefined;
    cached.known = start === undefined ? undefined : { offset: start, line: first };
  }

  /** Drops the table when edits have left too many keys behind; answers whether it did. */
  compact(linesA: number, linesB: number): boolean {
    if (this.keyList.length <= 2 * (linesA + linesB) + 10_000) return false;
    this.interned = new Map();
    this.keyList = [];
    this.sides[0] = this.sides[1] = null;
    return true;
  }

  /** A compare is done with the arrays `prepare` handed it: edits may change them in place again. */
  release(input: PreparedInput): void {
    for (const [at, held] of [
      [0, input.a],
      [1, input.b],
    ] as const) {
      const side = this.sides[at];
      if (side?.holders && side.lines === held.allLines) side.holders--;
    }
  }

  /** Ids and compared sequences of both texts, limited to the ranges when given. */
  prepare(textA: CompareText, textB: CompareText, rangeA?: LineSpan, rangeB?: LineSpan): PreparedInput {
    const cachedA = this.sides[0];
    const cachedB = this.sides[1];
    const lineCount = (cached: IndexedSide | null, text: CompareText) =>
      cached?.text === text ? cached.lines.length : lineCountOf(text);
    this.compact(lineCount(cachedA, textA), lineCount(cachedB, textB));
    const a = prepareSide(this.side(0, textA), rangeA);
    const b = prepareSide(this.side(1, textB), rangeB);
    return { a, b, keys: this.keyList };
  }
}

function prepareSide(side: IndexedSide, range: LineSpan | undefined): PreparedSide {
  side.holders = (side.holders ?? 0) + 1;
  const from = Math.max(0, Math.min(range?.from ?? 0, side.ids.length));
  const to = Math.max(from, Math.min(range?.to ?? side.ids.length, side.ids.length));
  const earlier = side.prepared;
  if (earlier && earlier.range.from === from && earlier.range.to === to) return earlier;
  let count = 0;
  for (let i = from; i < to; i++) if (side.ids[i] !== IGNORED) count++;
  const seq = new Uint32Array(count);
  const plain = count === to - from;
  const lines = plain ? identityLines(count) : new Int32Array(count);
  let at = 0;
  for (let i = from; i < to; i++) {
    const id = side.ids[i]!;
    if (id === IGNORED) continue;
    seq[at] = id;
    if (!plain) lines[at] = i - from;
    at++;
  }
  return (side.prepared = { allLines: side.lines, allIds: side.ids, range: { from, to }, seq, lines });
}

/** The first position of `lines` (ascending) holding `line` or a later one. */
function positionOf(lines: Int32Array, line: number): number {
  let low = 0;
  let high = lines.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (lines[middle]! < line) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * The whole-side sequence after an edit of lines [first, endOld) into lines with `ids`, from the
 * one before it: the entries around the edit are copied (the later ones' lines moved by the
 * lines added or taken out), so only the edited lines are looked at one by one.
 */
function patchPrepared(earlier: PreparedSide, side: IndexedSide, first: number, endOld: number, ids: number[]) {
  const from = positionOf(earlier.lines, first);
  const to = positionOf(earlier.lines, endOld);
  let count = 0;
  for (const id of ids) if (id !== IGNORED) count++;
  const length = earlier.seq.length - (to - from) + count;
  const seq = new Uint32Array(length);
  seq.set(earlier.seq.subarray(0, from));
  seq.set(ids.length === count ? ids : ids.filter((id) => id !== IGNORED), from);
  seq.set(earlier.seq.subarray(to), from + count);
  let lines: Int32Array;
  if (length === side.ids.length) lines = identityLines(length);
  else {
    lines = new Int32Array(length);
    lines.set(earlier.lines.subarray(0, from));
    let at = from;
    for (let k = 0; k < ids.length; k++) if (ids[k] !== IGNORED) lines[at++] = first + k;
    const shift = ids.length - (endOld - first);
    for (let p = to; p < earlier.lines.length; p++) lines[at++] = earlier.lines[p]! + shift;
  }
  // What this sequence shares with the earlier one, and through it with the ones before.
  const suffix = earlier.seq.length - to;
  const since = [{ seq: earlier.seq, prefix: from, suffix }];
  for (const entry of earlier.since ?? []) {
    if (since.length === SINCE_DEPTH) break;
    since.push({ seq: entry.seq, prefix: Math.min(entry.prefix, from), suffix: Math.min(entry.suffix, suffix) });
  }
  return { allLines: side.lines, allIds: side.ids, range: { from: 0, to: side.ids.length }, seq, lines, since };
}
