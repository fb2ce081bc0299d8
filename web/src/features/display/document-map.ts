// The document map: the text around the visible part at a quarter of its size, with syntax colours,
// a box for the visible area, and click, drag and wheel scrolling.
import { foldedRanges, syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import { type BlockInfo, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { highlightTree } from '@lezer/highlight';
import { editorHighlightStyle } from '../../services/editor/theme';
import { hiddenLinesField, hiddenRegionsOf } from '../../services/editor/drawing/hidden-lines';
import {
  MAP_SCALE,
  MAP_SIZE_LIMIT,
  mapGeometry,
  rowChars,
  scrollForPress,
  wheelPixels,
  type MapGeometry,
} from './map-geometry';
import { colour } from '../../services/editor/drawing/theme';

const MAX_BLOCKS = 10_000;
const BASE = '';

interface TextStyle {
  color: string;
  font: string;
}

interface Measured {
  geometry: MapGeometry;
  clientHeight: number;
  mapWidth: number;
  docTop: number;
  blocks: BlockInfo[];
  lineHeight: number;
  wrapWidth: number | null;
  dpr: number;
}

// One observer of the theme serves every map.
const maps = new Set<{ themeChanged(): void }>();
let themeObserver: MutationObserver | null = null;

function watchTheme(map: { themeChanged(): void }): void {
  maps.add(map);
  if (themeObserver) return;
  themeObserver = new MutationObserver(() => {
    for (const m of maps) m.themeChanged();
  });
  themeObserver.observe(document.documentElement, {
    attributes: true,
    attributeFilter: ['data-theme', 'data-theme-kind', 'style', 'class'],
  });
}

function unwatchTheme(map: { themeChanged(): void }): void {
  maps.delete(map);
  if (maps.size === 0 && themeObserver) {
    themeObserver.disconnect();
    themeObserver = null;
  }
}

type TokenRun = { from: number; to: number; cls: string };

/** Highlight classes of a range of text, as sorted runs. */
function tokenRuns(state: EditorState, from: number, to: number): TokenRun[] {
  const runs: TokenRun[] = [];
  const tree = syntaxTree(state);
  if (tree.length === 0) return runs;
  highlightTree(
    tree,
    editorHighlightStyle,
    (f, t, cls) => void runs.push({ from: f, to: t, cls }),
    from,
    Math.min(to, tree.length),
  );
  return runs;
}

/** The index of the first run that ends after `pos`. */
function firstRunAfter(runs: readonly TokenRun[], pos: number): number {
  let lo = 0;
  let hi = runs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (runs[mid]!.to <= pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

class DocumentMap {
  readonly dom: HTMLElement;
  readonly canvas: HTMLCanvasElement;
  readonly box: HTMLElement;
  readonly probe: HTMLElement;
  private styles = new Map<string, TextStyle>();
  private zeroWidth = 0;
  private last: Measured | null = null;
  private drag: { startY: number; startScroll: number; ratio: number; pointerId: number } | null = null;
  private readonly onScroll = () => this.schedule();

  constructor(readonly view: EditorView) {
    const dom = (this.dom = document.createElement('div'));
    dom.className = 'vl-docmap';
    dom.setAttribute('aria-hidden', 'true');
    this.canvas = document.createElement('canvas');
    this.box = document.createElement('div');
    this.box.className = 'vl-docmap-view';
    this.probe = document.createElement('span');
    this.probe.className = 'vl-docmap-probe';
    this.probe.textContent = '0';
    dom.append(this.canvas, this.box, this.probe);
    view.dom.appendChild(dom);
    view.scrollDOM.addEventListener('scroll', this.onScroll, { passive: true });
    dom.addEventListener('pointerdown', this.pointerDown);
    dom.addEventListener('wheel', this.wheel, { passive: false });
    watchTheme(this);
    this.schedule();
  }

  update(update: ViewUpdate): void {
    if (
      update.docChanged ||
      update.viewportChanged ||
      update.geometryChanged ||
      update.heightChanged ||
      syntaxTree(update.state) !== syntaxTree(update.startState) ||
      foldedRanges(update.state) !== foldedRanges(update.startState) ||
      update.state.field(hiddenLinesField, false) !== update.startState.field(hiddenLinesField, false)
    ) {
      this.schedule();
    }
  }

  themeChanged(): void {
    this.styles.clear();
    this.zeroWidth = 0;
    this.schedule();
  }

  schedule(): void {
    this.view.requestMeasure({ key: this, read: () => this.measure(), write: (m) => this.draw(m) });
  }

  private measure(): Measured | null {
    const view = this.view;
    if (view.state.doc.length > MAP_SIZE_LIMIT) return null;
    const scroller = view.scrollDOM;
    const C = scroller.clientHeight;
    const mapWidth = this.dom.clientWidth;
    if (C <= 0 || mapWidth <= 0) return null;
    const S = scroller.scrollTop;
    const geometry = mapGeometry(S, scroller.scrollHeight, C);
    const scaleY = view.scaleY || 1;
    const docTop = (view.documentTop - scroller.getBoundingClientRect().top) / scaleY + S;
    const blocks: BlockInfo[] = [];
    const stopAt = MAP_SCALE * (geometry.mapTop + C) - docTop;
    let block = view.lineBlockAtHeight(Math.max(0, MAP_SCALE * geometry.mapTop - docTop));
    for (;;) {
      blocks.push(block);
      if (blocks.length >= MAX_BLOCKS || block.to >= view.state.doc.length || block.bottom >= stopAt) break;
      block = view.lineBlockAt(block.to + 1);
    }
    const wrapWidth = view.lineWrapping ? view.contentDOM.clientWidth - 8 : null;
    return {
      geometry,
      clientHeight: C,
      mapWidth,
      docTop,
      blocks,
      lineHeight: view.defaultLineHeight,
      wrapWidth,
      dpr: window.devicePixelRatio || 1,
    };
  }

  private style(cls: string): TextStyle {
    let style = this.styles.get(cls);
    if (!style) {
      this.probe.className = `vl-docmap-probe ${cls}`;
      const computed = getComputedStyle(this.probe);
      const size = parseFloat(computed.fontSize);
      const px = Number.isFinite(size) && size > 0 ? size / MAP_SCALE : 13 / MAP_SCALE;
      style = {
        color: computed.color,
        font: `${computed.fontStyle} ${computed.fontWeight} ${px}px ${computed.fontFamily}`,
      };
      this.styles.set(cls, style);
      this.probe.className = 'vl-docmap-probe';
    }
    return style;
  }

  private draw(m: Measured | null): void {
    this.last = m;
    if (!m) return;
    const { geometry: g, clientHeight: M, mapWidth, dpr } = m;
    this.dom.style.top = `${this.view.scrollDOM.offsetTop}px`;
    this.dom.style.height = `${M}px`;
    this.box.style.top = `${g.boxTop}px`;
    this.box.style.height = `${g.boxHeight}px`;
    const canvas = this.canvas;
    const width = Math.round(mapWidth * dpr);
    const height = Math.round(M * dpr);
    // Resizing reallocates the canvas: only when the size changed.
    if (canvas.width !== width || canvas.height !== height) {
      canvas.style.width = `${mapWidth}px`;
      canvas.style.height = `${M}px`;
      canvas.width = width;
      canvas.height = height;
    }
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, mapWidth, M);
    ctx.textBaseline = 'top';
    const base = this.style(BASE);
    ctx.font = base.font;
    if (!this.zeroWidth) this.zeroWidth = ctx.measureText('0').width || 2;
    const W = this.zeroWidth;
    const chars = rowChars(mapWidth, W, m.wrapWidth);
    const rowHeight = m.lineHeight / MAP_SCALE;
    const fontSize = parseFloat(base.font.split(' ')[2] ?? '3') || 3;
    const offset = (rowHeight - fontSize) / 2;
    const state = this.view.state;
    const hidden = [...hiddenRegionsOf(state)];
    foldedRanges(state).between(0, state.doc.length, (from, to) => void hidden.push({ from, to }));
    hidden.sort((a, b) => a.from - b.from);
    const tabSize = state.tabSize;
    // One pass of the highlighter over everything drawn; rows look their runs up.
    const first = m.blocks[0];
    const last = m.blocks[m.blocks.length - 1];
    const runs = first && last ? tokenRuns(state, first.from, last.to) : [];
    for (const block of m.blocks) {
      const y = (block.top + m.docTop) / MAP_SCALE - g.mapTop;
      if (y > M) break;
      const inside = hidden.filter((h) => h.from < block.to && h.to > block.from);
      if (inside.length > 0) {
        this.drawRow(ctx, runs, block.from, block.to, y + offset, chars.row, W, tabSize, inside);
      } else if (m.wrapWidth === null || block.height < m.lineHeight * 1.5) {
        this.drawRow(ctx, runs, block.from, block.to, y + offset, chars.row, W, tabSize, []);
      } else {
        const rows = Math.max(1, Math.round(block.height / m.lineHeight));
        for (let k = 0; k < rows; k++) {
          const rowY = y + k * rowHeight;
          if (rowY + rowHeight < 0) continue;
          if (rowY > M) break;
          const from = block.from + k * chars.wrapped;
          if (from >= block.to) break;
          this.drawRow(
            ctx,
            runs,
            from,
            Math.min(block.to, from + chars.wrapped),
            rowY + offset,
            chars.wrapped,
            W,
            tabSize,
            [],
          );
        }
      }
    }
  }

  /** Draws [from, to) on one row: hidden parts as one "…" each, at most `limit` columns. */
  private drawRow(
    ctx: CanvasRenderingContext2D,
    runs: readonly TokenRun[],
    from: number,
    to: number,
    y: number,
    limit: number,
    W: number,
    tabSize: number,
    hidden: readonly { from: number; to: number }[],
  ): void {
    const state = this.view.state;
    const end = Math.min(to, from + limit * 4 + 1);
    const text = state.sliceDoc(from, end);
    let col = 0;
    let run = firstRunAfter(runs, from);
    let pending = '';
    let pendingCol = 0;
    let pendingStyle: TextStyle | null = null;
    const flush = () => {
      if (pending && pendingStyle) {
        ctx.fillStyle = pendingStyle.color;
        ctx.font = pendingStyle.font;
        ctx.fillText(pending, pendingCol * W, y);
      }
      pending = '';
      pendingStyle = null;
    };
    let h = 0;
    for (let i = 0; i < text.length && col < limit; i++) {
      const pos = from + i;
      while (h < hidden.length && hidden[h]!.to <= pos) h++;
      const gap = hidden[h];
      if (gap && gap.from <= pos) {
        flush();
        const base = this.style(BASE);
        ctx.fillStyle = base.color;
        ctx.font = base.font;
        ctx.fillText('…', col * W, y);
        col++;
        i = gap.to - from - 1;
        h++;
        continue;
      }
      const ch = text.charCodeAt(i);
      if (ch === 9) {
        flush();
        col += tabSize - (col % tabSize);
        continue;
      }
      if (ch <= 32 || ch === 127) {
        flush();
        col++;
        continue;
      }
      while (run < runs.length && runs[run]!.to <= pos) run++;
      const token = runs[run];
      const style = this.style(token && token.from <= pos ? token.cls : BASE);
      if (style !== pendingStyle) {
        flush();
        pendingStyle = style;
        pendingCol = col;
      }
      pending += text[i];
      col++;
    }
    flush();
  }

  private readonly pointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || !this.last) return;
    event.preventDefault();
    const scroller = this.view.scrollDOM;
    const rect = this.dom.getBoundingClientRect();
    const y = event.clientY - rect.top;
    let g = this.last.geometry;
    if (y < g.boxTop || y > g.boxTop + g.boxHeight) {
      scroller.scrollTop = scrollForPress(g, y, this.last.clientHeight);
      g = mapGeometry(scroller.scrollTop, scroller.scrollHeight, scroller.clientHeight);
    }
    this.drag = {
      startY: event.clientY,
      startScroll: scroller.scrollTop,
      ratio: g.dragRatio,
      pointerId: event.pointerId,
    };
    this.dom.classList.add('vl-docmap-dragging');
    window.addEventListener('pointermove', this.pointerMove);
    window.addEventListener('pointerup', this.pointerUp);
    window.addEventListener('pointercancel', this.pointerUp);
  };

  private readonly pointerMove = (event: PointerEvent) => {
    if (!this.drag) return;
    const scaleY = this.view.scaleY || 1;
    this.view.scrollDOM.scrollTop =
      this.drag.startScroll + ((event.clientY - this.drag.startY) / scaleY) * this.drag.ratio;
  };

  private readonly pointerUp = () => {
    this.drag = null;
    this.dom.classList.remove('vl-docmap-dragging');
    window.removeEventListener('pointermove', this.pointerMove);
    window.removeEventListener('pointerup', this.pointerUp);
    window.removeEventListener('pointercancel', this.pointerUp);
  };

  private readonly wheel = (event: WheelEvent) => {
    if (event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    const scroller = this.view.scrollDOM;
    scroller.scrollTop += wheelPixels(
      event.deltaY,
      event.deltaMode,
      this.view.defaultLineHeight,
      scroller.clientHeight,
    );
  };

  destroy(): void {
    this.pointerUp();
    unwatchTheme(this);
    this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
    this.dom.remove();
  }
}

const mapTheme = EditorView.baseTheme({
  '&.vl-docmap-on': { '--vl-docmap-width': 'min(120px, 18%)' },
  '&.vl-docmap-on .cm-scroller': { marginRight: 'var(--vl-docmap-width)' },
  '.vl-docmap': {
    display: 'none',
    position: 'absolute',
    right: '0',
    top: '0',
    width: 'var(--vl-docmap-width)',
    boxSizing: 'border-box',
    borderLeft: '1px solid var(--vl-docmap-border, var(--vl-gutter-border, #d8d8d8))',
    background: 'var(--vl-docmap-bg, var(--vl-editor-bg, #fff))',
    fontFamily: 'var(--vl-editor-font-family, monospace)',
    userSelect: 'none',
    overflow: 'hidden',
    zIndex: '3',
  },
  '&.vl-docmap-on .vl-docmap': { display: 'block' },
  '.vl-docmap canvas': { position: 'absolute', left: '0', top: '0' },
  '.vl-docmap-view': { position: 'absolute', left: '0', right: '0', background: colour('--vl-docmap-viewport') },
  '.vl-docmap:hover .vl-docmap-view, .vl-docmap-dragging .vl-docmap-view': {
    background: colour('--vl-docmap-viewport-hover'),
  },
  '.vl-docmap-probe': { position: 'absolute', visibility: 'hidden', whiteSpace: 'pre' },
});

export const documentMap: Extension = [
  ViewPlugin.fromClass(DocumentMap),
  EditorView.editorAttributes.compute(['doc'], (state): Record<string, string> =>
    state.doc.length <= MAP_SIZE_LIMIT ? { class: 'vl-docmap-on' } : {},
  ),
  mapTheme,
];
