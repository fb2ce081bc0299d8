// Wrapped lines: a symbol at the end of every wrapped visual line but the last, and the hanging
// indent of continuation lines.
import { indentUnit } from '@codemirror/language';
import { type EditorState, type Extension, type Range } from '@codemirror/state';
import {
  type BlockInfo,
  Decoration,
  type DecorationSet,
  EditorView,
  ViewPlugin,
  type ViewUpdate,
} from '@codemirror/view';
import { decorationPlugin, forEachVisibleLine } from './line-decorations';
import type { WrapIndentMode } from './options';

const MAX_SYMBOLS = 3000;
const MARGIN = 1000;
const REDRAW_AFTER = 500;

interface SymbolPlace {
  left: number;
  top: number;
}

/** A block's symbols: x from the content's left edge, y from the block's top, in CSS pixels. */
type BlockSymbols = { x: number; y: number }[];

/**
 * Where the symbols go, in the scroller's content coordinates. Each block's row ends are kept in
 * `cache` (by block and content width, cleared when the text changes), so scrolling reads only
 * the blocks that came into view.
 */
function measureSymbols(view: EditorView, cache: Map<string, BlockSymbols>): SymbolPlace[] {
  if (!view.lineWrapping) return [];
  const scroller = view.scrollDOM;
  const box = scroller.getBoundingClientRect();
  const content = view.contentDOM.getBoundingClientRect();
  const scaleY = view.scaleY || 1;
  // Heights below are in document coordinates; `docTop` turns them into client coordinates.
  const docTop = view.documentTop;
  const visibleTop = (box.top - docTop) / scaleY;
  const visibleBottom = visibleTop + scroller.clientHeight / scaleY;
  const lineHeight = view.defaultLineHeight;
  const places: SymbolPlace[] = [];
  const originLeft = box.left - scroller.scrollLeft;
  const originTop = box.top - scroller.scrollTop * scaleY;
  for (const block of view.viewportLineBlocks) {
    if (places.length >= MAX_SYMBOLS) break;
    if (block.height < lineHeight * 1.5) continue;
    if (block.bottom < visibleTop - MARGIN || block.top > visibleBottom + MARGIN) continue;
    const start = Math.max(block.top, visibleTop - MARGIN);
    const key = `${block.from}:${block.to}:${block.height}:${content.width}`;
    let symbols = cache.get(key);
    if (!symbols) {
      const read = rowEnds(view, block, content.left);
      symbols = read ?? probeRows(view, block, start, content.right);
      if (read || start === block.top) cache.set(key, symbols);
    }
    for (const { x, y } of symbols) {
      if (places.length >= MAX_SYMBOLS) break;
      if (block.top + y < start - lineHeight / 2) continue;
      places.push({ left: content.left + x - originLeft, top: docTop + (block.top + y) * scaleY - originTop });
    }
  }
  return places;
}

/** The ends of a block's visual rows but the last, read from its line element's text boxes. */
function rowEnds(view: EditorView, block: BlockInfo, contentLeft: number): BlockSymbols | null {
  const { node } = view.domAtPos(block.from);
  const line = (node instanceof HTMLElement ? node : node.parentElement)?.closest('.cm-line');
  if (!line) return null;
  const range = document.createRange();
  range.selectNodeContents(line);
  const rows: { top: number; bottom: number; right: number }[] = [];
  for (const rect of range.getClientRects()) {
    if (rect.height === 0) continue;
    const middle = (rect.top + rect.bottom) / 2;
    const row = rows.find((r) => middle >= r.top && middle <= r.bottom);
    if (row) row.right = Math.max(row.right, rect.right);
    else rows.push({ top: rect.top, bottom: rect.bottom, right: rect.right });
  }
  rows.sort((a, b) => a.top - b.top);
  const docTop = view.documentTop;
  const scaleY = view.scaleY || 1;
  return rows.slice(0, -1).map((r) => ({ x: r.right - contentLeft, y: (r.top - docTop) / scaleY - block.top }));
}

