// Line-ending symbols after each visible line, in the document's style, or read from the real CR
// characters of a document that keeps mixed endings.
import { foldedRanges } from '@codemirror/language';
import { type EditorState, type Extension, type Range, Prec, StateEffect, StateField } from '@codemirror/state';
import { Decoration, type DecorationSet, WidgetType } from '@codemirror/view';
import { decorationPlugin, forEachLineIn } from './line-decorations';
import { formatEffect } from '../../documents/format';
import type { Eol } from '../../documents/deps';
import { hiddenLinesField, hiddenRegionsOf } from './hidden-lines';
import type { HiddenRange } from './hidden-ranges';

export interface EolState {
  eol: Eol;
  preserved: boolean;
}

export const setEolState = StateEffect.define<EolState>();

/** Kept in step with the document's format; each editor starts it from the document's format. */
export const eolStateField = StateField.define<EolState>({
  create: () => ({ eol: 'lf', preserved: false }),
  update(value, tr) {
    let next = value;
    for (const effect of tr.effects) {
      if (effect.is(setEolState)) next = effect.value;
      else if (effect.is(formatEffect)) {
        const { eol, eolPreserved } = effect.value.next;
        if (eol !== undefined || eolPreserved !== undefined)
          next = { eol: eol ?? next.eol, preserved: eolPreserved ?? next.preserved };
      }
    }
    return next.eol === value.eol && next.preserved === value.preserved ? value : next;
  },
});

class EolWidget extends WidgetType {
  constructor(readonly label: 'CRLF' | 'LF' | 'CR') {
    super();
  }
  override eq(other: EolWidget): boolean {
    return other.label === this.label;
  }
  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = `vl-eol vl-eol-${this.label.toLowerCase()}`;
    span.textContent = this.label;
    span.setAttribute('aria-hidden', 'true');
    return span;
  }
}

const WIDGETS = {
  CRLF: new EolWidget('CRLF'),
  LF: new EolWidget('LF'),
  CR: new EolWidget('CR'),
};
const after = (label: keyof typeof WIDGETS) => Decoration.widget({ widget: WIDGETS[label], side: 1 });
const replace = (label: keyof typeof WIDGETS) => Decoration.replace({ widget: WIDGETS[label] });
const LABEL: Record<Eol, keyof typeof WIDGETS> = { crlf: 'CRLF', lf: 'LF', cr: 'CR' };

const SEARCH_MARGIN = 100_000;

/** Folded ranges and hidden regions: a position p is covered when from <= p < to. */
function coveringRanges(state: EditorState): HiddenRange[] {
  const out: HiddenRange[] = hiddenRegionsOf(state);
  foldedRanges(state).between(0, state.doc.length, (from, to) => void out.push({ from, to }));
  return out;
}

const isCovered = (covers: readonly HiddenRange[], pos: number) => covers.some((c) => c.from <= pos && pos < c.to);

export function eolDecorations(
  state: EditorState,
  visible: readonly { from: number; to: number }[],
  eol: EolState,
): DecorationSet {
  const doc = state.doc;
  const covers = coveringRanges(state);
  const hidden = hiddenRegionsOf(state);
  const decos: Range<Decoration>[] = [];
  const last = doc.lines;
  const start = Math.max(0, (visible[0]?.from ?? 0) - SEARCH_MARGIN);
  const end = Math.min(doc.length, (visible[visible.length - 1]?.to ?? 0) + SEARCH_MARGIN);
  const visibleEnd = (pos: number) => visible.some((r) => r.from <= pos && pos <= r.to);
  forEachLineIn(doc, visible, (line) => {
    const ends = line.number < last && visibleEnd(line.to) && !isCovered(covers, line.to);
    if (!eol.preserved) {
      if (ends) decos.push(after(LABEL[eol.eol]).range(line.to));
      return;
    }
    const text = line.text;
    for (let i = text.indexOf('\r'); i >= 0; i = text.indexOf('\r', i + 1)) {
      const at = line.from + i;
      if (at < start || at >= end || isCovered(covers, at)) continue;
      if (i === text.length - 1 && line.number < last) {
        if (!isCovered(covers, line.to)) decos.push(replace('CRLF').range(at, at + 1));
      } else decos.push(replace('CR').range(at, at + 1));
    }
    if (ends) {
      if (!text.endsWith('\r')) decos.push(after('LF').range(line.to));
      else if (isCovered(hidden, line.to - 1)) decos.push(after('CRLF').range(line.to));
    }
  });
  return Decoration.set(decos, true);
}

export const eolSymbols: Extension = Prec.high(
  decorationPlugin(
    (view) => eolDecorations(view.state, view.visibleRanges, view.state.field(eolStateField)),
    (update) =>
      update.docChanged ||
      update.viewportChanged ||
      update.state.field(eolStateField) !== update.startState.field(eolStateField) ||
      update.state.field(hiddenLinesField, false) !== update.startState.field(hiddenLinesField, false) ||
      foldedRanges(update.state) !== foldedRanges(update.startState),
  ),
);
