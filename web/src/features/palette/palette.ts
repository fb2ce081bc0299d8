// The command palette: one list over open and recent files, commands, lines, symbols and the
// prefixes, with a live preview of the target line in the document it was opened from.
import { featureEvents } from '../../services/contributions/registry';
import { EditorSelection, Transaction, type StateEffect } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { ReactNode } from 'react';
import { Observable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import { isFailureShown } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { fuzzyScore, prepareFuzzyQuery, prepareFuzzyTarget } from '../../services/quickopen/fuzzy';
import { SYMBOL_PROVIDER, symbolProvider, type SymbolListing } from '../../services/quickopen/symbols';
import { hint, MODES, modeOf, type PaletteAction, type PaletteItem, type PaletteMode } from './items';
import { parseLineTarget, resolveLine } from './line';
import { setPreviewLine } from './preview';
import { RECENT_SETTING, type RecentDocuments } from './recent';
import {
  parseRecentFiles,
  pathKey,
  prepareCommandEntry,
  splitKeywords,
  pushRecentCommand,
  rankCommands,
  recentCommands,
  scoreFile,
  type CommandEntry,
} from './rank';
import { CONFIG } from '../../services/backend-domains';

export const SOURCE_LIMIT = 50;
const PAGE = 10;
const TEXT_KEY = /^[\w-]+:[\w.-]+$/;

export interface PaletteState {
  input: string;
  mode: PaletteMode;
  items: PaletteItem[];
  selected: number;
  openSeq: number;
}

interface Origin {
  doc: Document;
  selection: EditorSelection;
  scroll: StateEffect<unknown> | null;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));
const isPromise = <T>(value: unknown): value is Promise<T> => typeof (value as Promise<T> | null)?.then === 'function';

export class CommandPalette {
  readonly state = new Observable<PaletteState | null>(null);
  private entries: CommandEntry[] = [];
  private recentFiles: string[] = [];
  private origin: Origin | null = null;
  private previewing = false;
  private symbols: { docId: string; listing: SymbolListing | 'loading' } | null = null;
  private symbolRequest = 0;
  private waitingForSymbols = false;
  private openedSources = new Set<string>();
  private openSeq = 0;
  private listeners: Disposable[] = [];

  constructor(
    private readonly app: App,
    private readonly recent: RecentDocuments,
  ) {
    featureEvents(app, 'palette').on('documentClosed', (doc) => this.documentClosed(doc));
    app.onBeforeQuit(() => {
      if (this.state.get()) this.cancel(false);
    });
  }

  private t(key: string, values?: Record<string, unknown>): string {
    return this.app.t(`palette:${key}`, values);
  }

  get isOpen(): boolean {
    return this.state.get() !== null;
  }

  open(prefix = ''): void {
    if (this.app.dialogs.isOpen) return;
    const current = this.state.get();
    const mode = modeOf(prefix).mode;
    this.openSeq++;
    if (current && current.mode === mode) {
      this.state.set({ ...current, openSeq: this.openSeq });
      return;
    }
    if (!current) {
      this.buildEntries();
      this.recordOrigin();
      this.previewing = false;
      this.symbols = null;
      this.recentFiles = [];
      this.openedSources = new Set();
      void this.readRecentFiles();
    }
    this.show(prefix, null);
    if (!current) {
      this.app.overlays.show({ id: 'palette', render: () => this.render() });
      this.install();
    }
  }

  /** Set by the view module: the overlay's content. */
  render: () => ReactNode = () => null;

  setInput(text: string): void {
    if (!this.state.get()) return;
    this.show(text, null);
  }

  refresh(): void {
    const s = this.state.get();
    if (!s) return;
    this.show(s.input, s.items[s.selected]?.key ?? null);
  }

  select(index: number): void {
    const s = this.state.get();
    if (!s) return;
    const selected = Math.max(0, Math.min(s.items.length - 1, index));
    if (selected === s.selected) return;
    this.state.set({ ...s, selected });
    if (s.mode === 'symbols') this.updatePreview();
  }

  move(delta: number): void {
    const s = this.state.get();
    if (!s || s.items.length === 0) return;
    const n = s.items.length;
    if (Math.abs(delta) === 1) this.select((((s.selected + delta) % n) + n) % n);
    else this.select(s.selected + delta);
  }

  page(direction: number): void {
    this.move(direction < 0 ? -PAGE : PAGE);
  }

