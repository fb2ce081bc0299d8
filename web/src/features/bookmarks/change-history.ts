// Change history: which lines differ from the text as it was opened (since then, and since the
// last save). Each marked range remembers the lines it replaced, so that editing a line back to
// what it was removes its mark.
import { invertedEffects } from '@codemirror/commands';
import {
  RangeSet,
  RangeSetBuilder,
  RangeValue,
  StateEffect,
  StateField,
  Text,
  type ChangeDesc,
  type Range,
  type Transaction,
} from '@codemirror/state';
import {
  BATCH_THRESHOLD,
  changeCount,
  LineCursor,
  mapSorted,
  mapSortedSteps,
  prepareChanges,
  singleChanges,
  STEP_ITEMS,
} from '../../services/editor/changed-ranges';
import { runAtOnce } from '../../base/yield';
import { lowerBound } from '../../services/editor/bookmark-state';
import type { RecordedStep } from '../../services/editor/change-record';
import { joinedLines, listLines, MAX_CHARS, MAX_LINES, spanMarks, textLines, type Lines } from './span-diff';

/**
 * The value of one marked range: the former lines it replaced, or null for inserted lines only.
 * Given as a list, they are a run of lines that each changed on their own, one former line each
 * (many changed lines in a row make one range instead of one each). Given as a text, they are
 * made a string only when asked for: a replaced document's former text is its old rope.
 */
export class ChangeValue extends RangeValue {
  constructor(private readonly replaced: string | Text | null | readonly string[]) {
    super();
  }

  get former(): string | null {
    const replaced = this.replaced;
    if (replaced === null || typeof replaced === 'string') return replaced;
    return replaced instanceof Text ? replaced.toString() : replaced.join('\n');
  }

  /** The former lines, read one at a time. */
  get formerLines(): Lines | null {
    const replaced = this.replaced;
    if (replaced === null) return null;
    if (typeof replaced === 'string') return listLines(replaced.split('\n'));
    return replaced instanceof Text ? textLines(replaced, 1, replaced.lines) : listLines(replaced);
  }

  /** Each line of the range is a change of its own. */
  get eachLine(): boolean {
    const replaced = this.replaced;
    return replaced !== null && typeof replaced !== 'string' && !(replaced instanceof Text);
  }

  /** The former line of each of its lines, when it has one per line: a run, or one line for one. */
  get lineFormers(): readonly string[] | null {
    const replaced = this.replaced;
    if (replaced === null) return null;
    if (replaced instanceof Text) return replaced.lines === 1 ? [replaced.toString()] : null;
    if (typeof replaced !== 'string') return replaced;
    return replaced.includes('\n') ? null : [replaced];
  }
}

export type MarkedLines = RangeSet<ChangeValue>;

export interface ChangeHistory {
  modified: MarkedLines;
  unsaved: MarkedLines;
  base: number;
  saveBase: number;
}

// One counter for all documents, so a number never matches another document's history.
let counter = 0;
const draw = () => ++counter;

export function freshHistory(): ChangeHistory {
  const base = draw();
  return { modified: RangeSet.empty, unsaved: RangeSet.empty, base, saveBase: draw() };
}

function mapSet(set: MarkedLines, changes: ChangeDesc): MarkedLines {
  if (set.size === 0 || changeCount(changes) <= BATCH_THRESHOLD) return set.map(changes);
  const list = toList(set);
  const froms = mapSorted(
    changes,
    list.map((r) => r.from),
    1,
  );
  const tos = mapSorted(
    changes,
    list.map((r) => r.to),
    1,
  );
  return RangeSet.of(
    list.map((r, i) => r.value.range(froms[i]!, Math.max(froms[i]!, tos[i]!))),
    true,
  );
}

export const savedEffect = StateEffect.define<null>();
export const clearHistoryEffect = StateEffect.define<null>();
export const restoreHistoryEffect = StateEffect.define<ChangeHistory>({
  map: (value, changes) => {
    const modified = mapSet(value.modified, changes);
    const unsaved = value.unsaved === value.modified ? modified : mapSet(value.unsaved, changes);
    return { ...value, modified, unsaved };
  },
});

