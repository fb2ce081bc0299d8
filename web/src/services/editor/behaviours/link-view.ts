// Clickable links in the editor: marks over the visible text and the clicks that open them.
import { Prec, RangeSetBuilder, StateEffect, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { findLinks, type FoundLink } from '../../links/links';

export const LINE_REACH = 2048;
export const MAX_SCAN = 200_000;
export const CARET_REACH = 4096;

/** Asks the link marks of a view to be computed again. */
export const refreshLinks = StateEffect.define<null>();

export interface LinkSource {
  pattern(): RegExp;
  tooltip(): string;
  isMac: boolean;
  open(url: string): void;
}

/** The links within the visible ranges, each line scanned at most LINE_REACH beyond a range. */
export function visibleLinks(
  state: EditorState,
  ranges: readonly { from: number; to: number }[],
  pattern: RegExp,
): FoundLink[] {
  const out: FoundLink[] = [];
  let budget = MAX_SCAN;
  let scannedTo = 0;
  for (const range of ranges) {
    let pos = range.from;
    while (pos <= range.to && budget > 0) {
      const line = state.doc.lineAt(pos);
      const from = Math.max(line.from, range.from - LINE_REACH, scannedTo);
      const to = Math.min(line.to, range.to + LINE_REACH, from + budget);
      if (to > from) {
        budget -= to - from;
        for (const link of findLinks(state.sliceDoc(from, to), pattern, from)) {
          if (out.length === 0 || link.from >= out[out.length - 1]!.to) out.push(link);
        }
        scannedTo = to;
      }
      if (line.to >= range.to) break;
      pos = line.to + 1;
    }
  }
  return out;
}

/** The link on the caret's line that covers the position. */
export function linkAt(state: EditorState, pos: number, pattern: RegExp): FoundLink | null {
  const line = state.doc.lineAt(pos);
  const from = Math.max(line.from, pos - CARET_REACH);
  const to = Math.min(line.to, pos + CARET_REACH);
  return findLinks(state.sliceDoc(from, to), pattern, from).find((link) => link.from <= pos && pos <= link.to) ?? null;
}

export function linkExtension(source: LinkSource): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      links: FoundLink[] = [];
      constructor(view: EditorView) {
        this.decorations = this.compute(view);
      }
      update(update: ViewUpdate) {
        const refresh = update.transactions.some((tr) => tr.effects.some((e) => e.is(refreshLinks)));
        if (refresh || update.docChanged || update.viewportChanged) this.decorations = this.compute(update.view);
      }
      compute(view: EditorView): DecorationSet {
        this.links = visibleLinks(view.state, view.visibleRanges, source.pattern());
        const deco = Decoration.mark({ class: 'vl-link', attributes: { title: source.tooltip() } });
        const builder = new RangeSetBuilder<Decoration>();
        for (const link of this.links) builder.add(link.from, link.to, deco);
        return builder.finish();
      }
    },
    { decorations: (p) => p.decorations },
  );
  const linkUnder = (view: EditorView, event: MouseEvent): FoundLink | null => {
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
    const links = view.plugin(plugin)?.links ?? [];
    return links.find((link) => link.from <= pos && pos < link.to) ?? null;
  };
  const handlers = EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0 || event.shiftKey || event.altKey) return false;
      const modifier = source.isMac ? event.metaKey : event.ctrlKey;
      const opens = (modifier && event.detail === 1) || (!event.ctrlKey && !event.metaKey && event.detail === 2);
      if (!opens) return false;
      const link = linkUnder(view, event);
      if (!link) return false;
      event.preventDefault();
      source.open(link.url);
      return true;
    },
    contextmenu(event, view) {
      if (source.isMac || !event.ctrlKey || !linkUnder(view, event)) return false;
      // Keeps the pane's context menu away from a Ctrl+click on a link.
      event.preventDefault();
      event.stopPropagation();
      return true;
    },
  });
  return [plugin, Prec.high(handlers)];
}
