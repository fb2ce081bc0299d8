// The incremental search bar of one editor pane: live search from an origin, stepping, and
// the running match count.
import { EditorSelection, Transaction, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Observable } from '../../base/events';
import type { Document, PaneId } from '../../services/documents/document';
import { findFrom, firstMatch } from '../../base/search/matching';
import { compileQuery, type CompiledQuery } from '../../base/search/query';
import { MatchCounter } from './counter';

export const SEED_MAX = 2048;
export const LARGE_DOC = 2_000_000;
export const LIVE_DELAY_MS = 120;
export const COUNT_DELAY_MS = 150;
export const COUNT_DELAY_AFTER_EDIT_MS = 300;

export type BarStatus = 'none' | 'notFound' | 'wrappedTop' | 'wrappedBottom';
export interface BarCount {
  index: number;
  total: number;
  capped: boolean;
}
export interface BarState {
  open: boolean;
  text: string;
  status: BarStatus;
  count: BarCount | null;
  focusSeq: number;
}
export interface IncOptions {
  matchCase: boolean;
  wholeWord: boolean;
  highlightAll: boolean;
}

/** Marks selections made by the bar, so that they do not become the origin. */
export const barSelection = Transaction.userEvent.of('select.search.incremental');

interface Binding {
  doc: Document;
  view: EditorView;
}