/** Effects that travel to a document's other editor. */
export const MIRRORED_HISTORY_EFFECTS = [savedEffect, clearHistoryEffect] as const;

interface Marked {
  from: number;
  to: number;
  value: ChangeValue;
}

function toList(set: MarkedLines): Marked[] {
  const out: Marked[] = [];
  for (let cursor = set.iter(); cursor.value; cursor.next())
    out.push({ from: cursor.from, to: cursor.to, value: cursor.value });
  return out;
}

/** Marked ranges that overlap [from, to] (touching counts). */
interface Lookup {
  between(from: number, to: number): Marked[];
  /** True when no mark is near enough to the span to join it; null when the lookup cannot tell quickly. */
  isolated?(doc: Text, span: Span, near: boolean): boolean;
}

function setLookup(set: MarkedLines): Lookup {
  return {
    between(from, to) {
      const out: Marked[] = [];
      set.between(from, to, (f, t, value) => void out.push({ from: f, to: t, value }));
      return out;
    },
  };
}

/** Sorted ranges do not overlap, so their ends are sorted too and a binary search finds the first. */
function listLookup(list: Marked[]): Lookup {
  const lines = new Map<number, number>();
  return {
    between(from, to) {
      let lo = 0;
      let hi = list.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (list[mid]!.to < from) lo = mid + 1;
        else hi = mid;
      }
      const out: Marked[] = [];
      for (let i = lo; i < list.length && list[i]!.from <= to; i++) out.push(list[i]!);
      return out;
    },
    // With many changes most spans lie far from every mark: deciding so by the two neighbouring
    // marks and their (remembered) line numbers saves the line lookups of the full check.
    isolated(doc, span, near) {
      const lineOf = (pos: number) => {
        let n = lines.get(pos);
        if (n === undefined) lines.set(pos, (n = doc.lineAt(pos).number));
        return n;
      };
      let lo = 0;
      let hi = list.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (list[mid]!.from < span.from) lo = mid + 1;
        else hi = mid;
      }
      const prev = list[lo - 1];
      if (prev && (prev.to >= span.from - 1 || (near && lineOf(prev.to) >= span.firstLine - NEAR_LINES))) return false;
      let next: Marked | undefined;
      for (let i = lo; i < list.length && !next; i++) if (list[i]!.to > span.to) next = list[i];
      if (next && (next.from <= span.to + 1 || (near && lineOf(next.from) <= span.lastLine + NEAR_LINES))) return false;
      return true;
    },
  };
}

const NEAR_LINES = 9;

/** The changed lines of the old text, widened and grown over nearby marks, as sorted spans. */
function* editedSpans(doc: Text, changes: ChangeDesc, lookup: Lookup | null): Generator<void, Span[]> {
  const spans: Span[] = [];
  const lines = new LineCursor(doc);
  const { fromA, toA } = singleChanges(changes);
  for (let n = 0; n < fromA.length; n++) {
    if ((n + 1) % STEP_ITEMS === 0) yield;
    // With no marks to grow over, a change inside the last span's lines leaves it as it is.
    const prev = spans[spans.length - 1];
    if (!lookup && prev && fromA[n]! >= prev.from && toA[n]! <= prev.to) continue;
    const first = lines.lineAt(fromA[n]!);
    const last = lines.lineAt(toA[n]!);
    const span: Span = {
      from: first.from,
      to: last.to,
      single: first === last,
      text: first.text,
      firstLine: first.number,
      lastLine: last.number,
    };
    for (;;) {
      if (lookup) absorb(doc, span, lookup);
      const last = spans[spans.length - 1];
      if (!last || last.to < span.from) break;
      // Overlaps the previous span: one span from here on.
      spans.pop();
      span.single = last.from === span.from && last.to === span.to && span.single;
      span.from = Math.min(last.from, span.from);
      span.to = Math.max(last.to, span.to);
      span.firstLine = Math.min(last.firstLine, span.firstLine);
      span.lastLine = Math.max(last.lastLine, span.lastLine);
    }
    spans.push(span);
  }
  return spans;
}

