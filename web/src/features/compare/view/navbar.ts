// The navigation bar beside the sub pane's editor: the differences of both sides over the whole
// compare, a frame over the visible lines, and press or drag to scroll there.
import { EditorView, ViewPlugin, type PluginValue, type ViewUpdate } from '@codemirror/view';
import { frameBox, lineToRow, markBox, rowToLine } from './navbar-model';
import { compareField, type CompareNav } from './state';

const FALLBACK_COLOUR = '#888';

interface Measured {
  width: number;
  height: number;
  fromRow: number;
  toRow: number;
  colours: Map<string, string>;
}

class NavigationBar implements PluginValue {
  private readonly strip: HTMLElement;
  private readonly canvas: HTMLCanvasElement;
  private readonly frame: HTMLElement;
  private nav: CompareNav | null = null;
  private dragging: number | null = null;
  private readonly onScroll = () => this.schedule();
  /** The model the canvas shows, to repaint only when it or the size changed. */
  private painted: CompareNav | null = null;
  private paintedColours = '';

  constructor(private readonly view: EditorView) {
    this.strip = document.createElement('div');
    this.strip.className = 'vl-compare-navbar';
    this.strip.setAttribute('role', 'navigation');
    this.canvas = document.createElement('canvas');
    this.frame = document.createElement('div');
    this.frame.className = 'vl-compare-navbar-view';
    this.strip.append(this.canvas, this.frame);
    this.strip.addEventListener('pointerdown', this.press);
    this.strip.addEventListener('pointermove', this.drag);
    this.strip.addEventListener('pointerup', this.release);
    this.strip.addEventListener('pointercancel', this.release);
    view.scrollDOM.addEventListener('scroll', this.onScroll, { passive: true });
    this.sync(view.state.field(compareField, false)?.nav ?? null);
  }

  update(update: ViewUpdate): void {
    const nav = update.state.field(compareField, false)?.nav ?? null;
    if (nav !== this.nav) this.sync(nav);
    else if (nav && (update.geometryChanged || update.viewportChanged || update.heightChanged)) this.schedule();
  }

  destroy(): void {
    this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
    this.strip.remove();
  }

  private sync(nav: CompareNav | null): void {
    this.nav = nav;
    if (!nav) {
      this.strip.remove();
      return;
    }
    if (!this.strip.isConnected) this.view.dom.append(this.strip);
    this.schedule();
  }

  // Layout is read in the editor's measure cycle, never during its update.
  private schedule(): void {
    this.view.requestMeasure({ key: this, read: () => this.measure(), write: (measured) => this.draw(measured) });
  }

  private colour(kind: string): string {
    const value = getComputedStyle(this.view.dom).getPropertyValue(`--vl-diff-${kind}-bar`).trim();
    return value || FALLBACK_COLOUR;
  }

  private measure(): Measured | null {
    const nav = this.nav;
    const value = this.view.state.field(compareField, false);
    if (!nav || !value) return null;
    const { view } = this;
    const doc = view.state.doc;
    const scroller = view.scrollDOM;
    // The visible part in document coordinates.
    const top = scroller.getBoundingClientRect().top - view.documentTop;
    const first = doc.lineAt(view.lineBlockAtHeight(Math.max(0, top)).from).number - 1;
    const last = doc.lineAt(view.lineBlockAtHeight(Math.max(0, top + scroller.clientHeight - 1)).from).number - 1;
    return {
      width: this.strip.clientWidth,
      height: this.strip.clientHeight,
      fromRow: lineToRow(nav.model, nav.segments, value.side, first),
      toRow: lineToRow(nav.model, nav.segments, value.side, last) + 1,
      colours: new Map(nav.model.marks.map((mark) => [mark.kind, this.colour(mark.kind)])),
    };
  }

  private draw(measured: Measured | null): void {
    const nav = this.nav;
    if (!nav || !measured) return;
    const { width, height } = measured;
    const ratio = window.devicePixelRatio || 1;
    const pixelWidth = Math.max(1, Math.round(width * ratio));
    const pixelHeight = Math.max(1, Math.round(height * ratio));
    // A theme of the other kind changes the colours.
    const colours = [...measured.colours.values()].join();
    const stale = nav !== this.painted || colours !== this.paintedColours;
    if (stale || this.canvas.width !== pixelWidth || this.canvas.height !== pixelHeight) {
      this.painted = nav;
      this.paintedColours = colours;
      this.canvas.width = pixelWidth;
      this.canvas.height = pixelHeight;
      this.canvas.style.width = `${width}px`;
      this.canvas.style.height = `${height}px`;
      const context = this.canvas.getContext('2d');
      if (context) {
        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        context.clearRect(0, 0, width, height);
        const half = width / 2;
        for (const mark of nav.model.marks) {
          const box = markBox(nav.model, mark, height);
          context.fillStyle = measured.colours.get(mark.kind) ?? FALLBACK_COLOUR;
          // Left half: the main pane's side; right half: the other; "both" spans the two.
          if (mark.side === 'both' || mark.side === nav.mainSide) context.fillRect(0, box.top, half, box.height);
          if (mark.side === 'both' || mark.side !== nav.mainSide)
            context.fillRect(half, box.top, width - half, box.height);
        }
      }
    }
    const box = frameBox(nav.model, measured.fromRow, measured.toRow, height);
    this.frame.style.top = `${box.top}px`;
    this.frame.style.height = `${box.height}px`;
  }

  private scrollToPointer(clientY: number): void {
    const nav = this.nav;
    const value = this.view.state.field(compareField, false);
    if (!nav || !value) return;
    const rect = this.strip.getBoundingClientRect();
    if (rect.height <= 0) return;
    const row = ((clientY - rect.top) / rect.height) * nav.model.rows;
    const line = rowToLine(nav.model, nav.segments, value.side, row);
    const doc = this.view.state.doc;
    const at = doc.line(Math.min(line + 1, doc.lines)).from;
    this.view.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'center' }) });
  }

  private readonly press = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    this.dragging = event.pointerId;
    this.strip.setPointerCapture(event.pointerId);
    this.scrollToPointer(event.clientY);
  };

  private readonly drag = (event: PointerEvent) => {
    if (this.dragging === event.pointerId) this.scrollToPointer(event.clientY);
  };

  private readonly release = (event: PointerEvent) => {
    if (this.dragging !== event.pointerId) return;
    this.dragging = null;
    if (this.strip.hasPointerCapture(event.pointerId)) this.strip.releasePointerCapture(event.pointerId);
  };
}

export const navigationBar = ViewPlugin.fromClass(NavigationBar);
