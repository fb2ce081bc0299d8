// The document manager: every open document, the two panes with their tabs, clones mirrored
// between panes, and the events features follow. File operations live in file-ops.ts.
import { EditorSelection, Transaction, type StateCommand, type StateEffectType, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Emitter, HoldableObservable } from '../../base/events';
import type { FileStat, OpenOptions, OpenedFile, PagedHandle, PagedOpener } from './deps';
import { Document, otherPane, PANES, type EditorSlot, type PaneId } from './document';
import { BackendError } from '../../backend/errors';
import * as files from './file-ops';
import { appendFromDiskAnnotation, formatEffect, mirrorAnnotation, type DocMeta } from './format';
import { mirrorSpec } from './mirror';
import {
  clamp,
  MIB,
  DOCUMENT_SETTINGS,
  positiveOr,
  emptyPane,
  firstLineOf,
  removeFromPane,
  sameInfo,
  type CreateOptions,
  type DocsState,
  type DocumentManagerDeps,
  type OpenCallOptions,
  type OpenRequestLike,
  type TabInfo,
} from './model';
import { largeFileMode, type LargeFileMode } from './large-file-mode';
import { resolveAnsiEncoding } from './encoding-labels';
import { isUri, pathKey, uriScheme } from './paths';
import { FileProviderRegistry } from './providers';

export * from './model';

export class DocumentManager {
  readonly providers = new FileProviderRegistry();
  readonly state = new HoldableObservable<DocsState>({
    panes: { main: emptyPane(), sub: emptyPane() },
    activePane: 'main',
    docs: {},
    clones: {},
  });
  private readonly docs = new Map<string, Document>();
  private readonly mirroredEffects = new Set<StateEffectType<unknown>>([formatEffect as StateEffectType<unknown>]);
  private historyFromClone = false;
  /** The open batch: depth of nested `batch` calls, the active document before it, focus asked. */
  private batchDepth = 0;
  private batchBefore: ActiveSnapshot | null = null;
  private batchFocus = false;
  private batchCopy: DocsState | null = null;
  private readonly pathKeys = new WeakMap<Document, { path: string; key: string }>();
  pagedOpener: PagedOpener | null = null;
  /**
   * Asked before a save overwrites a document's own local file; false keeps the save from
   * writing (the file changed on disk and the user chose to reload).
   */
  saveGuard: ((doc: Document) => Promise<boolean>) | null = null;

  private readonly emitters = {
    open: new Emitter<Document>(),
    close: new Emitter<Document>(),
    willSave: new Emitter<Document>(),
    save: new Emitter<Document>(),
    rename: new Emitter<{ doc: Document; oldPath: string | null }>(),
    active: new Emitter<Document | null>(),
    content: new Emitter<{ doc: Document; transactions: readonly Transaction[] }>(),
    meta: new Emitter<Document>(),
  };
  readonly onDidOpen = this.emitters.open.event;
  readonly onDidClose = this.emitters.close.event;
  readonly onWillSave = this.emitters.willSave.event;
  readonly onDidSave = this.emitters.save.event;
  readonly onDidRename = this.emitters.rename.event;
  readonly onDidChangeActive = this.emitters.active.event;
  readonly onDidChangeContent = this.emitters.content.event;
  readonly onDidChangeMeta = this.emitters.meta.event;

  constructor(readonly deps: DocumentManagerDeps) {
    deps.settings.registerDefaults({ ...DOCUMENT_SETTINGS });
    deps.editor.bindDocuments(() => this.all());
    deps.views.bindDocuments({
      handleTransactions: (doc, slot, trs) => this.handleTransactions(doc as Document, slot, trs),
      didFocus: (pane) => this.paneFocused(pane),
    });
  }

  // ---- queries ----

  get(id: string): Document | undefined {
    return this.docs.get(id);
  }

  all(): Document[] {
    return [...this.docs.values()];
  }

  ordered(): Document[] {
    const { main, sub } = this.state.get().panes;
    const ids = [...new Set([...main.tabs, ...sub.tabs])];
    return ids.map((id) => this.docs.get(id)).filter((d): d is Document => d !== undefined);
  }

  active(): Document | null {
    return this.activeIn(this.state.get().activePane);
  }

  activeIn(pane: PaneId): Document | null {
    const id = this.state.get().panes[pane].active;
    return id === null ? null : (this.docs.get(id) ?? null);
  }

