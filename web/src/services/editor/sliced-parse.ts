// The Markdown parse of long documents in short turns. CodeMirror's own parse worker parses what
// the view needs (the view and the 100,000 characters after it) in turns of up to 100 ms, and
// Markdown parses slowly: on a long document a first open or a jump far ahead holds the page that
// long, turn after turn. Here the same part is parsed as soon as the view needs it, in short turns
// given away between, so that the worker, which waits for an idle moment, finds nothing left to
// do. Nothing past that part is parsed: the work is the worker's own, cut finer.
import { ensureSyntaxTree, language, syntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { ViewPlugin, type EditorView } from '@codemirror/view';
import { yieldToLoop } from '../../base/yield';

/** Documents at least this long are parsed here. */
export const SLICED_PARSE_FROM = 262_144;
/** The longest parse turn, in ms (a single block or the tree's assembly may overrun it a little). */
export const PARSE_TURN_MS = 20;
/** How far after the view CodeMirror's worker parses. */
const WORKER_AHEAD = 100_000;

/** True when the state's language is parsed here. */
export function parsesInSlices(state: EditorState): boolean {
  return state.doc.length >= SLICED_PARSE_FROM && state.facet(language)?.name === 'markdown';
}

/** Where the parse must reach for the view ending at `viewEnd`, or null when it does already. */
export function parseTarget(state: EditorState, viewEnd: number): number | null {
  const needed = Math.min(state.doc.length, viewEnd + WORKER_AHEAD);
  return syntaxTreeAvailable(state, needed) ? null : needed;
}

export const slicedParse = ViewPlugin.fromClass(
  class {
    private waiting = false;
    private destroyed = false;

    constructor(private readonly view: EditorView) {
      this.schedule();
    }

    update(): void {
      this.schedule();
    }

    destroy(): void {
      this.destroyed = true;
    }

    private target(): number | null {
      const { state } = this.view;
      return parsesInSlices(state) ? parseTarget(state, this.view.viewport.to) : null;
    }

    private schedule(): void {
      if (this.waiting || this.destroyed || this.target() === null) return;
      this.waiting = true;
      void yieldToLoop().then(() => {
        this.waiting = false;
        if (!this.destroyed) this.turn();
      });
    }

    private turn(): void {
      const { view } = this;
      const target = this.target();
      if (target === null) return;
      const tree = ensureSyntaxTree(view.state, target, PARSE_TURN_MS);
      if (!tree) this.schedule();
      // The finished part goes to the state (and the highlighting) at once.
      else if (tree !== syntaxTree(view.state)) view.dispatch({});
    }
  },
);
