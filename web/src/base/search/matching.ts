// Enumerating, stepping through, counting and replacing matches of a compiled query over a
// document, through the editor's regular-expression cursor.
import { RegExpCursor } from '@codemirror/search';
import { EditorSelection, type EditorState, type Text } from '@codemirror/state';
import { regExpFlags, wholeWordAt, type CompiledQuery } from './query';
import { hasLookbehind } from './regex-text';
import { runAtOnce } from '../yield';

export interface Match {
  from: number;
  to: number;
  /** The engine's match (groups) in mode regex. */
  groups?: RegExpExecArray;
}

export interface Range {
  from: number;
  to: number;
}

/** The first window of a backward search; each further one is twice as large. */
export const BACKWARD_WINDOW = 4096;

function* cursorMatches(
  doc: Text,
  query: CompiledQuery,
  from: number,
  to: number,
  overlapping: boolean,
  pastEnd = false,
): Generator<Match> {
  const start = doc.lineAt(from).from;
  const end = doc.lineAt(to).to;
  const overlap = overlapping && !query.regex;
  const source = overlap ? `(?=(${query.source}))` : query.source;
  const cursor = new RegExpCursor(doc, source, { ignoreCase: query.ignoreCase }, start, end);
  const postCheck = query.wholeWord && !hasLookbehind;
  while (!cursor.next().done) {
    const { from: mFrom, match } = cursor.value;
    const mTo = overlap ? mFrom + match[1]!.length : cursor.value.to;
    if (mFrom < from) continue;
    if (mFrom > to || (mFrom === to && mTo > mFrom)) break;
    if (mTo > to && !pastEnd) continue;
    if (postCheck && !wholeWordAt(doc, mFrom, mTo)) continue;
    yield query.regex ? { from: mFrom, to: mTo, groups: match } : { from: mFrom, to: mTo };
  }
}

/** The matches that begin in [from, to) and end by to, in order (an empty match at to counts). */
export function matchesIn(doc: Text, query: CompiledQuery, from: number, to: number, overlapping = false): Match[] {
  return [...cursorMatches(doc, query, from, to, overlapping)];
}

export function firstMatch(doc: Text, query: CompiledQuery, from: number, to: number, skipEmptyAt = -1): Match | null {
  for (const m of cursorMatches(doc, query, from, to, false)) {
    if (m.from === m.to && m.from === skipEmptyAt) continue;
    return m;
  }
  return null;
}

/** The last match that begins before `to` (strict) or at it, searching windows growing backward. */
export function lastMatchBefore(
  doc: Text,
  query: CompiledQuery,
  from: number,
  to: number,
  strict: boolean,
): Match | null {
  if (to < from || (strict && to === from)) return null;
  for (let size = BACKWARD_WINDOW; ; size *= 2) {
    let start = Math.max(from, to - size);
    if (query.regex) start = Math.max(from, doc.lineAt(start).from);
    let best: Match | null = null;
    // A match may run past the window's end: only where it begins counts.
    for (const m of cursorMatches(doc, query, start, to, !query.regex, true)) {
      if (strict ? m.from < to : m.from <= to) best = m;
    }
    if (best) return best;
    if (start === from) return null;
  }
}

export interface FindResult {
  match: Match | null;
  wrapped: boolean;
}

export function findFrom(
  doc: Text,
  query: CompiledQuery,
  selection: Range,
  opts: { backward: boolean; wrap: boolean; skipEmptyAt?: number },
): FindResult {
  if (!opts.backward) {
    const m = firstMatch(doc, query, selection.to, doc.length, opts.skipEmptyAt ?? -1);
    if (m || !opts.wrap) return { match: m, wrapped: false };
    return { match: firstMatch(doc, query, 0, doc.length, opts.skipEmptyAt ?? -1), wrapped: true };
  }
  const m = lastMatchBefore(doc, query, 0, selection.from, true);
  if (m || !opts.wrap) return { match: m, wrapped: false };
  return { match: lastMatchBefore(doc, query, 0, doc.length, false), wrapped: true };
}

export function exactMatch(doc: Text, query: CompiledQuery, from: number, to: number): Match | null {
  const m = firstMatch(doc, query, from, to);
  return m && m.from === from && m.to === to ? m : null;
}

export function allMatches(doc: Text, query: CompiledQuery, ranges?: readonly Range[] | null): Match[] {
  if (!ranges) return matchesIn(doc, query, 0, doc.length);
  return ranges.flatMap((r) => matchesIn(doc, query, r.from, r.to));
}

