// Mark styles: five highlighter colours, each a set of marked ranges that follows the text.
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { addMarks, mapMarks } from '../../services/editor/find-marks';

export const STYLE_NUMBERS = [1, 2, 3, 4, 5] as const;
export type StyleNumber = (typeof STYLE_NUMBERS)[number];

export interface StyleRanges {
  style: StyleNumber;
  ranges: readonly { from: number; to: number }[];
}

export const addStyleEffect = StateEffect.define<StyleRanges>({
  map: (value, changes) => ({
    style: value.style,
    ranges: value.ranges
      .map((r) => ({ from: changes.mapPos(r.from, 1), to: changes.mapPos(r.to, -1) }))
      .filter((r) => r.from < r.to),
  }),
});

export const clearStyleEffect = StateEffect.define<{ style: StyleNumber | 'all' }>();

export const STYLE_EFFECTS = [addStyleEffect, clearStyleEffect] as const;

const styleMarks = STYLE_NUMBERS.map((n) => Decoration.mark({ class: `vl-mark-style vl-mark-style-${n}` }));

/** The five sets, index 0 holding style 1. */
export type StyleSets = readonly DecorationSet[];

export const markStyleField = StateField.define<StyleSets>({
  create: () => STYLE_NUMBERS.map(() => Decoration.none),
  update(sets, tr) {
    if (tr.docChanged) sets = sets.map((set) => mapMarks(set, tr.changes));
    for (const effect of tr.effects) {
      if (effect.is(addStyleEffect)) {
        const at = effect.value.style - 1;
        const next = addMarks(sets[at]!, effect.value.ranges, styleMarks[at]!, tr.newDoc.length);
        if (next !== sets[at]) sets = sets.map((set, i) => (i === at ? next : set));
      } else if (effect.is(clearStyleEffect)) {
        const style = effect.value.style;
        sets = sets.map((set, i) => (style === 'all' || i === style - 1 ? Decoration.none : set));
      }
    }
    return sets;
  },
  provide: (field) => STYLE_NUMBERS.map((_, i) => EditorView.decorations.from(field, (sets) => sets[i]!)),
});

/** A style selector's number, or null when it is not an integer from 1 to 5. */
export function styleNumber(value: unknown): StyleNumber | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 5
    ? (value as StyleNumber)
    : null;
}