interface Span {
  from: number;
  to: number;
  /** The span is one line of the old text, `text`. */
  single: boolean;
  text: string;
  /** The numbers of its first and last lines in the old text. */
  firstLine: number;
  lastLine: number;
}

function absorb(doc: Text, span: Span, lookup: Lookup): void {
  if (lookup.isolated?.(doc, span, span.to - span.from <= MAX_CHARS && span.lastLine - span.firstLine + 1 < MAX_LINES))
    return;
  for (let grown = true; grown;) {
    grown = false;
    const first = doc.lineAt(span.from).number;
    const last = doc.lineAt(span.to).number;
    span.firstLine = first;
    span.lastLine = last;
    const near = span.to - span.from <= MAX_CHARS && last - first + 1 < MAX_LINES;
    if (span.from > 0) {
      const windowFrom = near ? doc.line(Math.max(1, first - NEAR_LINES)).from : span.from - 1;
      for (const r of lookup.between(windowFrom, span.from - 1)) {
        if (r.from < span.from) {
          span.from = r.from;
          span.single = false;
          grown = true;
        }
      }
    }
    if (span.to < doc.length) {
      const windowTo = near ? doc.line(Math.min(doc.lines, last + NEAR_LINES)).to : span.to + 1;
      for (const r of lookup.between(span.to + 1, windowTo)) {
        if (r.to > span.to) {
          span.to = r.to;
          span.single = false;
          grown = true;
        }
      }
    }
  }
}

/** The span's former lines: unmarked lines as they stand, marked ranges by what they replaced. */
function formerLines(doc: Text, span: Span, marked: readonly Marked[]): Lines | null {
  const parts: Lines[] = [];
  const push = (from: number, to: number) => {
    const first = doc.lineAt(from).number;
    parts.push(textLines(doc, first, doc.lineAt(to).number - first + 1));
  };
  let at = span.from;
  for (const r of marked) {
    if (at < r.from) push(at, r.from - 1);
    const former = r.value.formerLines;
    if (former !== null) parts.push(former);
    at = r.to + 1;
  }
  if (at <= span.to) push(at, span.to);
  const lines = parts.length === 1 ? parts[0]! : joinedLines(parts);
  return lines.count === 0 ? null : lines;
}

/** What was worked out ahead for a change set: the set it updates from and the result. */
interface PreparedSet {
  doc: Text;
  undoRedo: boolean;
  from: MarkedLines;
  to: MarkedLines;
}

const prepared = new WeakMap<ChangeDesc, PreparedSet[]>();

/** Works out a large transaction's changed lines ahead, in steps between frames. */
export const prepareChangeHistory = prepareChanges.of(function* (tr) {
  const value = tr.startState.field(changeHistoryField, false);
  if (!value || !tr.docChanged || tr.isUserEvent('reload')) return;
  const sets = value.unsaved === value.modified ? [value.modified] : [value.modified, value.unsaved];
  const done: PreparedSet[] = [];
  for (const set of sets)
    done.push({ doc: tr.startState.doc, undoRedo: isUndoRedo(tr), from: set, to: yield* updateSteps(set, tr) });
  prepared.set(tr.changes, done);
});

const isUndoRedo = (tr: Transaction) => tr.isUserEvent('undo') || tr.isUserEvent('redo');

/** A range set updated through the changes of one transaction. */
export function updateSet(set: MarkedLines, tr: Transaction): MarkedLines {
  const undoRedo = isUndoRedo(tr);
  const ahead = prepared
    .get(tr.changes)
    ?.find((p) => p.from === set && p.doc === tr.startState.doc && p.undoRedo === undoRedo);
  return ahead ? ahead.to : runAtOnce(updateSteps(set, tr));
}