  complete(): void {
    const s = this.state.get();
    const completion = s?.items[s.selected]?.completion;
    if (s && completion !== undefined && completion !== s.input) this.setInput(completion);
  }

  async accept(index?: number): Promise<void> {
    const s = this.state.get();
    if (!s) return;
    const item = s.items[index ?? s.selected];
    const action = item?.action;
    if (!action) return;
    if (action.type === 'prefix') {
      this.setInput(action.prefix);
      return;
    }
    const origin = this.origin;
    if (action.type === 'line' || action.type === 'symbol') this.clearPreview();
    else this.restore();
    this.close();
    this.focusEditor(origin);
    try {
      await this.run(action, origin);
    } catch (error) {
      if (!isFailureShown(error)) this.app.notifications.error(errorText(error));
    }
  }

  cancel(focus = true): void {
    if (!this.state.get()) return;
    const origin = this.origin;
    this.restore();
    this.close();
    if (focus) this.focusEditor(origin);
  }

  private run(action: PaletteAction, origin: Origin | null): unknown {
    const { app } = this;
    switch (action.type) {
      case 'command':
        app.settings.set(RECENT_SETTING, pushRecentCommand(app.settings.get(RECENT_SETTING), action.id));
        return app.commands.execute(action.id, undefined, 'palette');
      case 'document':
        if (app.commands.has('window.activateDocument'))
          return app.commands.execute('window.activateDocument', { docId: action.id }, 'palette');
        return app.docs.activate(action.id);
      case 'recent':
        if (app.commands.has('file.openRecent'))
          return app.commands.execute('file.openRecent', { path: action.path }, 'palette');
        return app.docs.open(action.path);
      case 'source':
        return app.quickOpen.accept(action);
      case 'symbol': {
        const doc = origin && this.isLive(origin.doc) ? origin.doc : null;
        const listing = this.symbols?.listing;
        const symbol =
          doc && listing && listing !== 'loading' ? listing.symbols.find((x) => x.key === action.key) : undefined;
        const provider = symbolProvider(app);
        if (!doc || !symbol || !provider) return undefined;
        return provider.accept(doc, symbol);
      }
      case 'line':
        return app.commands.execute('palette.goTo', { line: action.line, column: action.column }, 'palette');
      default:
        return undefined;
    }
  }

  // ---- the list ----

  private show(input: string, keepKey: string | null): void {
    const { mode, text } = modeOf(input);
    const items = this.items(mode, text);
    let selected = this.initialSelection(mode, text, items);
    if (keepKey !== null) {
      const at = items.findIndex((item) => item.key === keepKey);
      if (at >= 0) selected = at;
    }
    this.state.set({ input, mode, items, selected, openSeq: this.openSeq });
    this.updatePreview();
  }

  private initialSelection(mode: PaletteMode, text: string, items: PaletteItem[]): number {
    if (mode !== 'files' || text !== '' || items.length < 2) return 0;
    const active = this.app.docs.active();
    return active && items[0]!.key === `document:${active.id}` ? 1 : 0;
  }

  private items(mode: PaletteMode, text: string): PaletteItem[] {
    switch (mode) {
      case 'commands':
        return rankCommands(
          this.entries,
          text,
          recentCommands(this.app.settings.get(RECENT_SETTING)),
          this.app.i18n.collator({ sensitivity: 'base' }),
        );
      case 'line':
        return this.lineItems(text);
      case 'symbols':
        return this.symbolItems(text);
      case 'help':
        return this.helpItems(text);
      default:
        return this.fileItems(text);
    }
  }

