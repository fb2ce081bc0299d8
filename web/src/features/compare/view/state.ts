// The compare state of one editor: which compare and side it shows, its line classes, changed
// characters, spacers and group anchors, all mapped through the editor's own edits until the
// next result is drawn.
import { RangeSet, RangeValue, StateEffect, StateField, type EditorState, type Text } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import type { SideMarks } from './line-marks';
import type { Segment } from '../model/types';
import type { NavModel } from './navbar-model';
import type { Side, Spacer } from './spacers';

export interface CompareDrawing {
  session: number;
  side: Side;
  marks: SideMarks;
  spacers: readonly Spacer[];
  /** Folded runs of equal lines; none when absent. */
  folded?: readonly FoldedLines[];
  /** The navigation bar of this editor; none when absent. */
  nav?: CompareNav | null;
}

/** What the navigation bar of an editor draws and how its rows map to this editor's lines. */
export interface CompareNav {
  model: NavModel;
  segments: readonly Segment[];
  /** The side shown in the main pane: its marks go to the left half. */
  mainSide: Side;
}

/** A folded run on one side: its lines [from, to) (0-based), the label and the widget's height. */
export interface FoldedLines {
  from: number;
  to: number;
  label: string;
  px: number;
}

export interface CompareEditorState {
  session: number;
  side: Side;
  lines: DecorationSet;
  blocks: DecorationSet;
  anchors: RangeSet<AnchorMarker>;
  /** The spacers as drawn, to tell whether a new alignment needs new widgets. */
  spacers: readonly Spacer[];
  folded: readonly FoldedLines[];
  nav: CompareNav | null;
}

/** Draws a result on this editor; null removes the compare state. */
export const setCompareDrawing = StateEffect.define<CompareDrawing | null>();
/** Replaces only the spacers: the alignment after a change of line heights. */
export const setCompareSpacers = StateEffect.define<readonly Spacer[]>();

class AnchorMarker extends RangeValue {
  override point = true;
}
const anchorMarker = new AnchorMarker();

class SpacerWidget extends WidgetType {
  constructor(readonly px: number) {
    super();
  }

  override eq(other: SpacerWidget): boolean {
    return other.px === this.px;
  }

  toDOM(): HTMLElement {
    const element = document.createElement('div');
    element.className = 'vl-diff-spacer';
    element.style.height = `${this.px}px`;
    element.setAttribute('aria-hidden', 'true');
    return element;
  }

  override get estimatedHeight(): number {
    return this.px;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** A 0-based line's start, or null past the document. */
function lineStart(doc: Text, line: number): number | null {
  return line >= 0 && line < doc.lines ? doc.line(line + 1).from : null;
}

class FoldedWidget extends WidgetType {
  constructor(
    readonly label: string,
    readonly px: number,
  ) {
    super();
  }

  override eq(other: FoldedWidget): boolean {
    return other.label === this.label && other.px === this.px;
  }

  toDOM(): HTMLElement {
    const element = document.createElement('div');
    element.className = 'vl-diff-collapsed';
    element.style.height = `${this.px}px`;
    element.style.lineHeight = `${this.px}px`;
    element.textContent = this.label;
    return element;
  }

  override get estimatedHeight(): number {
    return this.px;
  }
}

function spacerSet(doc: Text, spacers: readonly Spacer[], folded: readonly FoldedLines[]): DecorationSet {
  const ranges = [];
  for (const run of folded) {
    const widget = new FoldedWidget(run.label, run.px);
    const at = lineStart(doc, run.from);
    if (run.to > run.from && at !== null) {
      const end = doc.line(Math.min(run.to, doc.lines)).to;
      ranges.push(Decoration.replace({ widget, block: true }).range(at, end));
    } else if (at === null) ranges.push(Decoration.widget({ widget, block: true, side: 1 }).range(doc.length));
    else ranges.push(Decoration.widget({ widget, block: true, side: -1 }).range(at));
  }
  for (const spacer of spacers) {
    const at = lineStart(doc, spacer.line);
    const widget = new SpacerWidget(spacer.px);
    // Past the last line: after it.
    if (at === null) ranges.push(Decoration.widget({ widget, block: true, side: 1 }).range(doc.length));
    else ranges.push(Decoration.widget({ widget, block: true, side: -1 }).range(at));
  }
  return Decoration.set(ranges, true);
}

function lineSet(doc: Text, marks: SideMarks): DecorationSet {
  const ranges = [];
  for (const { line, classes } of marks.lines) {
    const at = lineStart(doc, line);
    if (at !== null) ranges.push(Decoration.line({ class: classes }).range(at));
  }
  const inline = Decoration.mark({ class: 'vl-diff-inline' });
  for (const mark of marks.inline) {
    const at = lineStart(doc, mark.line);
    if (at === null) continue;
    const end = doc.line(mark.line + 1).to;
    const from = Math.min(at + mark.from, end);
    const to = Math.min(at + mark.to, end);
    if (from < to) ranges.push(inline.range(from, to));
  }
  return Decoration.set(ranges, true);
}

function build(state: EditorState, drawing: CompareDrawing): CompareEditorState {
  const { doc } = state;
  const anchors = drawing.marks.anchors
    .map((line) => lineStart(doc, line) ?? doc.length)
    .map((at) => anchorMarker.range(at));
  return {
    session: drawing.session,
    side: drawing.side,
    lines: lineSet(doc, drawing.marks),
    blocks: spacerSet(doc, drawing.spacers, drawing.folded ?? []),
    folded: drawing.folded ?? [],
    nav: drawing.nav ?? null,
    anchors: RangeSet.of(anchors, true),
    spacers: drawing.spacers,
  };
}

export const compareField = StateField.define<CompareEditorState | null>({
  create: () => null,
  update(value, tr) {
    let next = value;
    if (next && tr.docChanged)
      next = {
        ...next,
        lines: next.lines.map(tr.changes),
        blocks: next.blocks.map(tr.changes),
        anchors: next.anchors.map(tr.changes),
      };
    for (const effect of tr.effects) {
      if (effect.is(setCompareDrawing)) next = effect.value ? build(tr.state, effect.value) : null;
      else if (effect.is(setCompareSpacers) && next)
        next = { ...next, blocks: spacerSet(tr.state.doc, effect.value, next.folded), spacers: effect.value };
    }
    return next;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value?.lines ?? Decoration.none),
    EditorView.decorations.from(field, (value) => value?.blocks ?? Decoration.none),
    EditorView.editorAttributes.from(field, (value): Record<string, string> =>
      value ? { class: `vl-compare vl-compare-${value.side}${value.nav ? ' vl-compare-nav-on' : ''}` } : {},
    ),
  ],
});

/** The anchor positions of an editor's compare, in document order. */
export function anchorPositions(state: EditorState): number[] {
  const value = state.field(compareField, false);
  if (!value) return [];
  const positions: number[] = [];
  for (let cursor = value.anchors.iter(); cursor.value; cursor.next()) positions.push(cursor.from);
  return positions;
}