  activePane(): PaneId {
    return this.state.get().activePane;
  }

  paneOf(doc: Document): PaneId | null {
    const s = this.state.get();
    const clonePane = s.clones[doc.id];
    for (const pane of PANES) if (s.panes[pane].tabs.includes(doc.id) && pane !== clonePane) return pane;
    return null;
  }

  clonePaneOf(doc: Document): PaneId | null {
    return this.state.get().clones[doc.id] ?? null;
  }

  panesOf(doc: Document): PaneId[] {
    const s = this.state.get();
    return PANES.filter((pane) => s.panes[pane].tabs.includes(doc.id));
  }

  isCloned(doc: Document): boolean {
    return doc.clone !== null && this.clonePaneOf(doc) !== null;
  }

  editorIn(doc: Document, pane: PaneId): EditorSlot | null {
    if (!this.panesOf(doc).includes(pane)) return null;
    return this.clonePaneOf(doc) === pane && doc.clone ? doc.clone : doc.primary;
  }

  tabPane(doc: Document): PaneId | null {
    const panes = this.panesOf(doc);
    const activePane = this.activePane();
    return panes.includes(activePane) ? activePane : (panes[0] ?? null);
  }

  findByPath(path: string): Document | null {
    const key = pathKey(path, this.deps.host.os);
    for (const doc of this.docs.values()) if (doc.path !== null && this.keyOf(doc) === key) return doc;
    return null;
  }

  /** The document path's comparison key, remembered until the path changes. */
  private keyOf(doc: Document): string {
    const known = this.pathKeys.get(doc);
    if (known && known.path === doc.path) return known.key;
    const key = pathKey(doc.path!, this.deps.host.os);
    this.pathKeys.set(doc, { path: doc.path!, key });
    return key;
  }

  activeView(): EditorView | null {
    return this.active()?.view ?? null;
  }

  title(doc: Document): string {
    if (doc.fileName) return doc.fileName;
    if (doc.untitledName) return doc.untitledName;
    return this.deps.t('common:untitled', { n: doc.untitledNumber ?? 1 });
  }

  info(doc: Document): TabInfo {
    const info: TabInfo = {
      id: doc.id,
      title: this.title(doc),
      path: doc.path,
      dirty: doc.isDirty(),
      readOnly: doc.isReadOnly(),
      untitled: doc.isUntitled,
      languageId: doc.meta.languageId,
      encoding: doc.meta.encoding,
      bom: doc.meta.bom,
      eol: doc.meta.eol,
      monitoring: doc.monitoring,
      missing: doc.diskState === 'missing',
    };
    if (doc.path !== null && isUri(doc.path)) info.remote = true;
    return info;
  }

  platformEol(): 'crlf' | 'lf' | 'cr' {
    const value = this.deps.settings.get<string>('newDocument.eol');
    if (value === 'crlf' || value === 'lf' || value === 'cr') return value;
    return this.deps.host.os === 'windows' ? 'crlf' : 'lf';
  }

  nextUntitledNumber(): number {
    const used = new Set<number>();
    for (const doc of this.docs.values()) if (doc.untitledNumber !== null) used.add(doc.untitledNumber);
    let n = 1;
    while (used.has(n)) n++;
    return n;
  }

  largeFileModeFor(size: number): LargeFileMode | null {
    const { settings } = this.deps;
    return largeFileMode(size, {
      restrictedMB: settings.get('largeFile.restrictedThresholdMB'),
      pagedMB: settings.get('largeFile.pagedThresholdMB'),
    });
  }

  openOptions(encoding?: string | null): OpenOptions {
    const { settings, host } = this.deps;
    const newEncoding = settings.get<unknown>('newDocument.encoding');
    const utf8New = (newEncoding === 'utf-8' || typeof newEncoding !== 'string') && settings.get('newDocument.bom') !== true;
    const asciiAsAnsi = !(utf8New && settings.get('newDocument.applyToAnsi') !== false);
    const options: OpenOptions = {
      detect: {
        localeHint: host.locale(),
        ansi: resolveAnsiEncoding(settings.get('files.ansiEncoding'), host.locale(), this.deps.encodings()),
        asciiAsAnsi,
      },
      preserveMixedEol: settings.get('files.preserveMixedEol') === true,
      defaultEol: this.platformEol(),
      maxSize: positiveOr(settings.get('files.maxEditableSizeMB'), 256) * MIB,
    };
    if (encoding) options.encoding = encoding;
    return options;
  }