  private fileItems(text: string): PaletteItem[] {
    const { docs } = this.app;
    const os = this.app.os;
    const open = docs.ordered();
    const byId = new Map(open.map((d) => [d.id, d]));
    const mru = this.recent.order;
    const ordered = [
      ...mru.filter((id) => byId.has(id)).map((id) => byId.get(id)!),
      ...open.filter((d) => !mru.includes(d.id)),
    ];
    const openKeys = new Set(open.filter((d) => d.path !== null).map((d) => pathKey(d.path!, os)));
    const recent = this.recentFiles.filter((p) => !openKeys.has(pathKey(p, os)));
    const listed = new Set([...openKeys, ...recent.map((p) => pathKey(p, os))]);

    const docGroup = this.t('files.openDocuments');
    const recentGroup = this.t('files.recentFiles');
    let docRows = ordered.map((doc) => {
      const title = docs.title(doc);
      const row: PaletteItem = {
        key: `document:${doc.id}`,
        kind: 'document',
        group: docGroup,
        label: title,
        description: doc.path ?? this.t('files.notSaved'),
        dirty: doc.isDirty(),
        action: { type: 'document', id: doc.id },
        completion: title,
      };
      return { row, path: doc.path };
    });
    let recentRows = recent.map((path) => {
      const label = lastSegment(path);
      const row: PaletteItem = {
        key: `recent:${path}`,
        kind: 'recent',
        group: recentGroup,
        label,
        description: path,
        action: { type: 'recent', path },
        completion: label,
      };
      return { row, path: path as string | null };
    });
    if (text !== '') {
      const q = prepareFuzzyQuery(text);
      const rank = (list: { row: PaletteItem; path: string | null }[]) =>
        list
          .map(({ row, path }) => ({ row, path, m: scoreFile(q, row.label, path) }))
          .filter((x) => x.m !== null)
          .map((x) => ({
            ...x,
            row: {
              ...x.row,
              ...(x.m!.labelMatches
                ? { labelMatches: x.m!.labelMatches }
                : { descriptionMatches: x.m!.descriptionMatches! }),
            },
          }))
          .sort((a, b) => b.m!.score - a.m!.score);
      docRows = rank(docRows);
      recentRows = rank(recentRows);
    }
    const rows = [...docRows.map((x) => x.row), ...recentRows.map((x) => x.row)];
    const options = { limit: SOURCE_LIMIT, isListed: (path: string) => listed.has(pathKey(path, os)) };
    for (const source of this.app.quickOpen.all()) {
      try {
        if (!this.openedSources.has(source.id)) {
          this.openedSources.add(source.id);
          source.onOpen?.();
        }
        rows.push(...source.items(text, options));
      } catch (error) {
        console.error(`[vantorel] quick-open source ${source.id} failed`, error);
      }
    }
    return rows;
  }

  private lineItems(text: string): PaletteItem[] {
    const doc = this.liveOrigin();
    if (!doc) return [hint('line:none', this.t('line.noDocument'))];
    const total = doc.state.doc.lines;
    const head = this.origin!.selection.main.head;
    const current = this.t('line.current', {
      line: doc.state.doc.lineAt(Math.min(head, doc.state.doc.length)).number,
      total,
    });
    if (text === '') return [hint('line:prompt', this.t('line.prompt', { total }), current)];
    const typed = parseLineTarget(text);
    if (!typed) return [hint('line:invalid', this.t('line.invalid'), current)];
    const { line, column } = resolveLine(typed, total);
    const label = typed.column === undefined ? this.t('line.go', { line }) : this.t('line.goColumn', { line, column });
    return [{ key: 'line:go', kind: 'line', label, description: current, action: { type: 'line', line, column } }];
  }

  private symbolItems(text: string): PaletteItem[] {
    const doc = this.liveOrigin();
    if (!doc) return [hint('symbols:none', this.t('symbols.noDocument'))];
    const provider = symbolProvider(this.app);
    if (!provider) {
      if (!this.app.offersService(SYMBOL_PROVIDER)) return [hint('symbols:none', this.t('symbols.unavailable'))];
      // Its code has not arrived yet: asked for now, the listing follows.
      this.awaitSymbolProvider();
      return [hint('symbols:loading', this.t('symbols.loading'))];
    }
    if (this.symbols?.docId !== doc.id) this.requestSymbols(doc);
    const listing = this.symbols!.listing;
    if (listing === 'loading') return [hint('symbols:loading', this.t('symbols.loading'))];
    if (listing.symbols.length === 0) return [hint('symbols:empty', listing.message ?? this.t('symbols.empty'))];
    const row = (s: SymbolListing['symbols'][number], labelMatches?: number[]): PaletteItem => ({
      key: `symbol:${s.key}`,
      kind: 'symbol',
      label: s.name,
      ...(labelMatches ? { labelMatches } : {}),
      ...(s.container ? { description: s.container } : {}),
      badge: s.kindLabel,
      badgeKind: s.kind,
      action: { type: 'symbol', key: s.key },
      completion: `@${s.name}`,
    });
    if (text === '') return listing.symbols.map((s) => row(s));
    const q = prepareFuzzyQuery(text);
    const matched = listing.symbols
      .map((s, order) => ({ s, order, m: fuzzyScore(q, prepareFuzzyTarget(s.name)) }))
      .filter((x) => x.m !== null)
      .sort((a, b) => b.m!.score - a.m!.score || a.order - b.order);
    if (matched.length === 0) return [hint('symbols:noMatch', this.t('symbols.noMatch'))];
    return matched.map((x) => row(x.s, x.m!.positions));
  }