/** The most lines, and former characters, one run of changed lines keeps in one range. */
const RUN_LINES = 64;
const RUN_CHARS = 8192;

/**
 * The marks of many changes when no change crosses a line break and the line count stays: each
 * changed line keeps its number, so runs of changed lines are found in one pass over the changes,
 * without spans or line diffs. A changed line inside a mark keeps that mark's former line (and
 * loses its mark when it reads as that again); marks that no change reaches move along whole.
 * Null when the changes do not qualify, or reach a mark without one former line per line.
 */
function* changedLineRunsSteps(
  a: Text,
  b: Text,
  changes: ChangeDesc,
  undoRedo: boolean,
  set: MarkedLines,
): Generator<void, MarkedLines | null> {
  if (a.lines !== b.lines) return null;
  const { fromA, toA, inserted } = singleChanges(changes);
  // The marks in order, read through a cursor: millions of changed lines make no list of them.
  const marks = set.iter();
  const builder = new RangeSetBuilder<ChangeValue>();
  const lines = new LineCursor(a);
  let run: string[] = [];
  let runFrom = 0;
  let runTo = 0;
  let runChars = 0;
  let runLast = 0;
  const flush = () => {
    if (run.length > 0) builder.add(runFrom, runTo, new ChangeValue(run));
    run = [];
  };
  // Lines and marks placed since the last step.
  let placed = 0;
  /** A marked line of the new text, joined to the run before it while that allows. */
  const markLine = (number: number, from: number, to: number, former: string) => {
    placed++;
    if (number !== runLast + 1 || run.length === RUN_LINES || runChars + former.length > RUN_CHARS) {
      flush();
      runFrom = from;
      runChars = 0;
    }
    run.push(former);
    runTo = to;
    runChars += former.length + 1;
    runLast = number;
  };
  // The mark a change reached, taken apart into its lines; `next` is its first line not yet placed.
  let open = null as { mark: Marked; formers: readonly string[]; firstLine: number; next: number } | null;
  /**
   * Places the marks and marked lines that end before `pos`, moved by `delta`: 'done', or 'more'
   * after a step's worth of them, or 'refused' when a reached mark does not qualify.
   */
  const placeSome = (pos: number, delta: number): 'done' | 'more' | 'refused' => {
    for (;;) {
      if (placed >= STEP_ITEMS) return 'more';
      if (open) {
        const { mark, formers, firstLine } = open;
        for (; open.next <= mark.to;) {
          const line = lines.lineAt(open.next);
          if (line.to >= pos) return 'done';
          markLine(line.number, line.from + delta, line.to + delta, formers[line.number - firstLine]!);
          open.next = line.to + 1;
        }
        open = null;
        marks.next();
        continue;
      }
      const value = marks.value;
      if (!value) return 'done';
      const mark = { from: marks.from, to: marks.to, value };
      if (mark.to < pos) {
        flush();
        builder.add(mark.from + delta, mark.to + delta, mark.value);
        placed++;
        marks.next();
        continue;
      }
      if (mark.from > pos) return 'done';
      const formers = mark.value.lineFormers;
      const first = lines.lineAt(mark.from);
      if (!formers || first.from !== mark.from) return 'refused';
      const last = lines.lineAt(mark.to);
      if (last.to !== mark.to || last.number - first.number + 1 !== formers.length) return 'refused';
      open = { mark, formers, firstLine: first.number, next: mark.from };
    }
  };
  /** `placeSome` to the end, a step at a time: false when refused. */
  function* placeBefore(pos: number, delta: number): Generator<void, boolean> {
    for (;;) {
      const placing = placeSome(pos, delta);
      if (placing !== 'more') return placing === 'done';
      placed = 0;
      yield;
    }
  }
  // The new position minus the old one, before the change at `n`.
  let delta = 0;
  for (let n = 0, sinceStep = 0; n < fromA.length;) {
    if (!(yield* placeBefore(fromA[n]!, delta))) return null;
    const line = lines.lineAt(fromA[n]!);
    const deltaBefore = delta;
    const first = n;
    for (; n < fromA.length && fromA[n]! <= line.to; n++) {
      if (toA[n]! > line.to) return null;
      delta += inserted[n]! - (toA[n]! - fromA[n]!);
    }
    if ((sinceStep += n - first + placed) >= STEP_ITEMS) {
      sinceStep = 0;
      yield;
    }
    placed = 0;
    const from = line.from + deltaBefore;
    const to = line.to + delta;
    let former = line.text;
    if (open) {
      former = open.formers[line.number - open.firstLine]!;
      open.next = line.to + 1;
    } else if (marks.value && marks.from <= line.to) return null;
    // A line edited back to its former text is not marked (a long one only after undo or redo).
    if (to - from === former.length) {
      const now = b.sliceString(from, to);
      if ((now.length <= MAX_CHARS || undoRedo) && now === former) continue;
    }
    markLine(line.number, from, to, former);
  }
  if (!(yield* placeBefore(Infinity, delta))) return null;
  flush();
  return builder.finish();
}