  // ---- documents and panes ----

  createDocument(options: CreateOptions = {}): Document {
    const { settings } = this.deps;
    const path = options.path ?? null;
    const encoding = settings.get<unknown>('newDocument.encoding');
    const language = settings.get<unknown>('newDocument.language');
    const meta: DocMeta = {
      encoding: typeof encoding === 'string' && encoding !== '' ? encoding : 'utf-8',
      bom: settings.get('newDocument.bom') === true,
      eol: this.platformEol(),
      eolPreserved: false,
      mixedEol: false,
      lossy: false,
      binary: false,
      detectedBy: 'new',
      languageId: typeof language === 'string' && language !== '' ? language : 'text',
      languageOverride: false,
      readOnly: false,
      fileReadOnly: false,
      ...options.meta,
    };
    const doc = new Document((d, slot, specs) => this.dispatchToSlot(d, slot, specs), {
      ...(options.id !== undefined ? { id: options.id } : {}),
      path,
      untitledNumber: path === null && !options.untitledName ? this.nextUntitledNumber() : null,
      untitledName: options.untitledName ?? null,
      meta,
      diskStat: options.stat ?? null,
      largeFile: options.largeFile ?? null,
      paged: options.paged ?? null,
    });
    doc.setInitialState(this.deps.editor.createState(doc, options.text ?? ''));
    return doc;
  }

  add(doc: Document, pane: PaneId = this.activePane(), activate = true, index?: number): Document {
    // Taken before the tab becomes the pane's active one, so that activating it counts as a change.
    const before = this.snapshot();
    this.docs.set(doc.id, doc);
    this.mutate((s) => {
      const target = s.panes[pane];
      const at = index === undefined ? target.tabs.length : clamp(index, 0, target.tabs.length);
      target.tabs.splice(at, 0, doc.id);
      if (activate || target.active === null) target.active = doc.id;
      s.docs[doc.id] = this.info(doc);
    });
    this.applyLanguage(doc);
    this.emitters.open.fire(doc);
    if (activate) this.activateFrom(before, doc, pane, true);
    else this.settle(before, false);
    return doc;
  }

  /**
   * Runs `fn` as one batch: documents can be added, activated and closed in it, and the views,
   * the tab state's listeners, the active-document event, the focus and the window title follow
   * once at its end. Queries answer the current state all along.
   */
  batch<T>(fn: () => T): T {
    if (this.batchDepth === 0) {
      this.batchBefore = this.snapshot();
      this.batchFocus = false;
      this.state.hold();
    }
    this.batchDepth++;
    try {
      return fn();
    } finally {
      this.batchDepth--;
      if (this.batchDepth === 0) this.endBatch();
    }
  }

  get inBatch(): boolean {
    return this.batchDepth > 0;
  }

  private endBatch(): void {
    const before = this.batchBefore!;
    const focus = this.batchFocus;
    this.batchBefore = null;
    this.batchFocus = false;
    this.batchCopy = null;
    this.state.release();
    this.settle(before, focus);
  }

  newDocument(pane: PaneId = this.activePane(), text = ''): Document {
    return this.add(this.createDocument({ text }), pane);
  }

  /** The pane's only tab when it is an empty, unmodified, unnamed untitled document. */
  loneUntitled(pane: PaneId): Document | null {
    const tabs = this.state.get().panes[pane].tabs;
    if (tabs.length !== 1) return null;
    const doc = this.docs.get(tabs[0]!);
    if (!doc || !doc.isUntitled || doc.untitledName || doc.isDirty() || doc.primary.state.doc.length > 0) return null;
    return doc;
  }

  goTo(doc: Document, line: number, column = 1): void {
    if (doc.paged) {
      doc.paged.navigator?.goToLine(line);
      return;
    }
    const text = doc.state.doc;
    const target = text.line(clamp(Math.floor(line) || 1, 1, text.lines));
    const offset = Math.min(target.from + Math.max(1, Math.floor(column) || 1) - 1, target.to);
    doc.dispatch({ selection: EditorSelection.cursor(offset), effects: EditorView.scrollIntoView(offset, { y: 'center' }) });
  }

  activate(docOrId: Document | string, pane?: PaneId | null, focus = true): void {
    const doc = typeof docOrId === 'string' ? this.docs.get(docOrId) : docOrId;
    if (!doc || !this.docs.has(doc.id)) return;
    this.activateFrom(this.snapshot(), doc, pane, focus);
  }