  private awaitSymbolProvider(): void {
    if (this.waitingForSymbols) return;
    this.waitingForSymbols = true;
    void this.app
      .serviceIfOffered(SYMBOL_PROVIDER)
      .then(
        (provider) => {
          if (provider && this.state.get()) this.refresh();
        },
        (error: unknown) => console.error('[vantorel] the symbols could not be loaded', error),
      )
      .finally(() => (this.waitingForSymbols = false));
  }

  private requestSymbols(doc: Document): void {
    const request = ++this.symbolRequest;
    const provider = symbolProvider(this.app)!;
    const failed = (error: unknown): SymbolListing => ({ symbols: [], message: errorText(error) });
    let answer: SymbolListing | Promise<SymbolListing>;
    try {
      answer = provider.symbols(doc);
    } catch (error) {
      answer = failed(error);
    }
    if (!isPromise<SymbolListing>(answer)) {
      this.symbols = { docId: doc.id, listing: answer };
      return;
    }
    this.symbols = { docId: doc.id, listing: 'loading' };
    void answer
      .then((listing) => listing, failed)
      .then((listing) => {
        // A later request or a closed palette makes this answer stale.
        if (request !== this.symbolRequest || !this.state.get()) return;
        this.symbols = { docId: doc.id, listing };
        this.refresh();
      });
  }

  private helpItems(text: string): PaletteItem[] {
    const q = text === '' ? null : prepareFuzzyQuery(text);
    const rows: PaletteItem[] = [];
    for (const { mode, prefix } of MODES) {
      const description = this.t(`help.${mode}`);
      const m = q ? fuzzyScore(q, prepareFuzzyTarget(description)) : null;
      if (q && !m) continue;
      rows.push({
        key: `prefix:${mode}`,
        kind: 'prefix',
        label: prefix === '' ? this.t('help.none') : prefix,
        description,
        ...(m ? { descriptionMatches: m.positions } : {}),
        completion: prefix,
        action: { type: 'prefix', prefix },
      });
    }
    return rows;
  }

  // ---- command entries and recent files ----

  private buildEntries(): void {
    const { app } = this;
    const english = app.i18n.fixedT('en');
    const en = (text: string) => (TEXT_KEY.test(text) ? english(text) : text);
    this.entries = [];
    for (const command of app.commands.all()) {
      if (command.palette === false || !app.commands.isEnabled(command.id)) continue;
      let checked: boolean;
      try {
        checked = app.commands.isChecked(command.id);
      } catch {
        checked = false;
      }
      const keyLabel = app.keybindings.labelFor(command.id);
      this.entries.push(
        prepareCommandEntry({
          id: command.id,
          title: app.i18n.label(command.title),
          titleEn: en(command.title),
          ...(command.category ? { category: app.i18n.label(command.category), categoryEn: en(command.category) } : {}),
          ...(command.keywords
            ? { keywords: splitKeywords(`${app.i18n.label(command.keywords)},${en(command.keywords)}`) }
            : {}),
          ...(keyLabel ? { keyLabel } : {}),
          checked,
        }),
      );
    }
  }

  private async readRecentFiles(): Promise<void> {
    let text: string | null;
    try {
      text = await this.app.service(CONFIG).configRead('recent.json');
    } catch {
      text = null;
    }
    if (!this.state.get()) return;
    this.recentFiles = parseRecentFiles(text);
    if (this.state.get()?.mode === 'files' && this.recentFiles.length > 0) this.refresh();
  }

  // ---- origin and preview ----

  private recordOrigin(): void {
    const doc = this.app.docs.active();
    if (!doc || doc.paged) {
      this.origin = null;
      return;
    }
    this.origin = { doc, selection: doc.state.selection, scroll: doc.view ? doc.view.scrollSnapshot() : null };
  }

  private isLive(doc: Document): boolean {
    return this.app.docs.get(doc.id) === doc;
  }

  private liveOrigin(): Document | null {
    return this.origin && this.isLive(this.origin.doc) ? this.origin.doc : null;
  }