function* updateSteps(set: MarkedLines, tr: Transaction): Generator<void, MarkedLines> {
  const a = tr.startState.doc;
  const b = tr.newDoc;
  const changes = tr.changes;
  const undoRedo = isUndoRedo(tr);
  const many = changeCount(changes) > BATCH_THRESHOLD;
  if (many) {
    const runs = yield* changedLineRunsSteps(a, b, changes, undoRedo, set);
    if (runs) return runs;
  }
  const list = many ? toList(set) : null;
  const lookup = set.size === 0 ? null : list ? listLookup(list) : setLookup(set);
  const spans = yield* editedSpans(a, changes, lookup);
  const starts = yield* mapSortedSteps(
    changes,
    spans.map((s) => s.from),
    -1,
  );
  const ends = yield* mapSortedSteps(
    changes,
    spans.map((s) => s.to),
    1,
  );
  const added: Range<ChangeValue>[] = [];
  const linesB = new LineCursor(b);
  for (let i = 0; i < spans.length; i++) {
    if ((i + 1) % STEP_ITEMS === 0) yield;
    const span = spans[i]!;
    const from = starts[i]!;
    const to = ends[i]!;
    const marked = lookup ? lookup.between(span.from, span.to) : [];
    const firstB = linesB.lineAt(from);
    if (marked.length === 0 && span.single && firstB.to === to) {
      const oldLine = span.text;
      const newLine = firstB.text;
      if (!((newLine.length <= MAX_CHARS || undoRedo) && oldLine === newLine))
        added.push(new ChangeValue(oldLine).range(from, to));
      continue;
    }
    const comparable = undoRedo || to - from <= MAX_CHARS;
    const lines = textLines(b, firstB.number, linesB.lineAt(to).number - firstB.number + 1);
    for (const mark of spanMarks(formerLines(a, span, marked), lines, comparable)) {
      const markFrom = b.line(firstB.number + mark.b0).from;
      const markTo = b.line(firstB.number + mark.b1 - 1).to;
      added.push(new ChangeValue(mark.former).range(markFrom, markTo));
    }
  }
  if (!list) {
    const inside = (f: number, t: number) => {
      const at = lowerBound(ends, f);
      return at < ends.length && starts[at]! <= f && t <= ends[at]!;
    };
    return set.map(changes).update({
      filter: (f, t) => !inside(f, t),
      filterFrom: starts[0] ?? 0,
      filterTo: ends[ends.length - 1] ?? 0,
      add: added,
      sort: true,
    });
  }
  // Many changes: keep the old ranges outside every span, map them in one pass, rebuild.
  const kept: Marked[] = [];
  let s = 0;
  for (const r of list) {
    while (s < spans.length && spans[s]!.to < r.from) s++;
    if (s < spans.length && spans[s]!.from <= r.to) continue;
    kept.push(r);
  }
  const keptFrom = yield* mapSortedSteps(
    changes,
    kept.map((r) => r.from),
    1,
  );
  const keptTo = yield* mapSortedSteps(
    changes,
    kept.map((r) => r.to),
    1,
  );
  // Both lists are sorted: merged in order, as a stable sort of the kept then the added ranges.
  const builder = new RangeSetBuilder<ChangeValue>();
  for (let k = 0, n = 0; k < kept.length || n < added.length;) {
    if (n === added.length || (k < kept.length && keptFrom[k]! <= added[n]!.from)) {
      builder.add(keptFrom[k]!, keptTo[k]!, kept[k]!.value);
      k++;
    } else {
      const r = added[n++]!;
      builder.add(r.from, r.to, r.value);
    }
    if ((k + n) % STEP_ITEMS === 0) yield;
  }
  return builder.finish();
}