  private activateFrom(before: ActiveSnapshot, doc: Document, pane: PaneId | null | undefined, focus: boolean): void {
    const target = pane ?? this.tabPane(doc) ?? this.activePane();
    this.mutate((s) => {
      if (!s.panes[target].tabs.includes(doc.id)) {
        const from = otherPane(target);
        const fromTabs = s.panes[from].tabs;
        const at = fromTabs.indexOf(doc.id);
        if (at >= 0) {
          fromTabs.splice(at, 1);
          if (s.panes[from].active === doc.id) s.panes[from].active = fromTabs[fromTabs.length - 1] ?? null;
        }
        s.panes[target].tabs.push(doc.id);
      }
      s.panes[target].active = doc.id;
      s.activePane = target;
    });
    this.afterTabsChanged();
    this.settle(before, focus);
  }

  setActivePane(pane: PaneId): void {
    if (this.activePane() === pane) return;
    const before = this.snapshot();
    this.mutate((s) => {
      s.activePane = pane;
    });
    const doc = this.activeIn(pane);
    if (doc) doc.current = this.editorIn(doc, pane) ?? doc.current;
    if (this.inBatch) return;
    this.fireActiveIfChanged(before);
    this.updateTitle();
  }

  moveTab(id: string, pane: PaneId, index: number, fromPane?: PaneId): void {
    const doc = this.docs.get(id);
    if (!doc) return;
    const before = this.snapshot();
    const source = fromPane ?? otherPane(pane);
    if (source !== pane && this.isCloned(doc) && this.panesOf(doc).includes(pane)) {
      // Dropping a cloned document onto the pane that already shows it closes the other tab.
      this.removeTab(doc, source);
      this.activate(doc, pane);
      return;
    }
    this.mutate((s) => {
      if (source !== pane) removeFromPane(s.panes[source], id);
      const tabs = s.panes[pane].tabs;
      const existing = tabs.indexOf(id);
      if (existing >= 0) tabs.splice(existing, 1);
      tabs.splice(clamp(index, 0, tabs.length), 0, id);
      s.panes[pane].active = id;
      s.activePane = pane;
    });
    this.afterTabsChanged();
    this.settle(before, false);
  }

  moveToOtherView(doc: Document): void {
    const pane = this.tabPane(doc) ?? this.activePane();
    const other = otherPane(pane);
    if (this.panesOf(doc).includes(other)) {
      this.removeTab(doc, pane);
      this.activate(doc, other);
      return;
    }
    this.moveTab(doc.id, other, Number.MAX_SAFE_INTEGER, pane);
  }

  cloneToOtherView(doc: Document): void {
    if (doc.paged || doc.largeFile?.mode === 'paged') return;
    const pane = this.tabPane(doc) ?? this.activePane();
    const other = otherPane(pane);
    if (this.panesOf(doc).includes(other)) {
      this.activate(doc, other);
      return;
    }
    this.addClone(doc, other, { activate: true });
  }

  addClone(doc: Document, pane: PaneId, options: { index?: number; activate?: boolean } = {}): void {
    if (doc.clone || this.panesOf(doc).includes(pane)) return;
    const before = this.snapshot();
    const primaryState = doc.primary.view ? doc.primary.view.state : doc.primary.state;
    const cloneState = primaryState.update({ effects: this.deps.editor.compartments.history.reconfigure([]) }).state;
    const scroll = doc.primary.view ? doc.primary.view.scrollSnapshot() : doc.primary.scroll;
    doc.clone = { state: cloneState, role: 'clone', view: null, scroll, pendingScroll: null };
    this.mutate((s) => {
      const tabs = s.panes[pane].tabs;
      tabs.splice(options.index === undefined ? tabs.length : clamp(options.index, 0, tabs.length), 0, doc.id);
      s.clones[doc.id] = pane;
      if (options.activate !== false || s.panes[pane].active === null) s.panes[pane].active = doc.id;
    });
    if (options.activate !== false) this.activateFrom(before, doc, pane, true);
    else this.settle(before, false);
  }

