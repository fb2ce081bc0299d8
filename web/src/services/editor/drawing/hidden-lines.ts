// Hidden lines: whole-line ranges replaced by a clickable marker; the cursor steps over them and
// deleting across the marker reveals the lines instead.
import {
  EditorSelection,
  EditorState,
  Facet,
  RangeSet,
  StateEffect,
  StateField,
  type Extension,
  type Range,
  type Transaction,
  type TransactionSpec,
} from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';
import { viewTheme } from './theme';
import {
  isInside,
  isTop,
  mergeRanges,
  normaliseRange,
  regionOf,
  revealAt,
  selectionLines,
  type HiddenRange,
} from './hidden-ranges';

export interface HiddenLabels {
  marker(count: number): string;
  tooltip: string;
}

/** The marker's texts; without them the marker reads "▶" and the count. */
export const hiddenLabels = Facet.define<HiddenLabels, HiddenLabels | null>({ combine: (values) => values[0] ?? null });

export const hideEffect = StateEffect.define<HiddenRange>({
  map: (value, changes) => ({ from: changes.mapPos(value.from, 1), to: changes.mapPos(value.to, -1) }),
});
export const revealEffect = StateEffect.define<number>({ map: (value, changes) => changes.mapPos(value) });

interface HiddenState {
  ranges: readonly HiddenRange[];
  decorations: DecorationSet;
  atomic: RangeSet<Decoration>;
}