  private updatePreview(): void {
    const s = this.state.get();
    const doc = this.liveOrigin();
    if (!s || !doc) return;
    const first = s.items[0]?.action;
    if (s.mode === 'line' && first?.type === 'line') {
      const line = doc.state.doc.line(Math.min(first.line, doc.state.doc.lines));
      const at = Math.min(line.from + first.column - 1, line.to);
      this.preview(doc, at, at);
      return;
    }
    const selected = s.items[s.selected]?.action;
    const listing = this.symbols?.listing;
    if (s.mode === 'symbols' && selected?.type === 'symbol' && listing && listing !== 'loading') {
      const symbol = listing.symbols.find((x) => x.key === selected.key);
      if (symbol) {
        const len = doc.state.doc.length;
        const from = Math.max(0, Math.min(symbol.from, len));
        const to = Math.max(0, Math.min(symbol.to, len));
        this.preview(doc, from, to);
        return;
      }
    }
    this.restore();
  }

  private preview(doc: Document, from: number, to: number): void {
    this.previewing = true;
    doc.dispatch({
      selection: EditorSelection.single(from, to),
      effects: [EditorView.scrollIntoView(from, { y: 'center' }), setPreviewLine.of(from)],
      annotations: Transaction.addToHistory.of(false),
    });
  }

  /** Puts the origin's selection and scroll position back. */
  private restore(): void {
    if (!this.previewing) return;
    this.previewing = false;
    const doc = this.liveOrigin();
    if (!doc) return;
    const { selection, scroll } = this.origin!;
    const len = doc.state.doc.length;
    const saved =
      selection.main.head > len || selection.ranges.some((r) => r.to > len) ? EditorSelection.cursor(len) : selection;
    doc.dispatch({
      selection: saved,
      effects: [setPreviewLine.of(null), ...(scroll ? [scroll] : [])],
      annotations: Transaction.addToHistory.of(false),
    });
  }

  /** Drops the decoration and leaves the position where the preview put it. */
  private clearPreview(): void {
    if (!this.previewing) return;
    this.previewing = false;
    const doc = this.liveOrigin();
    doc?.dispatch({ effects: setPreviewLine.of(null), annotations: Transaction.addToHistory.of(false) });
  }

  private documentClosed(doc: Document): void {
    if (!this.state.get()) return;
    if (this.origin?.doc === doc) {
      this.previewing = false;
      this.origin = null;
    }
    this.refresh();
  }

  // ---- open and close ----

  private install(): void {
    const { app } = this;
    const onPress = (event: Event) => {
      const target = event.target as Element | null;
      if (!target?.closest?.('.vl-palette')) this.cancel(false);
    };
    document.addEventListener('mousedown', onPress, true);
    const unsubscribeDialogs = app.dialogs.stack.subscribe(() => {
      if (app.dialogs.isOpen) this.cancel(false);
    });
    this.listeners = [
      { dispose: () => document.removeEventListener('mousedown', onPress, true) },
      { dispose: unsubscribeDialogs },
      app.i18n.onDidChangeLocale(() => {
        this.buildEntries();
        this.refresh();
      }),
      app.quickOpen.onDidChange(() => {
        if (this.state.get()?.mode === 'files') this.refresh();
      }),
    ];
  }

  private close(): void {
    for (const listener of this.listeners) listener.dispose();
    this.listeners = [];
    this.state.set(null);
    this.app.overlays.hide('palette');
    this.entries = [];
  }

  private focusEditor(origin: Origin | null): void {
    const { docs, views } = this.app;
    const pane =
      origin && this.isLive(origin.doc) ? (docs.tabPane(origin.doc) ?? docs.activePane()) : docs.activePane();
    views.focus(pane);
  }

  /** `palette.goTo`: false when there is no document or no valid line. */
  goTo(args: unknown): boolean {
    const doc = this.app.docs.active();
    const a = (args ?? {}) as { line?: unknown; column?: unknown };
    if (!doc || typeof a.line !== 'number' || !Number.isFinite(a.line)) return false;
    const typed = parseLineTarget(String(Math.trunc(a.line)));
    if (!typed) return false;
    if (typeof a.column === 'number' && a.column >= 1) typed.column = Math.trunc(a.column);
    const lines = doc.paged ? Number.MAX_SAFE_INTEGER : doc.state.doc.lines;
    const { line, column } = resolveLine(typed, lines);
    this.app.docs.goTo(doc, line, column);
    return true;
  }
}

/** The last path segment, split at "/" or "\". */
export function lastSegment(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