  removeTab(doc: Document, pane: PaneId): void {
    const panes = this.panesOf(doc);
    if (!panes.includes(pane)) return;
    if (panes.length < 2 || !doc.clone) {
      this.removeDoc(doc);
      return;
    }
    const before = this.snapshot();
    const clonePane = this.clonePaneOf(doc)!;
    const clone = doc.clone;
    if (pane === clonePane) {
      this.deps.views.forgetEditor(clone);
    } else {
      // The clone becomes the primary and keeps its selection and scroll position.
      const primary = doc.primary;
      const primaryState = primary.view ? primary.view.state : primary.state;
      const cloneState = clone.view ? clone.view.state : clone.state;
      const keep = cloneState.doc.length === primaryState.doc.length ? cloneState.selection : primaryState.selection;
      const scroll = clone.view ? clone.view.scrollSnapshot() : clone.scroll;
      this.deps.views.forgetEditor(clone);
      this.deps.views.forgetEditor(primary);
      primary.state = primaryState.update({ selection: keep }).state;
      primary.scroll = scroll;
    }
    doc.clone = null;
    doc.current = doc.primary;
    this.mutate((s) => {
      removeFromPane(s.panes[pane], doc.id);
      delete s.clones[doc.id];
      // A pane left without tabs passes the focus to the other.
      if (s.panes[pane].tabs.length === 0 && s.activePane === pane) s.activePane = otherPane(pane);
    });
    this.afterTabsChanged();
    this.settle(before, false);
  }

  setLanguage(doc: Document, languageId: string): void {
    if (!this.deps.languages.get(languageId)) return;
    doc.meta = { ...doc.meta, languageId, languageOverride: true };
    this.applyLanguage(doc);
    this.refreshInfo(doc);
    this.emitters.meta.fire(doc);
  }

  setReadOnly(doc: Document, on: boolean): void {
    doc.meta = { ...doc.meta, readOnly: on };
    this.deps.editor.reconfigure(doc);
    this.refreshInfo(doc);
    this.emitters.meta.fire(doc);
  }

  /** Applies the document's language to its editor; failures are logged. */
  applyLanguage(doc: Document): void {
    this.deps.editor
      .setLanguage(doc, (id) => this.deps.languages.load(id))
      .catch((error: unknown) => console.error('[vantorel] failed to apply the language', doc.meta.languageId, error));
  }

  registerMirroredEffect(type: StateEffectType<unknown>): void {
    this.mirroredEffects.add(type);
  }

  /** Runs undo or redo (or another history command) against the document's primary state. */
  runHistory(command: StateCommand, doc: Document | null = this.active()): boolean {
    if (!doc) return false;
    const fromClone = doc.clone !== null && doc.current === doc.clone;
    this.historyFromClone = fromClone;
    try {
      return command({
        state: doc.primary.view ? doc.primary.view.state : doc.primary.state,
        dispatch: (tr) => this.dispatchToSlot(doc, doc.primary, [tr]),
      });
    } finally {
      this.historyFromClone = false;
    }
  }

  // ---- closing ----

  confirmDiscard(doc: Document, many: boolean): Promise<files.DiscardAnswer> {
    return files.confirmDiscard(this, doc, many);
  }

  async close(doc: Document, force = false, pane?: PaneId): Promise<boolean> {
    if (!this.docs.has(doc.id)) return true;
    if (this.isCloned(doc)) {
      this.removeTab(doc, pane ?? this.tabPane(doc) ?? this.activePane());
      return true;
    }
    if (!force && (await this.confirmDiscard(doc, false)) === 'cancel') return false;
    if (this.docs.has(doc.id)) this.removeDoc(doc);
    return true;
  }

  closeMany(docs: readonly Document[], discardAll = false, pane?: PaneId): Promise<boolean> {
    return files.closeMany(this, docs, discardAll, pane);
  }

  removeDoc(doc: Document): void {
    if (!this.docs.has(doc.id)) return;
    const before = this.snapshot();
    this.deps.views.forget(doc);
    doc.clone = null;
    doc.current = doc.primary;
    this.docs.delete(doc.id);
    this.mutate((s) => {
      for (const pane of PANES) removeFromPane(s.panes[pane], doc.id);
      delete s.clones[doc.id];
      delete s.docs[doc.id];
      if (s.panes[s.activePane].active === null) {
        const other = otherPane(s.activePane);
        s.activePane = s.panes[other].active !== null ? other : 'main';
      }
    });
    this.afterTabsChanged();
    this.emitters.close.fire(doc);
    doc.paged?.close();
    if (this.docs.size === 0 && this.deps.settings.get('tabs.keepOneOpen') !== false && !this.deps.host.isQuitting()) {
      this.newDocument('main');
      return;
    }
    this.settle(before, true);
  }

