// The paged viewer's model: rows, whole-line selection, the progress of the index and its resets,
// go to line and follow end. It is also the navigator the search commands drive.
import { Observable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { LargeFileProgress, PagedFile, PagedTail } from '../../services/documents/paged-file';
import { CACHE_MAX_CHARS, PagedLineCache } from '../../services/documents/paged-line-cache';
import type { ReducedQuery } from '../../base/search/query';
import { copyLines } from './copy';
import { PagedFind, type FindState } from './find';
import { clampTop, readableLines, rowsOf, type Rows } from './geometry';
import type { Match, PagedViewer, Selection } from './viewer';
import { DOCUMENTS } from '../../services/backend-domains';

export const PREFETCH_ROWS = 96;
export const FOLLOW_POLL_MS = 1_000;
export const COPY_MAX_CHARS = 16_777_216;
/** Lines read back from the end of a file whose index has not reached it yet. */
export const TAIL_LINES = 128;

export type Align = 'nearest' | 'center';

export class PagedViewerModel implements PagedViewer {
  readonly version = new Observable(0);
  readonly follow = new Observable(false);
  readonly cache: PagedLineCache;
  readonly finder: PagedFind;
  top = 0;
  sel: Selection = { anchor: 0, head: 0 };
  match: Match | null = null;
  revealSeq = 0;
  scrollLeft = 0;
  copyMaxChars = COPY_MAX_CHARS;
  rowHeight = 18;
  viewportHeight = 0;
  pendingLine: number | null = null;
  /** The end of the file read backwards, shown at the end while the index has not reached it. */
  tail: PagedTail | null = null;
  private tailWanted = false;
  private tailSeq = 0;
  lastStat: { size: number; mtimeMs: number } | null;
  indexedSize: number;
  private renderQueued = false;
  private followTimer: ReturnType<typeof setInterval> | null = null;
  private polling = false;
  private disposed = false;
  private readonly subscriptions: Array<() => void> = [];
  private readonly disposables: Disposable[] = [];

  constructor(
    readonly app: App,
    readonly doc: Document,
    readonly file: PagedFile,
  ) {
    this.cache = new PagedLineCache(
      async (start, count) => (await file.readLines(start, count, CACHE_MAX_CHARS)).lines,
    );
    this.cache.onDidLoad = () => this.invalidate();
    const progress = file.progress.get();
    this.cache.setReadable(readableLines(progress), progress.done);
    this.lastStat = doc.diskStat ? { size: doc.diskStat.size, mtimeMs: doc.diskStat.mtimeMs } : null;
    this.indexedSize = progress.size;
    this.finder = new PagedFind(this);
    // The first rows are wanted before the view has measured itself.
    this.cache.prefetch(0, PREFETCH_ROWS);
    this.subscriptions.push(file.progress.subscribe(() => this.progressed(file.progress.get())));
    this.disposables.push(file.onDidReset(() => this.reset()));
    file.navigator = this;
  }

  get find(): Observable<FindState> {
    return this.finder.state;
  }

  /** The model's own texts, by their key within the namespace. */
  t(key: string, values?: Record<string, unknown>): string {
    return this.app.t(`largefile:${key}`, values);
  }

  progress(): LargeFileProgress {
    return this.file.progress.get();
  }

  rows(): Rows {
    return rowsOf(this.progress(), this.viewportHeight, this.rowHeight);
  }

  /** Re-renders once for any number of changes within one task. */
  invalidate(): void {
    if (this.renderQueued || this.disposed) return;
    this.renderQueued = true;
    queueMicrotask(() => {
      this.renderQueued = false;
      if (!this.disposed) this.version.update((v) => v + 1);
    });
  }

  setGeometry(viewportHeight: number, rowHeight: number): void {
    if (viewportHeight === this.viewportHeight && rowHeight === this.rowHeight) return;
    this.viewportHeight = viewportHeight;
    this.rowHeight = rowHeight;
    this.top = clampTop(this.top, this.rows());
    if (this.follow.get()) this.toEnd(false);
    this.invalidate();
  }

  /** Scrolling by the user (scroll bar, wheel, keys). */
  setTop(top: number): void {
    const next = clampTop(top, this.rows());
    if (next === this.top) return;
    this.leaveTail();
    this.top = next;
    this.checkFollow();
    this.invalidate();
  }

  // ---- selection ----

  private clampLine(line: number): number {
    const { rowCount } = this.rows();
    return Math.min(Math.max(0, Math.floor(line) || 0), rowCount - 1);
  }

  select(sel: Selection, align: Align): void {
    this.leaveTail();
    const rows = this.rows();
    this.sel = { anchor: this.clampLine(sel.anchor), head: this.clampLine(sel.head) };
    this.match = null;
    this.reveal(this.sel.head, align, rows);
    this.invalidate();
  }

  private reveal(line: number, align: Align, rows: Rows): void {
    if (line >= this.top && line < this.top + rows.visibleRows) return;
    if (align === 'center') this.top = clampTop(line - (rows.visibleRows - 1) / 2, rows);
    else if (line < this.top) this.top = clampTop(line, rows);
    else this.top = clampTop(line + 1 - rows.visibleRows, rows);
  }

  /** Follow mode stays on only while the caret is on the last row and the view at the end. */
  private checkFollow(): void {
    if (!this.follow.get()) return;
    const rows = this.rows();
    if (this.sel.head !== rows.rowCount - 1 || this.top < rows.maxTop - 1) this.setFollow(false);
  }

  click(line: number, extend: boolean): void {
    const head = this.clampLine(line);
    this.select({ anchor: extend ? this.sel.anchor : head, head }, 'nearest');
    this.checkFollow();
  }

  dragTo(line: number): void {
    this.click(line, true);
  }

  moveCaret(delta: number, extend: boolean): void {
    const head = this.clampLine(this.sel.head + delta);
    this.select({ anchor: extend ? this.sel.anchor : head, head }, 'nearest');
    this.checkFollow();
  }

  page(direction: number, extend: boolean): void {
    const rows = this.rows();
    const step = Math.max(1, Math.floor(rows.visibleRows) - 1) * direction;
    this.leaveTail();
    const head = this.clampLine(this.sel.head + step);
    this.top = clampTop(this.top + step, rows);
    this.sel = { anchor: extend ? this.sel.anchor : head, head };
    this.match = null;
    this.reveal(head, 'nearest', rows);
    this.checkFollow();
    this.invalidate();
  }

  toStart(extend: boolean): void {
    this.leaveTail();
    this.sel = { anchor: extend ? this.sel.anchor : 0, head: 0 };
    this.top = 0;
    this.match = null;
    this.checkFollow();
    this.invalidate();
  }

  /** With the index still short of the end, the end is read backwards and shown meanwhile. */
  toEnd(extend: boolean): void {
    const rows = this.rows();
    const head = rows.rowCount - 1;
    this.sel = { anchor: extend ? this.sel.anchor : head, head };
    this.top = rows.maxTop;
    this.match = null;
    if (extend || this.progress().done) this.leaveTail();
    else if (!this.tailWanted) this.loadTail();
    this.invalidate();
  }

  /** The last lines to draw in place of the rows, or null. */
  tailRows(): PagedTail | null {
    return this.tail && this.tail.lines.length > 0 && !this.progress().done ? this.tail : null;
  }

  private loadTail(): void {
    const seq = ++this.tailSeq;
    this.tailWanted = true;
    this.file.readTail(TAIL_LINES, CACHE_MAX_CHARS).then(
      (tail) => {
        if (seq !== this.tailSeq || this.disposed) return;
        this.tail = tail;
        this.invalidate();
      },
      (error) => {
        if (seq !== this.tailSeq) return;
        this.tailWanted = false;
        console.warn('[vantorel] reading the end of the file failed', error);
      },
    );
  }

  private leaveTail(): void {
    if (!this.tailWanted && !this.tail) return;
    this.tailSeq++;
    this.tailWanted = false;
    this.tail = null;
    this.invalidate();
  }

  selectAllLines(): void {
    this.leaveTail();
    this.sel = { anchor: 0, head: this.rows().rowCount - 1 };
    this.match = null;
    this.invalidate();
  }

  /** Shows a line found by a search and marks the match in it. */
  showMatch(match: Match): void {
    const rows = this.rows();
    const line = this.clampLine(match.line);
    const visible = line >= this.top && line < this.top + rows.visibleRows;
    this.select({ anchor: line, head: line }, visible ? 'nearest' : 'center');
    this.match = match;
    this.revealSeq++;
    this.checkFollow();
  }

  // ---- progress, resets and go to line ----

  private progressed(progress: LargeFileProgress): void {
    const grown = progress.size !== this.indexedSize;
    if (grown) {
      this.indexedSize = progress.size;
      this.finder.fileChanged();
    }
    const readable = readableLines(progress);
    this.cache.setReadable(readable, progress.done);
    if (this.pendingLine !== null && (readable >= this.pendingLine || progress.done)) {
      const line = this.pendingLine;
      this.pendingLine = null;
      this.showLine(line);
    } else if (this.tailWanted) {
      // The end shown may have moved; once the index is there, the rows take over.
      if (grown && !progress.done) this.loadTail();
      this.toEnd(false);
    } else if (this.follow.get()) {
      this.toEnd(false);
    }
    this.invalidate();
  }

  private reset(): void {
    this.finder.dropScan();
    const atTail = this.tailWanted;
    this.leaveTail();
    const progress = this.progress();
    this.indexedSize = progress.size;
    this.cache.clear();
    this.cache.setReadable(readableLines(progress), progress.done);
    this.match = null;
    this.sel = { anchor: this.clampLine(this.sel.anchor), head: this.clampLine(this.sel.head) };
    this.top = clampTop(this.top, this.rows());
    if (atTail) this.toEnd(false);
    this.invalidate();
  }

  private showLine(line: number): void {
    const at = Math.min(line, this.rows().rowCount) - 1;
    this.select({ anchor: at, head: at }, 'center');
  }

  goToLine(n: number): void {
    if (!Number.isFinite(n)) return;
    const target = Math.max(1, Math.round(n));
    const { readable } = this.rows();
    if (!this.progress().done && target > readable) {
      this.pendingLine = target;
      this.showLine(Math.max(1, readable));
    } else {
      this.pendingLine = null;
      this.showLine(target);
    }
    this.checkFollow();
    const pane = this.app.docs.tabPane(this.doc);
    if (pane) this.app.views.focus(pane);
  }

  // ---- the navigator of the search commands ----

  findNext(backward: boolean, query?: ReducedQuery | null): Promise<boolean> {
    return this.finder.findNext(backward, query ?? null);
  }

  count(query?: ReducedQuery | null): Promise<number> {
    return this.finder.count(query ?? null);
  }

  openFind(query?: ReducedQuery | null): void {
    this.finder.open(query ?? null);
  }

  query(): ReducedQuery | null {
    return this.finder.reducedQuery();
  }

  currentLine(): number {
    return this.sel.head + 1;
  }

  lineCount(): number {
    return this.progress().lines;
  }

  isComplete(): boolean {
    return this.progress().done;
  }

  // ---- follow end and copying ----

  setFollow(on: boolean): void {
    if (on === this.follow.get()) return;
    this.follow.set(on);
    if (this.followTimer !== null) clearInterval(this.followTimer);
    this.followTimer = null;
    if (on) {
      this.followTimer = setInterval(() => void this.poll(), FOLLOW_POLL_MS);
      void this.poll();
      this.toEnd(false);
    }
    this.invalidate();
  }

  private async poll(): Promise<void> {
    const path = this.doc.path;
    if (this.polling || path === null || this.file.isClosed()) return;
    this.polling = true;
    try {
      const stat = await this.app.service(DOCUMENTS).stat(path);
      const last = this.lastStat;
      if (stat && (!last || last.size !== stat.size || last.mtimeMs !== stat.mtimeMs)) {
        this.lastStat = { size: stat.size, mtimeMs: stat.mtimeMs };
        await this.file.refresh();
        if (this.follow.get()) this.toEnd(false);
      }
    } catch (error) {
      console.warn('[vantorel] follow end of file', error);
    } finally {
      this.polling = false;
    }
  }

  copyLines(): Promise<number> {
    return copyLines(this);
  }

  dispose(): void {
    if (this.disposed) return;
    this.leaveTail();
    this.finder.dropScan();
    this.setFollow(false);
    this.disposed = true;
    for (const unsubscribe of this.subscriptions) unsubscribe();
    for (const d of this.disposables) d.dispose();
    this.cache.clear();
    this.cache.onDidLoad = null;
    if (this.file.navigator === this) this.file.navigator = null;
  }
}
