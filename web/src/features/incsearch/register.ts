// The feature registration `incsearch`: the incremental search bar per pane, volatile find,
// find characters in range, and the Search results panel's context menu.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createElement, type KeyboardEvent } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { PANES, type PaneId } from '../../services/documents/document';
import { refreshHighlightEffect, searchHighlighter } from '../../services/search/highlight';
import { strokesForEvent } from '../../services/keybindings/keys';
import { SEARCH_SERVICE } from '../../services/points/search';
import { IncBar, SEED_MAX, type IncOptions } from './bar';
import { Bar } from './Bar';
import { codeLabel, findCharInRange, MAX_CODE_POINT, rangeOf } from './chars';
import { CHARS_SETTING, CharsDialog, readCharsSettings } from './CharsDialog';
import { registerResultsExtras } from './results-menu';
import { volatileFind } from './volatile';
import english from './locales/en.json';
import './incsearch.css';

export const INC_SETTING = 'search.incremental';
const CATEGORY = 'incsearch:category';
const NOTICE_MS = 2500;

function readOptions(app: App): IncOptions {
  const v = (app.settings.get(INC_SETTING) ?? {}) as Partial<Record<keyof IncOptions, unknown>>;
  const bool = (x: unknown) => (typeof x === 'boolean' ? x : false);
  return { matchCase: bool(v.matchCase), wholeWord: bool(v.wholeWord), highlightAll: bool(v.highlightAll) };
}

class IncController {
  readonly bars: Record<PaneId, IncBar>;
  private readonly roots = new Map<PaneId, { host: HTMLElement; root: Root }>();
  lastText = '';