export class IncBar {
  readonly state = new Observable<BarState>({ open: false, text: '', status: 'none', count: null, focusSeq: 0 });
  binding: Binding | null = null;
  origin: { anchor: number; head: number } | null = null;
  query: CompiledQuery | null = null;
  private notFound: { text: string; matchCase: boolean; wholeWord: boolean; doc: Text } | null = null;
  private counter: MatchCounter | null = null;
  private countTimer: ReturnType<typeof setTimeout> | null = null;
  private liveTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly pane: PaneId,
    private readonly options: () => IncOptions,
    private readonly onHighlight: (bar: IncBar) => void,
  ) {}

  private patch(changes: Partial<BarState>): void {
    this.state.set({ ...this.state.get(), ...changes });
  }

  get isOpen(): boolean {
    return this.state.get().open;
  }

  open(text: string): void {
    this.patch({ open: true, text, status: 'none', count: null, focusSeq: this.state.get().focusSeq + 1 });
    this.compile();
    this.onHighlight(this);
    this.scheduleCount(false);
  }

  close(): string {
    const text = this.state.get().text;
    this.stopTimers();
    this.patch({ open: false, status: 'none', count: null });
    this.onHighlight(this);
    return text;
  }

  bind(doc: Document | null, view: EditorView | null): void {
    if (!doc || !view || doc.paged) {
      this.binding = null;
      this.stopTimers();
      this.patch({ status: 'none', count: null });
      return;
    }
    if (this.binding?.view === view && this.binding.doc === doc) return;
    this.binding = { doc, view };
    const sel = view.state.selection.main;
    this.origin = { anchor: sel.anchor, head: sel.head };
    this.notFound = null;
    this.stopCounter();
    this.patch({ status: 'none', count: null });
    this.scheduleCount(false);
  }

  private compile(): boolean {
    const o = this.options();
    const text = this.state.get().text;
    const r =
      text === ''
        ? null
        : compileQuery({ search: text, mode: 'normal', matchCase: o.matchCase, wholeWord: o.wholeWord, dotAll: false });
    const next = r && r.ok ? r.query : null;
    const same =
      next === this.query ||
      (!!next && !!this.query && next.source === this.query.source && next.ignoreCase === this.query.ignoreCase);
    this.query = next;
    return !same;
  }

  setText(text: string, composing: boolean): void {
    this.patch({ text });
    if (composing) return;
    this.compile();
    const doc = this.binding?.view.state.doc;
    if (this.liveTimer) clearTimeout(this.liveTimer);
    this.liveTimer = null;
    if (doc && doc.length > LARGE_DOC) this.liveTimer = setTimeout(() => this.live(), LIVE_DELAY_MS);
    else this.live();
  }

  optionsChanged(): void {
    if (this.compile() && this.isOpen) this.live();
    this.onHighlight(this);
  }

  private select(from: number, to: number): void {
    const view = this.binding!.view;
    const box = view.scrollDOM.getBoundingClientRect();
    const a = view.coordsAtPos(from);
    const b = view.coordsAtPos(to);
    const visible = a && b && a.top >= box.top && b.bottom <= box.bottom;
    view.dispatch({
      selection: EditorSelection.single(from, to),
      effects: EditorView.scrollIntoView(from, { y: visible ? 'nearest' : 'center' }),
      annotations: barSelection,
    });
  }

  /** The live search as the text changes. */
  live(): void {
    this.liveTimer = null;
    const b = this.binding;
    if (!b || !this.origin) return;
    const view = b.view;
    const text = this.state.get().text;
    const o = this.options();
    if (!this.query) {
      view.dispatch({
        selection: EditorSelection.single(this.origin.anchor, this.origin.head),
        annotations: barSelection,
      });
      this.stopCounter();
      this.patch({ status: 'none', count: null });
      this.onHighlight(this);
      return;
    }
    const doc = view.state.doc;
    const nf = this.notFound;
    if (
      nf &&
      nf.doc === doc &&
      text.startsWith(nf.text) &&
      nf.matchCase === o.matchCase &&
      !nf.wholeWord &&
      !o.wholeWord
    ) {
      this.patch({ status: 'notFound' });
      this.onHighlight(this);
      return;
    }
    const start = Math.min(this.origin.anchor, this.origin.head);
    let m = firstMatch(doc, this.query, start, doc.length);
    let wrapped = false;
    if (!m) {
      const end = this.query.pattern.includes('\n') ? doc.length : doc.lineAt(start).to;
      const w = firstMatch(doc, this.query, 0, end);
      if (w && w.from < start) {
        m = w;
        wrapped = true;
      }
    }
    if (!m) {
      view.dispatch({
        selection: EditorSelection.single(this.origin.anchor, this.origin.head),
        annotations: barSelection,
      });
      this.notFound = { text, matchCase: o.matchCase, wholeWord: o.wholeWord, doc };
      this.patch({ status: 'notFound' });
    } else {
      this.notFound = null;
      this.select(m.from, m.to);
      this.patch({ status: wrapped ? 'wrappedTop' : 'none' });
    }
    this.onHighlight(this);
    this.scheduleCount(false);
  }

  step(backward: boolean): void {
    if (this.liveTimer) {
      clearTimeout(this.liveTimer);
      this.live();
    }
    const b = this.binding;
    if (!b || !this.query) return;
    const sel = b.view.state.selection.main;
    const r = findFrom(b.view.state.doc, this.query, { from: sel.from, to: sel.to }, { backward, wrap: true });
    if (!r.match) {
      this.patch({ status: 'notFound', count: null });
      return;
    }
    this.select(r.match.from, r.match.to);
    this.origin = { anchor: r.match.from, head: r.match.to };
    this.patch({ status: r.wrapped ? (backward ? 'wrappedBottom' : 'wrappedTop') : 'none' });
    this.updateIndex();
  }

  /** Edits move the origin and forget the not-found memory; user selections become the origin. */
  onTransaction(tr: Transaction): void {
    if (!this.isOpen || !this.binding) return;
    if (tr.docChanged) {
      if (this.origin)
        this.origin = { anchor: tr.changes.mapPos(this.origin.anchor), head: tr.changes.mapPos(this.origin.head) };
      this.notFound = null;
      this.scheduleCount(true);
      return;
    }
    if (tr.selection) {
      if (!tr.annotation(Transaction.userEvent)?.startsWith('select.search.incremental')) {
        const s = tr.newSelection.main;
        this.origin = { anchor: s.anchor, head: s.head };
      }
      this.updateIndex();
    }
  }

  private updateIndex(): void {
    const c = this.counter;
    if (!c || !c.done || !this.binding) return;
    this.patch({ count: this.countOf(c) });
  }

  private countOf(c: MatchCounter): BarCount {
    const sel = this.binding!.view.state.selection.main;
    const index = sel.empty ? 0 : c.indexOf(sel.from);
    return { index, total: c.starts.length, capped: c.capped };
  }

  scheduleCount(afterEdit: boolean): void {
    if (this.countTimer) clearTimeout(this.countTimer);
    this.countTimer = null;
    const b = this.binding;
    const q = this.query;
    if (!b || !q || !this.isOpen) {
      this.stopCounter();
      this.patch({ count: null });
      return;
    }
    const doc = b.view.state.doc;
    const c = this.counter;
    if (c && c.done && c.doc === doc && c.query.source === q.source && c.query.ignoreCase === q.ignoreCase) {
      this.patch({ count: this.countOf(c) });
      return;
    }
    this.stopCounter();
    this.patch({ count: null });
    this.countTimer = setTimeout(
      () => {
        this.countTimer = null;
        const counter = new MatchCounter(b.view.state.doc, q);
        this.counter = counter;
        counter.run(() => {
          if (this.counter === counter && this.binding) this.patch({ count: this.countOf(counter) });
        });
      },
      afterEdit ? COUNT_DELAY_AFTER_EDIT_MS : COUNT_DELAY_MS,
    );
  }

  private stopCounter(): void {
    this.counter?.cancel();
    this.counter = null;
  }

  private stopTimers(): void {
    if (this.countTimer) clearTimeout(this.countTimer);
    if (this.liveTimer) clearTimeout(this.liveTimer);
    this.countTimer = this.liveTimer = null;
    this.stopCounter();
  }
}
