// The hover tooltip of our own modes. Languages that explain what is under the pointer (record
// fields, table columns) add an explainer; the tooltip asks them in turn.
import { hoverTooltip, type EditorView, type Tooltip } from '@codemirror/view';
import type { Extension } from '@codemirror/state';

export type Explainer = (view: EditorView, pos: number, side: -1 | 1) => Tooltip | null | Promise<Tooltip | null>;

const explainers: Explainer[] = [];

export function addExplainer(explainer: Explainer): () => void {
  explainers.push(explainer);
  return () => {
    const at = explainers.indexOf(explainer);
    if (at >= 0) explainers.splice(at, 1);
  };
}

export const HOVER_DELAY = 350;

/**
 * The tooltip extension of a document; `restricted` tells when it is in the large-file restricted
 * mode, `arrival` what a hover waits for first (its mode's code, when that is still on the way).
 */
export function explainTooltip(
  restricted: () => boolean,
  arrival: (view: EditorView, pos: number) => Promise<unknown> | null = () => null,
): Extension {
  return hoverTooltip(
    async (view, pos, side) => {
      if (restricted() || explainers.length === 0) return null;
      await arrival(view, pos);
      for (const explain of explainers) {
        const tip = await explain(view, pos, side);
        if (tip) return tip;
      }
      return null;
    },
    { hoverTime: HOVER_DELAY },
  );
}
