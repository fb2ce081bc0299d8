// Decides when and how the active document is analysed, caches the results per document, follows
// the caret, and serves the panel and the palette.
import { ensureSyntaxTree, forceParsing, language as languageFacet, syntaxTree } from '@codemirror/language';
import { EditorSelection, type ChangeSet, type Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { PaletteSymbol, SymbolListing } from '../../services/quickopen/symbols';
import { Observable, toDisposable, type Disposable } from '../../base/events';
import { runRuleSet, type RuleSet } from './rule-engine';
import { withPrototypes, PROTOTYPE_LANGUAGES } from './prototypes';
import { C_PROTOTYPE_SET, findRuleSet } from './rulesets';
import { finishTree, type SymbolNode, type SymbolResult } from './symbols';
import { walkSyntaxTree } from './syntax-engine';
import { SymbolJobError, SymbolWorkerClient } from './worker-client';
import type { ImportedParser, ParserLookup } from './parser-definition';
import { PANEL_ID } from './ids';
import { featureEvents } from '../../services/contributions/registry';

export type { ImportedParser, ParserLookup } from './parser-definition';

export const DIRECT_LIMIT = 262144;
export const SYNTAX_LIMIT = 1048576;

const SYNTAX_LANGUAGES = new Set([
  'javascript',
  'typescript',
  'jsx',
  'tsx',
  'python',
  'java',
  'c',
  'cpp',
  'rust',
  'go',
  'php',
  'css',
  'scss',
  'sass',
  'less',
  'html',
  'vue',
  'markdown',
  'json',
  'yaml',
  'xml',
  'sql',
  'mysql',
  'postgresql',
  'sqlite',
  'mariadb-sql',
  'ms-sql',
  'plsql',
  'cql',
]);

export type Status = 'noDocument' | 'paged' | 'unsupported' | 'loading' | 'ready' | 'error';
export type Engine = 'syntax' | 'rules' | 'user';

export interface FunctionListModel {
  docId: string | null;
  status: Status;
  languageName: string;
  symbols: SymbolNode[];
  engine: Engine | null;
  parserName?: string;
  partial: boolean;
  truncated: boolean;
  currentPath: string[];
  error?: 'timeout' | 'failed';
}

interface CacheEntry {
  text: Text;
  sourceKey: string;
  engine: Engine;
  parserName?: string;
  result: SymbolResult;
  changes: ChangeSet | null;
  provisional: boolean;
  language?: string;
}

type Source =
  | { engine: 'user'; key: string; parser: ImportedParser }
  | { engine: 'syntax'; key: string; languageId: string; fallback?: RuleSet }
  | { engine: 'rules'; key: string; set: RuleSet };

type Outcome =
  { entry: CacheEntry } | 'paged' | 'unsupported' | 'loading' | 'cancelled' | { error: 'timeout' | 'failed' };

const EMPTY: FunctionListModel = {
  docId: null,
  status: 'noDocument',
  languageName: '',
  symbols: [],
  engine: null,
  partial: false,
  truncated: false,
  currentPath: [],
};

function fileNameOf(doc: Document): string | null {
  return doc.path ?? doc.untitledName ?? null;
}

function isLarge(doc: Document): boolean {
  return doc.largeFile !== null;
}

/** The chain of symbols holding a position: the deepest wins, then the shortest last symbol, then the later. */
export function pathAt(symbols: readonly SymbolNode[], pos: number): SymbolNode[] {
  let best: SymbolNode[] = [];
  const visit = (list: readonly SymbolNode[], chain: SymbolNode[]) => {
    for (const node of list) {
      if (pos < node.from || pos > node.to) continue;
      const next = [...chain, node];
      const last = best[best.length - 1];
      if (next.length > best.length || (next.length === best.length && node.to - node.from <= last.to - last.from))
        best = next;
      visit(node.children, next);
    }
  };
  visit(symbols, []);
  return best;
}

export class FunctionListService {
  readonly model = new Observable<FunctionListModel>(EMPTY);
  readonly filter = new Observable<string>('');
  readonly selected = new Observable<string | null>(null);
  readonly collapsedVersion = new Observable<number>(0);
  private readonly cache = new Map<string, CacheEntry>();
  private readonly collapsed = new Map<string, Set<string>>();
  private readonly inFlight = new Map<string, { text: Text; sourceKey: string; promise: Promise<Outcome> }>();
  private readonly disposables: Disposable[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pathTimer: ReturnType<typeof setTimeout> | null = null;
  private parseTimer: ReturnType<typeof setTimeout> | null = null;
  private runCounter = 0;

  constructor(
    private readonly app: App,
    readonly worker: SymbolWorkerClient = new SymbolWorkerClient(),
    private readonly parsers: ParserLookup | null = null,
  ) {
    const docs = app.docs;
    this.disposables.push(
      featureEvents(app, 'functionlist').on('activeEditorChanged', () => {
        this.selected.set(null);
        this.publishCached();
        this.schedule(0);
      }),
      docs.onDidChangeContent(({ doc, transactions }) => {
        const changed = transactions.filter((tr) => tr.docChanged);
        if (changed.length > 0) {
          const entry = this.cache.get(doc.id);
          if (entry) {
            try {
              for (const tr of changed) entry.changes = entry.changes ? entry.changes.compose(tr.changes) : tr.changes;
            } catch {
              this.cache.delete(doc.id);
            }
          }
          if (doc === docs.active())
            this.schedule(isLarge(doc) ? 1500 : doc.state.doc.length > SYNTAX_LIMIT ? 1000 : 350);
        }
        if (doc === docs.active() && transactions.some((tr) => tr.selection || tr.docChanged)) this.schedulePath();
        if (doc === docs.active() && transactions.some((tr) => tr.reconfigured)) this.reconfigured(doc);
      }),
      featureEvents(app, 'functionlist').on('documentChanged', (doc) => {
        if (doc === docs.active()) this.schedule(0);
      }),
      featureEvents(app, 'functionlist').on('documentClosed', (doc) => {
        this.cache.delete(doc.id);
        this.collapsed.delete(doc.id);
        this.inFlight.delete(doc.id);
        this.worker.cancel(doc.id);
      }),
      app.i18n.onDidChangeLocale(() => this.dropAll()),
      toDisposable(
        app.panels.layout.subscribe(() => {
          const visible = this.isVisible();
          if (visible && !this.wasVisible) {
            this.publishCached();
            this.schedule(0);
          }
          this.wasVisible = visible;
        }),
      ),
    );
    if (parsers) this.disposables.push(parsers.onDidChange(() => this.dropAll()));
  }

  private wasVisible = false;

  isVisible(): boolean {
    const region = this.app.panels.regionOf(PANEL_ID);
    return this.app.panels.layout.get().active[region] === PANEL_ID;
  }

  private dropAll(): void {
    this.cache.clear();
    this.schedule(0);
  }

  private reconfigured(doc: Document): void {
    const entry = this.cache.get(doc.id);
    const source = this.sourceOf(doc);
    const status = this.model.get().status;
    if (
      !entry ||
      entry.provisional ||
      entry.sourceKey !== source?.key ||
      entry.language !== (source?.engine === 'syntax' ? source.languageId : undefined) ||
      status !== 'ready'
    ) {
      this.schedule(0);
    }
  }

  sourceOf(doc: Document): Source | null {
    const languageId = doc.meta.languageId;
    const fileName = fileNameOf(doc);
    const imported = this.parsers?.forDocument(languageId, fileName);
    if (imported) return { engine: 'user', key: `user:${imported.fileId}`, parser: imported };
    const set = findRuleSet(languageId, fileName);
    if (SYNTAX_LANGUAGES.has(languageId) && !isLarge(doc) && doc.state.doc.length <= SYNTAX_LIMIT) {
      return { engine: 'syntax', key: `syntax:${languageId}`, languageId, ...(set ? { fallback: set } : {}) };
    }
    if (set) return { engine: 'rules', key: `rules:${set.id}`, set };
    return null;
  }

  private languageName(doc: Document): string {
    const id = doc.meta.languageId;
    return this.app.languages.get(id)?.name ?? id;
  }

  // ---- scheduling ----

  private schedule(delay: number): void {
    if (!this.isVisible()) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.refresh();
    }, delay);
  }

  private schedulePath(): void {
    if (this.pathTimer) clearTimeout(this.pathTimer);
    this.pathTimer = setTimeout(() => {
      this.pathTimer = null;
      this.updatePath();
    }, 120);
  }

  private publishCached(): void {
    const doc = this.app.docs.active();
    if (!doc) {
      this.model.set(EMPTY);
      return;
    }
    const entry = this.cache.get(doc.id);
    if (entry) this.publish(doc, entry);
    else this.model.set({ ...EMPTY, docId: doc.id, status: 'loading', languageName: this.languageName(doc) });
  }

  /** Analyses the active document (when the panel shows) and publishes the answer of the latest run. */
  async refresh(force = false): Promise<void> {
    const doc = this.app.docs.active();
    if (!doc) {
      this.model.set(EMPTY);
      return;
    }
    if (force) this.cache.delete(doc.id);
    const run = ++this.runCounter;
    const outcome = await this.analyse(doc, false);
    if (run !== this.runCounter || doc !== this.app.docs.active()) return;
    this.publishOutcome(doc, outcome);
    if (typeof outcome === 'object' && 'entry' in outcome && !outcome.entry.result.complete) this.schedule(60);
  }

  private publishOutcome(doc: Document, outcome: Outcome): void {
    const base = { ...EMPTY, docId: doc.id, languageName: this.languageName(doc) };
    if (outcome === 'cancelled') return;
    if (outcome === 'paged' || outcome === 'unsupported' || outcome === 'loading')
      this.model.set({ ...base, status: outcome });
    else if ('error' in outcome) this.model.set({ ...base, status: 'error', error: outcome.error });
    else this.publish(doc, outcome.entry);
  }

  private publish(doc: Document, entry: CacheEntry): void {
    this.model.set({
      docId: doc.id,
      status: 'ready',
      languageName: this.languageName(doc),
      symbols: entry.result.symbols,
      engine: entry.engine,
      ...(entry.parserName ? { parserName: entry.parserName } : {}),
      partial: !entry.result.complete || entry.provisional,
      truncated: entry.result.truncated,
      currentPath: this.pathIds(doc, entry),
    });
  }

  private pathIds(doc: Document, entry: CacheEntry): string[] {
    let pos = doc.state.selection.main.head;
    if (entry.changes) pos = entry.changes.invertedDesc.mapPos(pos, -1);
    return pathAt(entry.result.symbols, pos).map((n) => n.id);
  }

  private updatePath(): void {
    const doc = this.app.docs.active();
    const model = this.model.get();
    if (!doc || model.docId !== doc.id || model.status !== 'ready') return;
    const entry = this.cache.get(doc.id);
    if (!entry) return;
    const currentPath = this.pathIds(doc, entry);
    if (currentPath.join('\n') !== model.currentPath.join('\n')) this.model.set({ ...model, currentPath });
  }

  // ---- analysis ----

  private fresh(doc: Document, source: Source): CacheEntry | null {
    const entry = this.cache.get(doc.id);
    if (!entry || entry.sourceKey !== source.key || !entry.result.complete || entry.provisional) return null;
    if (entry.text !== doc.state.doc && !entry.text.eq(doc.state.doc)) return null;
    if (source.engine === 'syntax' && entry.language !== source.languageId) return null;
    return entry;
  }

  private analyse(doc: Document, palette: boolean): Promise<Outcome> {
    const text = doc.state.doc;
    const source = this.sourceOf(doc);
    const running = this.inFlight.get(doc.id);
    if (running && running.text === text && running.sourceKey === (source?.key ?? '')) return running.promise;
    const promise = this.compute(doc, palette).finally(() => {
      if (this.inFlight.get(doc.id)?.promise === promise) this.inFlight.delete(doc.id);
    });
    this.inFlight.set(doc.id, { text, sourceKey: source?.key ?? '', promise });
    return promise;
  }

  private async compute(doc: Document, palette: boolean): Promise<Outcome> {
    if (doc.paged || doc.largeFile?.mode === 'paged') return 'paged';
    await this.parsers?.load();
    const source = this.sourceOf(doc);
    if (!source) return 'unsupported';
    const known = this.fresh(doc, source);
    if (known) return { entry: known };
    const text = doc.state.doc;
    const isCurrent = () => this.app.docs.get(doc.id) === doc && doc.state.doc === text;
    let entry: CacheEntry;
    try {
      if (source.engine === 'syntax') {
        const found = await this.fromSyntax(doc, source, palette, isCurrent);
        if (found === 'loading' || found === null) {
          if (found === null) return this.previousOr(doc);
          return 'loading';
        }
        entry = found;
      } else if (source.engine === 'rules') {
        const result =
          text.length > DIRECT_LIMIT || isLarge(doc)
            ? await this.worker.run(doc.id, text.toString(), { type: 'rules', ruleSet: source.set.id })
            : runRuleSet(text.toString(), source.set);
        entry = { text, sourceKey: source.key, engine: 'rules', result, changes: null, provisional: false };
      } else {
        const result = await this.worker.run(doc.id, text.toString(), { type: 'npp', parser: source.parser.def });
        entry = {
          text,
          sourceKey: source.key,
          engine: 'user',
          parserName: source.parser.def.displayName,
          result,
          changes: null,
          provisional: false,
        };
      }
    } catch (error) {
      if (error instanceof SymbolJobError && error.code === 'cancelled') return 'cancelled';
      if (error instanceof SymbolJobError && error.code === 'timeout') return { error: 'timeout' };
      console.error('[vantorel] function list failed', error);
      return { error: 'failed' };
    }
    if (!isCurrent()) return this.previousOr(doc);
    finishTree(entry.result.symbols, {
      anonymous: this.app.t('funclist:name.anonymous'),
      defaultExport: this.app.t('funclist:name.defaultExport'),
    });
    this.cache.set(doc.id, entry);
    return { entry };
  }

  private previousOr(doc: Document): Outcome {
    const previous = this.cache.get(doc.id);
    return previous ? { entry: previous } : 'cancelled';
  }

  private async fromSyntax(
    doc: Document,
    source: Extract<Source, { engine: 'syntax' }>,
    palette: boolean,
    isCurrent: () => boolean,
  ): Promise<CacheEntry | 'loading' | null> {
    const state = doc.state;
    const text = state.doc;
    const hasParser = state.facet(languageFacet) !== null;
    let tree = hasParser ? ensureSyntaxTree(state, text.length, palette ? 50 : 25) : null;
    if (hasParser && !tree && palette) {
      const deadline = Date.now() + 2000;
      while (!tree && Date.now() < deadline && isCurrent()) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        tree = ensureSyntaxTree(doc.state, text.length, 50);
      }
    }
    const base = { text, sourceKey: source.key, engine: 'syntax' as const, changes: null, language: source.languageId };
    if (hasParser && (tree || !source.fallback)) {
      const result = await walkSyntaxTree(state, source.languageId, tree ?? syntaxTree(state), { isCurrent });
      if (!result) return null;
      if (PROTOTYPE_LANGUAGES.has(source.languageId)) {
        const whole = text.toString();
        const found =
          text.length > DIRECT_LIMIT
            ? await this.worker.run(doc.id, whole, { type: 'rules', ruleSet: C_PROTOTYPE_SET.id })
            : runRuleSet(whole, C_PROTOTYPE_SET);
        if (!isCurrent()) return null;
        result.symbols = withPrototypes(result.symbols, found.symbols);
      }
      return { ...base, result, provisional: false };
    }
    if (source.fallback) {
      if (hasParser) this.parseInBackground(doc);
      return { ...base, result: runRuleSet(text.toString(), source.fallback), provisional: true };
    }
    return 'loading';
  }

  /** Keeps the parser going in short slices while the document shows; a finished tree analyses again. */
  private parseInBackground(doc: Document): void {
    if (this.parseTimer) return;
    const step = () => {
      this.parseTimer = null;
      const view = doc.view;
      if (!view || doc !== this.app.docs.active() || !this.isVisible()) return;
      if (forceParsing(view, view.state.doc.length, 20)) {
        this.schedule(0);
        return;
      }
      this.parseTimer = setTimeout(step, 40);
    };
    this.parseTimer = setTimeout(step, 40);
  }

  // ---- the palette ----

  paletteListing(doc: Document): SymbolListing | Promise<SymbolListing> {
    const source = this.sourceOf(doc);
    const known = source ? this.fresh(doc, source) : null;
    if (known) return this.listing(doc, known);
    return (async () => {
      let outcome: Outcome = 'cancelled';
      for (let attempt = 0; attempt < 5 && outcome === 'cancelled' && this.app.docs.get(doc.id) === doc; attempt++) {
        outcome = await this.analyse(doc, true);
      }
      const t = (key: string, options?: Record<string, unknown>) => this.app.t(`funclist:${key}`, options);
      if (outcome === 'cancelled' || outcome === 'loading') return { symbols: [], message: t('palette.loading') };
      if (outcome === 'paged') return { symbols: [], message: t('palette.paged') };
      if (outcome === 'unsupported')
        return { symbols: [], message: t('palette.unsupported', { language: this.languageName(doc) }) };
      if ('error' in outcome) return { symbols: [], message: t(`state.${outcome.error}`) };
      if (doc === this.app.docs.active() && this.isVisible()) this.publish(doc, outcome.entry);
      return this.listing(doc, outcome.entry);
    })();
  }

  private listing(doc: Document, entry: CacheEntry): SymbolListing {
    const symbols: PaletteSymbol[] = [];
    const walk = (list: readonly SymbolNode[], trail: string[]) => {
      for (const node of list) {
        const range = this.mapName(doc, entry, node);
        symbols.push({
          key: node.id,
          name: node.name,
          kind: node.kind,
          kindLabel: this.app.t(`funclist:kind.${node.kind}`),
          ...(trail.length > 0 ? { container: trail.join(' › ') } : {}),
          from: range.from,
          to: range.to,
        });
        walk(node.children, [...trail, node.name]);
      }
    };
    walk(entry.result.symbols, []);
    return symbols.length > 0 ? { symbols } : { symbols, message: this.app.t('funclist:palette.empty') };
  }

  private mapName(doc: Document, entry: CacheEntry, node: SymbolNode): { from: number; to: number } {
    const changes = this.cache.get(doc.id) === entry ? entry.changes : null;
    const from = changes ? changes.mapPos(node.nameFrom, 1) : node.nameFrom;
    const to = changes ? changes.mapPos(node.nameTo, -1) : node.nameTo;
    return { from, to: Math.max(from, to) };
  }

  acceptPalette(doc: Document, symbol: PaletteSymbol): unknown {
    if (doc !== this.app.docs.active()) return undefined;
    return this.app.commands.execute('functionList.goTo', this.lineArgs(doc, symbol.from, symbol.to, true), 'palette');
  }

  private lineArgs(doc: Document, from: number, to: number, focus: boolean) {
    const line = doc.state.doc.lineAt(from);
    return { line: line.number, column: from - line.from + 1, length: to - from, focus };
  }

  // ---- the panel ----

  reveal(node: SymbolNode, focus: boolean): void {
    const doc = this.app.docs.active();
    const entry = doc ? this.cache.get(doc.id) : undefined;
    if (!doc || !entry) return;
    const range = this.mapName(doc, entry, node);
    this.selected.set(node.id);
    void this.app.commands.execute('functionList.goTo', this.lineArgs(doc, range.from, range.to, focus), 'api');
  }

  /** Selects a symbol's name: line and column are 1-based; the length is clamped to the document. */
  goTo(args: unknown): boolean {
    const doc = this.app.docs.active();
    const a = (args ?? {}) as { line?: unknown; column?: unknown; length?: unknown; focus?: unknown };
    if (!doc || doc.paged || typeof a.line !== 'number' || !Number.isFinite(a.line)) return false;
    const text = doc.state.doc;
    const line = text.line(Math.min(Math.max(Math.trunc(a.line), 1), text.lines));
    const column = typeof a.column === 'number' && Number.isFinite(a.column) ? Math.max(1, Math.trunc(a.column)) : 1;
    const from = Math.min(line.from + column - 1, line.to);
    const length = typeof a.length === 'number' && Number.isFinite(a.length) ? Math.max(0, Math.trunc(a.length)) : 0;
    const to = Math.min(from + length, text.length);
    doc.dispatch({
      selection: EditorSelection.range(from, to),
      effects: EditorView.scrollIntoView(from, { y: 'center' }),
      userEvent: 'select',
    });
    if (a.focus !== false) this.app.docs.activeView()?.focus();
    return true;
  }

  collapsedSet(): ReadonlySet<string> {
    const id = this.app.docs.active()?.id;
    return (id && this.collapsed.get(id)) || new Set();
  }

  setCollapsed(ids: Iterable<string>): void {
    const id = this.app.docs.active()?.id;
    if (!id) return;
    this.collapsed.set(id, new Set(ids));
    this.collapsedVersion.update((n) => n + 1);
  }

  toggleCollapsed(nodeId: string): void {
    const next = new Set(this.collapsedSet());
    if (next.has(nodeId)) next.delete(nodeId);
    else next.add(nodeId);
    this.setCollapsed(next);
  }

  dispose(): void {
    for (const d of this.disposables) d.dispose();
    for (const timer of [this.timer, this.pathTimer, this.parseTimer]) if (timer) clearTimeout(timer);
    this.worker.dispose();
  }
}