  updateTitle(): void {
    if (this.inBatch) return;
    const doc = this.active();
    const appName = this.appName();
    if (!doc) {
      this.deps.host.setTitle(appName);
      return;
    }
    const name = doc.path === null || this.deps.settings.get('window.titleFileNameOnly') === true ? this.title(doc) : doc.path;
    this.deps.host.setTitle(`${doc.isDirty() ? '*' : ''}${name} - ${appName}`);
  }

  private appName(): string {
    const name = this.deps.t('workbench:appName');
    return name && name !== 'workbench:appName' ? name : 'Fennimar+';
  }

  // ---- file operations ----

  open(request: string | OpenRequestLike, options: OpenCallOptions = {}): Promise<Document | null> {
    return files.open(this, typeof request === 'string' ? { path: request } : request, options);
  }

  /** Opens several files as one batch; only the last one that may be activated is activated. */
  openMany(items: readonly (string | files.OpenItem)[]): Promise<(Document | null)[]> {
    return files.openMany(
      this,
      items.map((item) => (typeof item === 'string' ? { request: { path: item } } : item)),
    );
  }

  /** A document for a file read with `readFile`, with the request's language and read-only flag. */
  createFromFile(path: string, opened: OpenedFile, request: OpenRequestLike, id?: string): Document {
    return files.documentFromFile(this, path, opened, { ...request, path }, id);
  }

  loadPagedDocument(path: string, encoding?: string | null): Promise<PagedHandle> {
    if (!this.pagedOpener) {
      return Promise.reject(new BackendError('tooLarge', `file ${path} needs the large-file viewer`, path));
    }
    const { detect } = this.openOptions(encoding);
    return this.pagedOpener(path, { encoding: encoding ?? null, ...(detect ? { detect } : {}) });
  }

  createPagedDocument(
    handle: PagedHandle,
    options: { id?: string; readOnly?: boolean; language?: string; languageOverride?: boolean } = {},
  ): Document {
    const { info } = handle;
    return this.createDocument({
      ...(options.id !== undefined ? { id: options.id } : {}),
      path: info.path,
      paged: handle,
      largeFile: { mode: 'paged', size: info.size },
      stat: info.stat,
      meta: {
        encoding: info.encoding,
        bom: info.bom,
        eol: info.eol,
        detectedBy: info.detectedBy,
        binary: info.binary,
        languageId: options.language ?? 'text',
        languageOverride: options.languageOverride === true,
        readOnly: options.readOnly === true,
        fileReadOnly: info.stat?.readonly === true,
      },
    });
  }

  convertEncoding(doc: Document, encoding: string, bom: boolean): boolean {
    return files.convertEncoding(doc, encoding, bom);
  }

  setEol(doc: Document, eol: 'crlf' | 'lf' | 'cr'): boolean {
    return files.setEol(doc, eol);
  }

  save(doc: Document): Promise<boolean> {
    return files.save(this, doc);
  }

  saveAs(doc: Document, path?: string): Promise<boolean> {
    return files.saveAs(this, doc, path);
  }

  saveCopyAs(doc: Document): Promise<boolean> {
    return files.saveCopyAs(this, doc);
  }

  saveAll(): Promise<boolean> {
    return files.saveAll(this);
  }

  renameOnDisk(doc: Document, path?: string): Promise<boolean> {
    return files.renameOnDisk(this, doc, path);
  }

  reload(doc: Document, encoding?: string, bom?: boolean, options: files.ReloadOptions = {}): Promise<boolean> {
    return files.reload(this, doc, encoding, bom, options);
  }

  reloadFrom(doc: Document, path: string, encoding?: string, bom?: boolean, options: files.ReloadOptions = {}): Promise<boolean> {
    return files.reloadFrom(this, doc, path, encoding, bom, options);
  }

  appendFromDisk(doc: Document, text: string, stat: FileStat): void {
    const length = doc.primary.state.doc.length;
    this.dispatchToSlot(doc, doc.primary, [
      {
        changes: { from: length, insert: text },
        annotations: [appendFromDiskAnnotation.of(true), Transaction.addToHistory.of(false)],
      },
    ]);
    doc.diskStat = stat;
  }