/** Probes the right edge every half line height, for a block whose line element is not drawn. */
function probeRows(view: EditorView, block: BlockInfo, start: number, contentRight: number): BlockSymbols {
  const docTop = view.documentTop;
  const scaleY = view.scaleY || 1;
  const lineHeight = view.defaultLineHeight;
  const contentLeft = view.contentDOM.getBoundingClientRect().left;
  const symbols: BlockSymbols = [];
  let y = start + lineHeight / 2;
  while (y < block.bottom && symbols.length < MAX_SYMBOLS) {
    const pos = view.posAtCoords({ x: contentRight - 1, y: docTop + y * scaleY }, false);
    if (pos >= block.to) break;
    const coords = view.coordsAtPos(pos, -1);
    if (!coords) break;
    symbols.push({ x: coords.right - contentLeft, y: (coords.top - docTop) / scaleY - block.top });
    const next = (coords.bottom - docTop) / scaleY + lineHeight / 2;
    if (next <= y) break;
    y = next;
  }
  return symbols;
}

const wrapSymbolPlugin = ViewPlugin.fromClass(
  class {
    readonly layer: HTMLElement;
    private drawnAt = -Infinity;
    private readonly cache = new Map<string, BlockSymbols>();
    private readonly onScroll = () => {
      if (Math.abs(this.view.scrollDOM.scrollTop - this.drawnAt) > REDRAW_AFTER) this.schedule();
    };
    constructor(readonly view: EditorView) {
      this.layer = document.createElement('div');
      this.layer.className = 'vl-wrap-symbol-layer';
      this.layer.setAttribute('aria-hidden', 'true');
      view.scrollDOM.appendChild(this.layer);
      view.scrollDOM.addEventListener('scroll', this.onScroll, { passive: true });
      this.schedule();
    }
    update(update: ViewUpdate) {
      if (update.docChanged || this.cache.size > 20_000) this.cache.clear();
      if (update.docChanged || update.viewportChanged || update.geometryChanged) this.schedule();
    }
    schedule() {
      this.view.requestMeasure({
        key: this,
        read: (view) => ({ places: measureSymbols(view, this.cache), at: view.scrollDOM.scrollTop }),
        write: ({ places, at }) => this.draw(places, at),
      });
    }
    draw(places: SymbolPlace[], at: number) {
      this.drawnAt = at;
      const nodes: HTMLElement[] = places.map(({ left, top }) => {
        const el = document.createElement('span');
        el.className = 'vl-wrap-symbol';
        el.textContent = '↵';
        el.style.left = `${left}px`;
        el.style.top = `${top}px`;
        return el;
      });
      this.layer.replaceChildren(...nodes);
    }
    destroy() {
      this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
      this.layer.remove();
    }
  },
);

export const wrapSymbols: Extension = [
  wrapSymbolPlugin,
  EditorView.editorAttributes.of({ class: 'vl-show-wrap-symbol' }),
];

const MAX_INDENT_SCAN = 1000;

/** Columns of leading blanks and tabs, or null when the first 1,000 characters hold nothing else. */
export function indentColumns(text: string, tabSize: number): number | null {
  let col = 0;
  const limit = Math.min(text.length, MAX_INDENT_SCAN);
  for (let i = 0; i < limit; i++) {
    const ch = text[i];
    if (ch === ' ') col++;
    else if (ch === '\t') col += tabSize - (col % tabSize);
    else return col;
  }
  return null;
}

/** The inline style of a hanging indent of `columns` characters. */
export function hangingIndentStyle(columns: number): string {
  const w = `min(${columns}ch, max(0px, 100% - 15ch))`;
  return `padding-left: calc(6px + ${w}); text-indent: calc(-1 * ${w})`;
}

function indentUnitColumns(state: EditorState): number {
  const unit = state.facet(indentUnit);
  return indentColumns(unit + 'x', state.tabSize) ?? 0;
}

function wrapIndentDecorations(view: EditorView, mode: WrapIndentMode): DecorationSet {
  if (!view.lineWrapping) return Decoration.none;
  const { state } = view;
  const extra = mode === 'indent' ? indentUnitColumns(state) : 0;
  const decos: Range<Decoration>[] = [];
  forEachVisibleLine(view, (line) => {
    const cols = indentColumns(line.text, state.tabSize);
    if (cols !== null && cols + extra > 0) {
      decos.push(
        Decoration.line({ class: 'vl-wrap-indent', attributes: { style: hangingIndentStyle(cols + extra) } }).range(
          line.from,
        ),
      );
    }
  });
  return Decoration.set(decos);
}

export const wrapIndent = (mode: WrapIndentMode): Extension =>
  decorationPlugin(
    (view) => wrapIndentDecorations(view, mode),
    (update) => update.docChanged || update.viewportChanged || update.transactions.some((t) => t.reconfigured),
  );
