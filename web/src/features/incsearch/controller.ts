// The incremental search bars of both panes, loaded when the bar is first opened: binding them to
// their editors, mounting their views and following the panes and the options.
import { createElement, type KeyboardEvent } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { PANES, type PaneId } from '../../services/documents/document';
import { refreshHighlightEffect } from '../../services/search/highlight';
import { strokesForEvent } from '../../services/keybindings/keys';
import { featureEvents } from '../../services/contributions/registry';
import { IncBar, SEED_MAX, type IncOptions } from './bar';
import { Bar } from './Bar';
import { INC_SETTING } from './settings';

export function readOptions(app: App): IncOptions {
  const v = (app.settings.get(INC_SETTING) ?? {}) as Partial<Record<keyof IncOptions, unknown>>;
  const bool = (x: unknown) => (typeof x === 'boolean' ? x : false);
  return { matchCase: bool(v.matchCase), wholeWord: bool(v.wholeWord), highlightAll: bool(v.highlightAll) };
}

export class IncController {
  readonly bars: Record<PaneId, IncBar>;
  private readonly roots = new Map<PaneId, { host: HTMLElement; root: Root }>();
  lastText = '';

  constructor(private readonly app: App) {
    const onHighlight = (bar: IncBar) => bar.binding?.view.dispatch({ effects: refreshHighlightEffect.of(null) });
    this.bars = {
      main: new IncBar('main', () => readOptions(app), onHighlight),
      sub: new IncBar('sub', () => readOptions(app), onHighlight),
    };
    app.docs.state.subscribe(() => this.syncPanes());
    const events = featureEvents(app, 'incsearch');
    events.on('activeEditorChanged', () => this.syncPanes());
    events.on('configurationChanged', ({ keys }) => {
      if (!keys.includes(INC_SETTING)) return;
      for (const pane of PANES) {
        if (!this.bars[pane].isOpen) continue;
        this.bars[pane].optionsChanged();
        this.render(pane);
      }
    });
  }

  /** The open bar bound to this editor. */
  barOf(view: EditorView): IncBar | null {
    return PANES.map((p) => this.bars[p]).find((b) => b.isOpen && b.binding?.view === view) ?? null;
  }

  /** The query to highlight in this editor: its open bar's, while Highlight All is on. */
  highlightQuery(view: EditorView) {
    const bar = this.barOf(view);
    return bar && readOptions(this.app).highlightAll ? bar.query : null;
  }

  anyOpen(): boolean {
    return PANES.some((p) => this.bars[p].isOpen);
  }

  target(): IncBar | null {
    const active = this.bars[this.app.docs.activePane()];
    if (active.isOpen) return active;
    return PANES.map((p) => this.bars[p]).find((b) => b.isOpen) ?? null;
  }

  open(): boolean {
    const pane = this.app.docs.activePane();
    const doc = this.app.docs.activeIn(pane);
    const view = this.app.views.view(pane);
    if (!doc || doc.paged || !view) return false;
    const bar = this.bars[pane];
    const sel = view.state.selection.main;
    const selText = !sel.empty && sel.to - sel.from <= SEED_MAX ? view.state.sliceDoc(sel.from, sel.to) : null;
    const text =
      selText !== null && !selText.includes('\n') ? selText : bar.isOpen ? bar.state.get().text : this.lastText;
    bar.bind(doc, view);
    this.mount(pane);
    bar.open(text);
    return true;
  }

  close(bar: IncBar, paneGone = false): void {
    if (!bar.isOpen) return;
    const view = bar.binding?.view;
    this.lastText = bar.close();
    const entry = this.roots.get(bar.pane);
    if (entry) {
      entry.root.unmount();
      entry.host.remove();
      this.roots.delete(bar.pane);
    }
    if (!paneGone) view?.focus();
  }

  private mount(pane: PaneId): void {
    if (this.roots.has(pane)) return;
    const paneEl = document.querySelector(`.vl-pane[data-pane="${pane}"]`);
    if (!paneEl) return;
    const host = document.createElement('div');
    host.className = 'vl-incsearch-host';
    host.dataset.pane = pane;
    paneEl.appendChild(host);
    const root = createRoot(host);
    this.roots.set(pane, { host, root });
    this.render(pane);
  }

  render(pane: PaneId): void {
    const entry = this.roots.get(pane);
    if (!entry) return;
    const app = this.app;
    const bar = this.bars[pane];
    entry.root.render(
      createElement(Bar, {
        bar,
        t: (key, args) => app.t(`incsearch:${key}`, args),
        mac: app.os === 'macos',
        options: readOptions(app),
        setOption: (name, value) => app.settings.set(INC_SETTING, { ...readOptions(app), [name]: value }),
        close: () => this.close(bar),
        stepFor: (e) => this.stepFor(e),
        focused: () => {
          if (app.docs.activePane() !== pane) app.docs.setActivePane(pane);
        },
      }),
    );
  }

  private stepFor(e: KeyboardEvent): number {
    const strokes = strokesForEvent(e.nativeEvent);
    const bound = (id: string) => this.app.keybindings.all().some((b) => b.command === id && strokes.includes(b.key));
    if (bound('search.findNext') || bound('search.incrementalSearch.next')) return 1;
    if (bound('search.findPrevious') || bound('search.incrementalSearch.previous')) return -1;
    return 0;
  }

  /** Follows the panes: rebinding to their editors, closing the second pane's bar with its last tab. */
  syncPanes(): void {
    const state = this.app.docs.state.get();
    for (const pane of PANES) {
      const bar = this.bars[pane];
      if (!bar.isOpen) continue;
      if (pane === 'sub' && state.panes.sub.tabs.length === 0) {
        this.close(bar, true);
        continue;
      }
      const doc = this.app.docs.activeIn(pane);
      bar.bind(doc, doc && !doc.paged ? this.app.views.view(pane) : null);
    }
  }
}