  constructor(private readonly app: App) {
    const onHighlight = (bar: IncBar) => bar.binding?.view.dispatch({ effects: refreshHighlightEffect.of(null) });
    this.bars = {
      main: new IncBar('main', () => readOptions(app), onHighlight),
      sub: new IncBar('sub', () => readOptions(app), onHighlight),
    };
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

export function registerIncSearch(app: App): void {
  app.i18n.addBundle('incsearch', { en: english });
  app.settings.registerDefaults({
    [INC_SETTING]: { matchCase: false, wholeWord: false, highlightAll: false },
    [CHARS_SETTING]: { mode: 'nonAscii', from: '128', to: '255', backward: false, wrapAround: true },
  });
  const controller = new IncController(app);
  app.context.set('incrementalSearchOpen', () => controller.anyOpen());

  const barOf = (view: EditorView) =>
    PANES.map((p) => controller.bars[p]).find((b) => b.isOpen && b.binding?.view === view) ?? null;
  app.editor.registerExtension([
    EditorView.updateListener.of((u) => {
      const bar = barOf(u.view);
      if (bar) for (const tr of u.transactions) bar.onTransaction(tr);
    }),
    searchHighlighter(
      (view) => {
        const bar = barOf(view);
        return bar && readOptions(app).highlightAll ? bar.query : null;
      },
      { match: 'vl-incsearch-match', selected: 'vl-incsearch-match vl-incsearch-current' },
    ),
  ]);
  app.docs.state.subscribe(() => controller.syncPanes());
  app.docs.onDidChangeActive(() => controller.syncPanes());
  app.settings.onDidChange(({ keys }) => {
    if (!keys.includes(INC_SETTING)) return;
    for (const pane of PANES) {
      if (!controller.bars[pane].isOpen) continue;
      controller.bars[pane].optionsChanged();
      controller.render(pane);
    }
  });

  // Find characters in range.
  let charsStatus: { text: string; kind: string } | null = null;
  let charsShown: { dispose(): void } | null = null;
  const renderChars = () => {
    charsShown?.dispose();
    charsShown = app.overlays.show({
      id: 'search.charsInRange',
      render: () =>
        createElement(CharsDialog, {
          app,
          status: charsStatus,
          find: () => {
            const s = readCharsSettings(app);
            const range = rangeOf(s);
            if ('field' in range) return;
            void app.commands.execute(
              'search.findCharsInRange',
              { ...range, backward: s.backward, wrapAround: s.wrapAround },
              'api',
            );
          },
          close: () => {
            charsShown?.dispose();
            charsShown = null;
            app.docs.activeView()?.focus();
          },
        }),
    });
  };
  const charsReport = (text: string, kind: 'success' | 'info' | 'warning' | 'error') => {
    const open = charsShown !== null && app.overlays.isShown('search.charsInRange');
    if (open) {
      charsStatus = { text, kind };
      renderChars();
    }
    if (!open && kind !== 'success')
      app.notifications.show({ kind, message: text, timeout: kind === 'error' ? 6000 : NOTICE_MS });
  };
  const findChars = (args: unknown): boolean => {
    const t = (key: string, vars?: Record<string, unknown>) => app.t(`incsearch:chars.${key}`, vars);
    let range: { from: number; to: number };
    let backward: boolean;
    let wrapAround: boolean;
    if (args && typeof args === 'object') {
      const a = args as { from?: unknown; to?: unknown; backward?: unknown; wrapAround?: unknown };
      const ok = (n: unknown): n is number =>
        typeof n === 'number' && Number.isInteger(n) && n >= 0 && n <= MAX_CODE_POINT;
      if (!ok(a.from) || !ok(a.to) || a.from > a.to) {
        charsReport(t('invalid'), 'error');
        return false;
      }
      range = { from: a.from, to: a.to };
      backward = a.backward === true;
      wrapAround = a.wrapAround !== false;
    } else {
      const s = readCharsSettings(app);
      const r = rangeOf(s);
      if ('field' in r) {
        charsReport(t('invalid'), 'error');
        return false;
      }
      range = r;
      backward = s.backward;
      wrapAround = s.wrapAround;
    }
    const doc = app.docs.active();
    if (!doc || doc.paged) {
      charsReport(t('noDocument'), 'warning');
      return false;
    }
    const sel = doc.state.selection.main;
    const found = findCharInRange(doc.state.doc, sel, range, { backward, wrapAround });
    if (!found) {
      const key = wrapAround ? 'notFound' : backward ? 'notFoundToStart' : 'notFoundToEnd';
      charsReport(t(key, { from: codeLabel(range.from), to: codeLabel(range.to) }), 'warning');
      return false;
    }
    doc.dispatch({
      selection: EditorSelection.single(found.from, found.to),
      effects: EditorView.scrollIntoView(found.from, { y: 'center' }),
    });
    const char = doc.state.sliceDoc(found.from, found.to);
    const code = char.codePointAt(0)!;
    const label = codeLabel(code);
    const what =
      code === 10
        ? t('lineBreak', { code: label })
        : code < 32 || (code >= 127 && code <= 159) || (code >= 0xd800 && code < 0xe000)
          ? label
          : t('char', { code: label, char });
    const line = doc.state.doc.lineAt(found.from);
    const text = t('found', { what, line: line.number, column: found.from - line.from + 1 });
    if (found.wrapped) charsReport(`${t(backward ? 'wrappedBottom' : 'wrappedTop')} ${text}`, 'info');
    else charsReport(text, 'success');
    return true;
  };

  const cmd = (id: string, title: string, extra: Partial<Command> & Pick<Command, 'run'>): Command => ({
    id,
    title: `incsearch:commands.${title}`,
    category: CATEGORY,
    ...extra,
  });
  app.commands.registerAll([
    cmd('search.incrementalSearch', 'incrementalSearch', {
      when: 'hasDocument',
      keys: [{ key: 'Mod-Alt-i' }],
      recordable: false,
      run: () => controller.open(),
    }),
    cmd('search.incrementalSearch.next', 'incrementalSearchNext', {
      when: 'incrementalSearchOpen',
      recordable: false,
      run: () => controller.target()?.step(false),
    }),
    cmd('search.incrementalSearch.previous', 'incrementalSearchPrevious', {
      when: 'incrementalSearchOpen',
      recordable: false,
      run: () => controller.target()?.step(true),
    }),
    cmd('search.incrementalSearch.close', 'incrementalSearchClose', {
      when: 'incrementalSearchOpen',
      recordable: false,
      run: () => {
        const bar = controller.target();
        if (bar) controller.close(bar);
      },
    }),
    cmd('search.findVolatileNext', 'findVolatileNext', {
      when: 'hasDocument',
      keys: [{ key: 'Mod-Alt-F3' }, { key: 'Mod-Alt-g', win: '' }],
      run: (args) => volatileFind(app, false, args),
    }),
    cmd('search.findVolatilePrevious', 'findVolatilePrevious', {
      when: 'hasDocument',
      keys: [{ key: 'Mod-Alt-Shift-F3' }, { key: 'Mod-Alt-Shift-g', win: '' }],
      run: (args) => volatileFind(app, true, args),
    }),
    cmd('search.findCharsInRangeDialog', 'findCharsInRangeDialog', {
      recordable: false,
      run: () => {
        charsStatus = null;
        renderChars();
      },
    }),
    cmd('search.findCharsInRange', 'findCharsInRange', { run: (args) => findChars(args) }),
  ]);
  app.menus.add(
    'search',
    { command: 'search.findVolatileNext', group: '1_find', order: 6 },
    { command: 'search.findVolatilePrevious', group: '1_find', order: 7 },
    { command: 'search.incrementalSearch', group: '2_replace', order: 2 },
    { command: 'search.findCharsInRangeDialog', group: '9_chars', order: 1 },
  );
  const service = app.service(SEARCH_SERVICE);
  if (service) registerResultsExtras(app, service);
}