function applyChanges(value: ChangeHistory, tr: Transaction): ChangeHistory {
  if (tr.isUserEvent('reload')) return freshHistory();
  let restoredModified: MarkedLines | null = null;
  let restoredUnsaved: MarkedLines | null = null;
  // An undo of merged steps carries several; the last one is the oldest state.
  for (const effect of tr.effects) {
    if (!effect.is(restoreHistoryEffect)) continue;
    if (effect.value.base === value.base) restoredModified = effect.value.modified;
    if (effect.value.saveBase === value.saveBase) restoredUnsaved = effect.value.unsaved;
  }
  const modified = restoredModified ?? updateSet(value.modified, tr);
  const unsaved =
    restoredUnsaved ??
    (value.unsaved === value.modified && !restoredModified ? modified : updateSet(value.unsaved, tr));
  return { ...value, modified, unsaved };
}

const saved = (value: ChangeHistory): ChangeHistory =>
  value.unsaved.size > 0 ? { ...value, unsaved: RangeSet.empty, saveBase: draw() } : value;

export const changeHistoryField = StateField.define<ChangeHistory>({
  create: () => freshHistory(),
  update(value, tr) {
    if (tr.docChanged) value = applyChanges(value, tr);
    for (const effect of tr.effects) {
      if (effect.is(clearHistoryEffect)) value = freshHistory();
      else if (effect.is(savedEffect)) value = saved(value);
    }
    return value;
  },
});

/**
 * The history of the edits and saves made before this code arrived, as if it had been there;
 * a fresh one when they were not all kept.
 */
export function replayedHistory(steps: readonly RecordedStep[] | null): ChangeHistory {
  let value = freshHistory();
  for (const step of steps ?? []) value = step === 'saved' ? saved(value) : applyChanges(value, step);
  return value;
}

/** Records the state before each edit, so that undo brings the marks back exactly. */
export const changeHistoryUndo = invertedEffects.of((tr) => {
  if (!tr.docChanged || tr.isUserEvent('reload')) return [];
  const before = tr.startState.field(changeHistoryField, false);
  return before ? [restoreHistoryEffect.of(before)] : [];
});

export type LineMark = 'unsaved' | 'saved' | null;

const touches = (set: MarkedLines, from: number, to: number) => {
  let found = false;
  set.between(from, to, () => {
    found = true;
    return false;
  });
  return found;
};

/** The mark of the line from `from` to `to`. */
export function lineMark(history: ChangeHistory, from: number, to: number): LineMark {
  if (touches(history.unsaved, from, to)) return 'unsaved';
  return touches(history.modified, from, to) ? 'saved' : null;
}

/** The changes of `modified` on `doc` as plain ranges, in document order: a run of changed lines gives each line. */
export function changedLineRanges(history: ChangeHistory, doc: Text): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  for (const { from, to, value } of toList(history.modified)) {
    if (!value.eachLine) {
      out.push({ from, to });
      continue;
    }
    for (let line = doc.lineAt(from); ; line = doc.line(line.number + 1)) {
      out.push({ from: line.from, to: line.to });
      if (line.to >= to) break;
    }
  }
  return out;
}