class MarkerWidget extends WidgetType {
  constructor(
    readonly count: number,
    readonly top: boolean,
    readonly labels: HiddenLabels | null,
  ) {
    super();
  }
  override eq(other: MarkerWidget): boolean {
    return other.count === this.count && other.top === this.top && other.labels === this.labels;
  }
  toDOM(view: EditorView): HTMLElement {
    const el = document.createElement('span');
    el.className = 'vl-hidden-lines';
    el.setAttribute('role', 'button');
    el.dataset.count = String(this.count);
    el.textContent = this.labels ? this.labels.marker(this.count) : `▶ ${this.count}`;
    if (this.labels) el.title = this.labels.tooltip;
    el.addEventListener('mousedown', (event) => event.preventDefault());
    el.addEventListener('click', (event) => {
      event.preventDefault();
      const pos = this.top ? 0 : view.posAtDOM(el);
      view.dispatch({ effects: revealEffect.of(pos) });
      view.focus();
    });
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const lineCount = (state: EditorState, r: HiddenRange) =>
  state.doc.lineAt(r.to).number - state.doc.lineAt(r.from).number + 1;

function build(state: EditorState, ranges: readonly HiddenRange[]): HiddenState {
  const labels = state.facet(hiddenLabels);
  const length = state.doc.length;
  const decos: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  for (const r of ranges) {
    const region = regionOf(r, length);
    const widget = new MarkerWidget(lineCount(state, r), isTop(r, length), labels);
    if (isTop(r, length)) {
      decos.push(Decoration.replace({ block: true }).range(0, r.to));
      decos.push(Decoration.widget({ widget, side: -1 }).range(r.to + 1));
    } else {
      decos.push(Decoration.replace({ widget }).range(region.from, region.to));
    }
    atomic.push(Decoration.mark({}).range(region.from, region.to));
  }
  return { ranges, decorations: Decoration.set(decos, true), atomic: Decoration.set(atomic, true) };
}

function updateRanges(tr: Transaction, ranges: readonly HiddenRange[]): readonly HiddenRange[] {
  let next = ranges;
  if (tr.docChanged && next.length > 0) {
    const covered: HiddenRange[] = [];
    tr.changes.iterChangedRanges((fromA, toA) => void covered.push({ from: fromA, to: toA }));
    const kept: HiddenRange[] = [];
    for (const r of next) {
      if (covered.some((c) => c.from <= r.from && c.to >= r.to)) continue;
      const mapped = normaliseRange(tr.newDoc, tr.changes.mapPos(r.from, 1), tr.changes.mapPos(r.to, -1));
      if (mapped) kept.push(mapped);
    }
    next = mergeRanges(kept);
  }
  const length = tr.newDoc.length;
  for (const effect of tr.effects) {
    if (effect.is(hideEffect)) {
      const r = normaliseRange(tr.newDoc, effect.value.from, effect.value.to);
      if (r) next = mergeRanges([...next, r]);
    } else if (effect.is(revealEffect)) {
      next = revealAt(next, effect.value, length);
    }
  }
  if (tr.selection && next.length > 0) {
    const ends = tr.selection.ranges.flatMap((r) => (r.empty ? [r.head] : [r.anchor, r.head]));
    const left = next.filter((r) => !ends.some((p) => isInside(r, p, length)));
    if (left.length !== next.length) next = left;
  }
  return next;
}

export const hiddenLinesField = StateField.define<HiddenState>({
  create: (state) => build(state, []),
  update(value, tr) {
    const ranges = updateRanges(tr, value.ranges);
    const labelsChanged = tr.state.facet(hiddenLabels) !== tr.startState.facet(hiddenLabels);
    if (ranges === value.ranges && !labelsChanged) {
      return tr.docChanged
        ? { ranges, decorations: value.decorations.map(tr.changes), atomic: value.atomic.map(tr.changes) }
        : value;
    }
    return build(tr.state, ranges);
  },
  provide: (field) => [
    EditorView.decorations.from(field, (v) => v.decorations),
    EditorView.atomicRanges.of((view) => view.state.field(field).atomic),
  ],
});

export function hiddenRangesOf(state: EditorState): readonly HiddenRange[] {
  return state.field(hiddenLinesField, false)?.ranges ?? [];
}

/** Hidden-lines regions of a state, as replaced on screen. */
export function hiddenRegionsOf(state: EditorState): HiddenRange[] {
  return hiddenRangesOf(state).map((r) => regionOf(r, state.doc.length));
}

/** Moves selection ends that a motion put inside hidden lines to the edge of their region. */
const stepOver = EditorState.transactionFilter.of((tr) => {
  if (tr.docChanged || !tr.selection || !tr.isUserEvent('select') || tr.isUserEvent('select.search')) return tr;
  const ranges = hiddenRangesOf(tr.startState);
  if (ranges.length === 0) return tr;
  const length = tr.newDoc.length;
  const pointer = tr.isUserEvent('select.pointer');
  const before = tr.startState.selection;
  const sel = tr.selection;
  let moved = false;
  const move = (pos: number, prev: number): number => {
    if (pos === prev) return pos;
    const r = ranges.find((h) => isInside(h, pos, length));
    if (!r) return pos;
    moved = true;
    const region = regionOf(r, length);
    if (isTop(r, length)) return region.to;
    if (!pointer && prev === region.from && r.to < length) return r.to + 1;
    return region.from;
  };
  const next = sel.ranges.map((range, i) => {
    const prev = sel.ranges.length === before.ranges.length ? before.ranges[i]! : before.main;
    return EditorSelection.range(move(range.anchor, prev.anchor), move(range.head, prev.head));
  });
  if (!moved) return tr;
  return [tr, { selection: EditorSelection.create(next, sel.mainIndex), sequential: true }];
});

/** A deletion that takes a whole region reveals the hidden lines and leaves the text as it is. */
const deleteReveals = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('delete') || !tr.startState.selection.ranges.every((r) => r.empty)) return tr;
  const ranges = hiddenRangesOf(tr.startState);
  if (ranges.length === 0) return tr;
  const length = tr.startState.doc.length;
  const reveal: number[] = [];
  tr.changes.iterChangedRanges((fromA, toA) => {
    for (const r of ranges) {
      const region = regionOf(r, length);
      if (fromA <= region.from && toA >= region.to) reveal.push(region.from);
    }
  });
  if (reveal.length === 0) return tr;
  return { effects: reveal.map((p) => revealEffect.of(p)), userEvent: 'select.reveal' } satisfies TransactionSpec;
});

/** Always present in every editor, outside the option compartments. */
export const hiddenLines: Extension = [hiddenLinesField, stepOver, deleteReveals, viewTheme];

/**
 * Hides the selected lines. Nothing happens when they and the lines already hidden would cover the
 * whole text.
 */
export function hideLinesSpec(state: EditorState): TransactionSpec | null {
  const doc = state.doc;
  const wanted = state.selection.ranges.map((r) => selectionLines(doc, r.from, r.to));
  const merged = mergeRanges([...hiddenRangesOf(state), ...wanted]);
  if (merged.some((r) => r.from === 0 && r.to >= doc.length)) return null;
  const head = state.selection.main.head;
  const holding = merged.find((r) => r.from <= head && head <= r.to);
  const spec: TransactionSpec = { effects: wanted.map((r) => hideEffect.of(r)), scrollIntoView: true };
  if (holding) spec.selection = { anchor: holding.to < doc.length ? holding.to + 1 : Math.max(0, holding.from - 1) };
  return spec;
}