const LITERAL_BLOCK = 1 << 18;
/** The matches a step of the general scan covers at most. */
const CURSOR_STEP = 4096;

/** A plain literal on one line needs no cursor: the engine runs straight over the lines. */
const lineLiteral = (query: CompiledQuery): boolean =>
  !query.regex && !query.wholeWord && !query.pattern.includes('\n');

/**
 * The literal that the engine's own string search finds, left to right over whole lines: a line
 * literal with matched case. A lone surrogate in it is left to the regular expression, which
 * never splits a character.
 */
const searchedLiteral = (query: CompiledQuery): string | null =>
  lineLiteral(query) && !query.ignoreCase && !/[\uD800-\uDFFF]/.test(query.pattern) ? query.pattern : null;

/**
 * Calls `found` with each match of a line literal in [from, to], in order. Each yield ends a
 * step of about one block of text, where the work may pause.
 */
function* literalSteps(
  doc: Text,
  query: CompiledQuery,
  from: number,
  to: number,
  found: (from: number, text: string) => void,
): Generator<void, void> {
  const literal = searchedLiteral(query);
  // The engine's own string search over blocks of whole lines.
  if (literal !== null) {
    for (let pos = from; pos < to;) {
      const end = Math.min(to, doc.lineAt(Math.min(to, pos + LITERAL_BLOCK)).to);
      const block = doc.sliceString(pos, end);
      for (let at = block.indexOf(literal); at >= 0; at = block.indexOf(literal, at + literal.length))
        found(pos + at, literal);
      pos = end + 1;
      yield;
    }
    return;
  }
  const re = new RegExp(query.source, regExpFlags(query.ignoreCase));
  let pos = from;
  let sinceStep = 0;
  for (const iter = doc.iterRange(from, to); !iter.next().done;) {
    const piece = iter.value;
    if (!iter.lineBreak) {
      re.lastIndex = 0;
      for (let m = re.exec(piece); m; m = re.exec(piece)) found(pos + m.index, m[0]);
    }
    pos += piece.length;
    if ((sinceStep += piece.length) >= LITERAL_BLOCK) {
      sinceStep = 0;
      yield;
    }
  }
}

/** Calls `found` with every match in the ranges (the whole text when none), yielding between steps. */
function* scanSteps(
  doc: Text,
  query: CompiledQuery,
  ranges: readonly Range[] | null | undefined,
  found: (from: number, to: number, match: Match | null, literal: string | null) => void,
): Generator<void, void> {
  const literal = lineLiteral(query);
  for (const r of ranges ?? [{ from: 0, to: doc.length }]) {
    if (literal) {
      yield* literalSteps(doc, query, r.from, r.to, (from, text) => found(from, from + text.length, null, text));
      continue;
    }
    let n = 0;
    for (const m of cursorMatches(doc, query, r.from, r.to, false)) {
      found(m.from, m.to, m, null);
      if (++n % CURSOR_STEP === 0) yield;
    }
  }
}

/** Counts the matches in steps; the count is what the steps return. */
export function* countSteps(
  doc: Text,
  query: CompiledQuery,
  ranges?: readonly Range[] | null,
): Generator<void, number> {
  let n = 0;
  yield* scanSteps(doc, query, ranges, () => n++);
  return n;
}

export function countMatches(doc: Text, query: CompiledQuery, ranges?: readonly Range[] | null): number {
  return runAtOnce(countSteps(doc, query, ranges));
}

export type Replacer = (match: Match, text: string) => string;

/**
 * Sorted, non-overlapping changes as parallel lists: millions of them make a few typed arrays.
 * Each change's text is `texts[text[i]]`; a replacement repeated by the next change is stored once.
 */
export interface ChangeList {
  from: Uint32Array;
  to: Uint32Array;
  text: Uint32Array;
  texts: string[];
  /**
   * Set when the changes replace every occurrence of this literal, as a left-to-right search
   * finds them, from the first change to the last, all with the one text `texts[0]`.
   */
  everyOccurrenceOf?: string;
}

export interface ReplacePlan extends ChangeList {
  /** Every match counts, also one whose replacement equals it. */
  count: number;
}

/** The changes of a list as objects. */
export const changesOf = (list: ChangeList): { from: number; to: number; insert: string }[] =>
  Array.from(list.from, (from, i) => ({ from, to: list.to[i]!, insert: list.texts[list.text[i]!]! }));