  /** Sets the path after a save to a new place or a rename on disk. */
  rename(doc: Document, path: string): void {
    const oldPath = doc.path;
    doc.path = path;
    doc.untitledNumber = null;
    doc.untitledName = null;
    if (!doc.meta.languageOverride) {
      const detected = this.deps.languages.detect(path, firstLineOf(doc.primary.state.doc)).id;
      if (detected !== doc.meta.languageId) {
        doc.meta = { ...doc.meta, languageId: detected };
        this.applyLanguage(doc);
      }
    }
    this.refreshInfo(doc);
    this.updateTitle();
    this.emitters.meta.fire(doc);
    this.emitters.rename.fire({ doc, oldPath });
  }

  reportError(error: unknown, path?: string | null): void {
    const err = BackendError.from(error);
    const where = err.path ?? path ?? '';
    const { t } = this.deps;
    let message: string;
    const scheme = where ? uriScheme(where) : null;
    if (scheme !== null) {
      const provider = this.providers.for(where);
      message = provider
        ? (provider.describeError?.(error) ?? err.message)
        : t('common:file.noProvider', { scheme });
    } else {
      const key = `common:errors.${err.code}`;
      const text = t(key, { path: where });
      message = text === key ? err.message : text;
    }
    const detail = where && !message.includes(where) ? where : undefined;
    this.deps.notifications.error(message, detail);
  }

  statPath(path: string): Promise<FileStat | null> {
    if (isUri(path)) return this.providerFor(path).stat(path);
    return this.deps.backend.stat(path);
  }

  readFile(path: string, options: OpenOptions): Promise<OpenedFile> {
    if (isUri(path)) return this.providerFor(path).read(path, options);
    return this.deps.backend.openFile(path, options);
  }

  providerFor(path: string) {
    const provider = this.providers.for(path);
    if (!provider) throw new BackendError('notFound', `no file provider for ${uriScheme(path)}://`, path);
    return provider;
  }

  /** Fires the save events; used by the file operations. */
  fireWillSave(doc: Document): void {
    this.emitters.willSave.fire(doc);
  }

  fireDidSave(doc: Document): void {
    this.emitters.save.fire(doc);
  }

  fireMetaChanged(doc: Document): void {
    this.refreshInfo(doc);
    this.updateTitle();
    this.emitters.meta.fire(doc);
  }

  isOpen(doc: Document): boolean {
    return this.docs.get(doc.id) === doc;
  }

  // ---- transactions and mirroring ----

  /** Applies specs (or a ready transaction) to one editor slot of a document. */
  dispatchToSlot(doc: Document, slot: EditorSlot, specs: readonly (TransactionSpec | Transaction)[]): void {
    if (slot.view) {
      const view = slot.view;
      if (specs.length === 1 && specs[0] instanceof Transaction) view.dispatch(specs[0]);
      else view.dispatch(...(specs as TransactionSpec[]));
      return;
    }
    const tr = specs.length === 1 && specs[0] instanceof Transaction ? specs[0] : slot.state.update(...(specs as TransactionSpec[]));
    slot.state = tr.state;
    this.handleTransactions(doc, slot, [tr]);
  }

  /** Called for every transaction batch of a slot: format, modified state, events and mirroring. */
  handleTransactions(doc: Document, slot: EditorSlot, trs: readonly Transaction[]): void {
    const originals = trs.filter((tr) => !tr.annotation(mirrorAnnotation));
    let changed = false;
    for (const tr of originals) {
      let formatChanged = false;
      for (const effect of tr.effects) {
        if (!effect.is(formatEffect)) continue;
        doc.meta = { ...doc.meta, ...effect.value.next };
        formatChanged = true;
        if (effect.value.modifies) doc.metaDirty = true;
      }
      if (formatChanged && (tr.isUserEvent('undo') || tr.isUserEvent('redo'))) doc.metaDirty = doc.formatDiffersFromSaved();
      if (formatChanged) changed = true;
      if (tr.docChanged) {
        changed = true;
        const appended = tr.annotation(appendFromDiskAnnotation) === true;
        if (appended && !doc.restoredDirty && !doc.metaDirty && tr.startState.doc.eq(doc.savedDoc)) doc.savedDoc = tr.newDoc;
      }
    }
    const other = slot === doc.primary ? doc.clone : doc.primary;
    if (other && other !== slot) {
      for (const tr of originals) {
        const spec = mirrorSpec(tr, other, {
          history: this.deps.editor.compartments.history,
          mirrored: this.mirroredEffects,
          historyFromClone: this.historyFromClone,
        });
        if (spec) this.dispatchToSlot(doc, other, [spec]);
      }
    }
    if (doc.restoredDirty && doc.primary.state.doc.eq(doc.savedDoc)) doc.restoredDirty = false;
    const contentTrs = originals.filter((tr) => tr.docChanged);
    if (contentTrs.length > 0 && this.docs.has(doc.id)) this.emitters.content.fire({ doc, transactions: contentTrs });
    if (changed) this.refreshInfo(doc);
    // Encoding and line-ending changes (and their undo) are metadata changes too.
    if (originals.some((tr) => tr.effects.some((e) => e.is(formatEffect))) && this.docs.has(doc.id)) this.emitters.meta.fire(doc);
  }

