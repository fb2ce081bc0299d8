// Folding by nesting level: the foldable ranges of every line, each with its depth among the others.
import {
  ensureSyntaxTree,
  foldable,
  foldedRanges,
  foldEffect,
  foldNodeProp,
  foldService,
  language,
  syntaxTree,
  syntaxTreeAvailable,
  unfoldEffect,
} from '@codemirror/language';
import type { SyntaxNode } from '@lezer/common';
import type { EditorState, StateEffect, TransactionSpec } from '@codemirror/state';

export interface LevelledRange {
  from: number;
  to: number;
  level: number;
}

const PARSE_BUDGET_MS = 750;

/**
 * Parses the syntax tree up to `upto` for at most 750 ms when it is not there yet; answers whether
 * a newer tree was produced, which an empty transaction then publishes.
 */
export function parseUpTo(state: EditorState, upto: number): boolean {
  if (!state.facet(language) || syntaxTreeAvailable(state, upto)) return false;
  ensureSyntaxTree(state, upto, PARSE_BUDGET_MS);
  return true;
}

export function foldedList(state: EditorState): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  foldedRanges(state).between(0, state.doc.length, (from, to) => void out.push({ from, to }));
  return out;
}

/** Levels by a stack of open ranges: one more than the number of earlier ranges holding it. */
export function assignLevels(ranges: readonly { from: number; to: number }[]): LevelledRange[] {
  const sorted = [...ranges].sort((a, b) => a.from - b.from || b.to - a.to);
  const out: LevelledRange[] = [];
  const stack: LevelledRange[] = [];
  for (const r of sorted) {
    const prev = out[out.length - 1];
    if (prev && prev.from === r.from && prev.to === r.to) continue;
    while (stack.length > 0 && !(stack[stack.length - 1]!.from <= r.from && r.to <= stack[stack.length - 1]!.to))
      stack.pop();
    const levelled = { from: r.from, to: r.to, level: stack.length + 1 };
    out.push(levelled);
    stack.push(levelled);
  }
  return out;
}

/** Every line's foldable range and the ranges folded now, with their levels. */
export function foldRangesWithLevels(state: EditorState): LevelledRange[] {
  const ranges = state.facet(foldService).length > 0 ? foldablePerLine(state) : foldableFromTree(state);
  return assignLevels([...ranges, ...foldedList(state)]);
}

/** The folding lookup asked line by line (needed when a folding service other than the tree answers). */
export function foldablePerLine(state: EditorState): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  const doc = state.doc;
  for (let n = 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    const range = foldable(state, line.from, line.to);
    if (range && range.to > range.from) ranges.push(range);
  }
  return ranges;
}

const isUnfinished = (node: SyntaxNode) => {
  const last = node.lastChild;
  return last !== null && last.to === node.to && last.type.isError;
};

/**
 * What the line-by-line lookup answers, from one walk over the syntax tree: for a line, the
 * outermost fold node starting on it whose range starts on the line and ends past it, else the
 * innermost such node that starts before the line.
 */
export function foldableFromTree(state: EditorState): { from: number; to: number }[] {
  const tree = syntaxTree(state);
  const doc = state.doc;
  const complete = tree.length >= doc.length;
  const byLine = new Map<number, { range: { from: number; to: number }; nodeFrom: number; before: boolean }>();
  tree.iterate({
    enter(ref) {
      const prop = ref.type.prop(foldNodeProp);
      if (!prop) return;
      const node = ref.node;
      if (!(node.to < tree.length - 50 || complete || !isUnfinished(node))) return;
      const range = prop(node, state);
      if (!range || range.to <= range.from) return;
      const line = doc.lineAt(range.from);
      if (node.from > line.to || node.to <= line.to || range.to <= line.to) return;
      const before = node.from < line.from;
      const held = byLine.get(line.number);
      // Nodes are entered outermost first: keep the first that starts on the line, else the
      // last (innermost) that starts before it.
      if (!held || (held.before && (!before || node.from >= held.nodeFrom))) {
        byLine.set(line.number, { range: { from: range.from, to: range.to }, nodeFrom: node.from, before });
      }
    },
  });
  return [...byLine.values()].map((v) => v.range);
}

/** Folds the ranges not folded yet; the cursor leaves a range it ends up inside. */
export function foldSpec(state: EditorState, list: readonly { from: number; to: number }[]): TransactionSpec | null {
  const folded = foldedList(state);
  const isFolded = (r: { from: number; to: number }) => folded.some((f) => f.from === r.from && f.to === r.to);
  const fresh = list.filter((r) => r.to > r.from && !isFolded(r));
  if (fresh.length === 0) return null;
  const effects: StateEffect<unknown>[] = fresh.map((r) => foldEffect.of({ from: r.from, to: r.to }));
  const head = state.selection.main.head;
  const holding = [...folded, ...fresh].filter((r) => r.from < head && head < r.to);
  if (holding.length === 0) return { effects };
  const first = Math.min(...holding.map((r) => r.from));
  return { effects, selection: { anchor: first }, scrollIntoView: true };
}

export function unfoldSpec(list: readonly { from: number; to: number }[]): TransactionSpec | null {
  if (list.length === 0) return null;
  return { effects: list.map((r) => unfoldEffect.of({ from: r.from, to: r.to })) };
}

/** From the cursor's line upward: the first range starting on that line or reaching past the cursor. */
export function currentFoldable(state: EditorState): { from: number; to: number } | null {
  const doc = state.doc;
  const head = state.selection.main.head;
  const cursorLine = doc.lineAt(head).number;
  for (let n = cursorLine; n >= 1; n--) {
    const line = doc.line(n);
    const range = foldable(state, line.from, line.to);
    if (!range || range.to <= range.from) continue;
    if (n === cursorLine || doc.lineAt(range.to).to >= head) return range;
  }
  return null;
}

/** The folded range that starts on the cursor's line or holds the cursor; of several, the last to start. */
export function currentFolded(state: EditorState): { from: number; to: number } | null {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  let found: { from: number; to: number } | null = null;
  for (const r of foldedList(state)) {
    const onLine = r.from >= line.from && r.from <= line.to;
    if ((onLine || (r.from <= head && head <= r.to)) && (!found || r.from >= found.from)) found = r;
  }
  return found;
}