const CHUNK = 1 << 16;

/**
 * A list of numbers below 2^32 filled in chunks: growing it never copies what it holds (a large
 * array grown by copying costs more in fresh memory than the search that fills it).
 */
class NumberList {
  private readonly full: Uint32Array[] = [];
  private chunk = new Uint32Array(CHUNK);
  private used = 0;

  push(value: number): void {
    if (this.used === CHUNK) {
      this.full.push(this.chunk);
      this.chunk = new Uint32Array(CHUNK);
      this.used = 0;
    }
    this.chunk[this.used++] = value;
  }

  /** The numbers in one array, copied a chunk a step: millions of them fill fresh memory for a while. */
  *finishSteps(): Generator<void, Uint32Array> {
    const out = new Uint32Array(this.full.length * CHUNK + this.used);
    for (let i = 0; i < this.full.length; i++) {
      out.set(this.full[i]!, i * CHUNK);
      yield;
    }
    out.set(this.chunk.subarray(0, this.used), this.full.length * CHUNK);
    return out;
  }
}

/** Works out the changes of a Replace All in steps; the plan is what the steps return. */
export function* replaceSteps(
  doc: Text,
  query: CompiledQuery,
  replacer: Replacer,
  ranges?: readonly Range[] | null,
): Generator<void, ReplacePlan> {
  const from = new NumberList();
  const to = new NumberList();
  // Which text each change takes: listed only once a second text appears (all take the first till then).
  let text = null as NumberList | null;
  const texts: string[] = [];
  let count = 0;
  let kept = 0;
  // A literal's match is only read during the call: one object serves them all.
  const at: Match = { from: 0, to: 0 };
  yield* scanSteps(doc, query, ranges, (mFrom, mTo, m, literal) => {
    count++;
    const matched = literal ?? doc.sliceString(mFrom, mTo);
    if (!m) {
      at.from = mFrom;
      at.to = mTo;
    }
    const insert = replacer(m ?? at, matched);
    // A match whose replacement equals its text is left alone.
    if (mFrom === mTo ? insert !== '' : insert !== matched) {
      kept++;
      from.push(mFrom);
      to.push(mTo);
      if (texts[texts.length - 1] !== insert) {
        texts.push(insert);
        if (!text && texts.length === 2) {
          text = new NumberList();
          for (let k = 1; k < kept; k++) text.push(0);
        }
      }
      text?.push(texts.length - 1);
    }
  });
  // The whole text scanned by the string search, and every match changed alike.
  const literal = ranges ? null : searchedLiteral(query);
  const every = literal !== null && texts.length === 1 && kept === count;
  return {
    from: yield* from.finishSteps(),
    to: yield* to.finishSteps(),
    text: text ? yield* text.finishSteps() : new Uint32Array(kept),
    texts,
    count,
    ...(every ? { everyOccurrenceOf: literal } : {}),
  };
}

/** The changes of a Replace All; a match whose replacement equals its text is left alone. */
export function replaceChanges(
  doc: Text,
  query: CompiledQuery,
  replacer: Replacer,
  ranges?: readonly Range[] | null,
): { changes: { from: number; to: number; insert: string }[]; count: number } {
  const plan = runAtOnce(replaceSteps(doc, query, replacer, ranges));
  return { changes: changesOf(plan), count: plan.count };
}

export function selectionScope(state: EditorState): Range[] | null {
  const ranges = state.selection.ranges.filter((r) => !r.empty).map((r) => ({ from: r.from, to: r.to }));
  return ranges.length ? ranges : null;
}

export const spansLines = (state: EditorState): boolean =>
  state.selection.ranges.some((r) => state.doc.lineAt(r.from).number !== state.doc.lineAt(r.to).number);

export function wordRange(state: EditorState): Range | null {
  const main = state.selection.main;
  if (!main.empty) return { from: main.from, to: main.to };
  const word = state.wordAt(main.head);
  return word ? { from: word.from, to: word.to } : null;
}

export function seedText(state: EditorState, maximum = 1024, useWord = true): string | null {
  const main = state.selection.main;
  if (!main.empty) {
    if (main.to - main.from > maximum) return null;
    const text = state.sliceDoc(main.from, main.to);
    return text.includes('\n') ? null : text;
  }
  if (!useWord) return null;
  const word = state.wordAt(main.head);
  return word ? state.sliceDoc(word.from, word.to) : null;
}

export const selectMatch = (m: Range) => EditorSelection.single(m.from, m.to);