  private paneFocused(pane: PaneId): void {
    const doc = this.activeIn(pane);
    if (!doc) return;
    doc.current = this.editorIn(doc, pane) ?? doc.current;
    if (this.activePane() !== pane) this.setActivePane(pane);
  }

  // ---- state bookkeeping ----

  /**
   * Copies the state, lets `fn` change the copy, and publishes it. Inside a batch the copy made
   * by its first change is changed in place: nobody has been told of it yet.
   */
  mutate(fn: (s: DocsState) => void): void {
    const s = this.state.get();
    if (this.inBatch && this.batchCopy === s) {
      fn(s);
      return;
    }
    const copy: DocsState = {
      panes: { main: { tabs: [...s.panes.main.tabs], active: s.panes.main.active }, sub: { tabs: [...s.panes.sub.tabs], active: s.panes.sub.active } },
      activePane: s.activePane,
      docs: { ...s.docs },
      clones: { ...s.clones },
    };
    fn(copy);
    this.state.set(copy);
    if (this.inBatch) this.batchCopy = copy;
  }

  refreshInfo(doc: Document): void {
    if (!this.docs.has(doc.id)) return;
    const next = this.info(doc);
    const current = this.state.get().docs[doc.id];
    if (current && sameInfo(current, next)) return;
    const wasDirty = current?.dirty;
    this.mutate((s) => {
      s.docs[doc.id] = next;
    });
    if (wasDirty !== next.dirty && doc === this.active()) this.updateTitle();
  }

  /** Keeps the main pane filled: an empty main pane takes the sub pane's tabs. */
  private afterTabsChanged(): void {
    const s = this.state.get();
    if (s.panes.main.tabs.length > 0 || s.panes.sub.tabs.length === 0) return;
    for (const id of Object.keys(s.clones)) {
      const doc = this.docs.get(id);
      if (doc?.clone) {
        this.deps.views.forgetEditor(doc.clone);
        doc.clone = null;
        doc.current = doc.primary;
      }
    }
    this.mutate((st) => {
      st.panes.main = { tabs: [...new Set(st.panes.sub.tabs)], active: st.panes.sub.active };
      st.panes.sub = emptyPane();
      st.activePane = 'main';
      st.clones = {};
    });
  }

  syncViews(): void {
    if (this.inBatch) return;
    const views = this.deps.views;
    for (const pane of PANES) {
      const doc = this.activeIn(pane);
      if (!doc) views.show(pane, null, null);
      else views.show(pane, doc, this.editorIn(doc, pane));
    }
    const doc = this.active();
    if (doc) doc.current = this.editorIn(doc, this.activePane()) ?? doc.primary;
  }

  /** Focuses the active pane once the current task is done. */
  private focusLater(): void {
    setTimeout(() => this.deps.views.focus(this.activePane()), 0);
  }

  private snapshot(): ActiveSnapshot {
    return { doc: this.active(), pane: this.activePane() };
  }

  /**
   * After a change of tabs: the views show the active tabs, the focus follows when asked, the
   * active-document event fires when the active document or pane changed, and the title follows.
   * Inside a batch all of this waits for its end.
   */
  private settle(before: ActiveSnapshot, focus: boolean): void {
    if (this.inBatch) {
      if (focus) this.batchFocus = true;
      return;
    }
    this.syncViews();
    if (focus) this.focusLater();
    this.fireActiveIfChanged(before);
    this.updateTitle();
  }

  private fireActiveIfChanged(before: ActiveSnapshot): void {
    const doc = this.active();
    if (doc !== before.doc || this.activePane() !== before.pane) this.emitters.active.fire(doc);
  }
}

interface ActiveSnapshot {
  doc: Document | null;
  pane: PaneId;
}
