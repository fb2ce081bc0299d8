// A small in-page document manager and views service with real CodeMirror states, standing in
// for the real ones in the frame's tests and its browser harness.
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Emitter, Observable } from '../../src/base/events';
import type {
  DocsState,
  FrameDocs,
  FrameDocument,
  FrameViews,
  CreateDocumentOptions,
  OpenRequest,
  PaneId,
  TabInfo,
  ViewUpdate,
} from '../../src/frame/deps';

export class FakeDocument implements FrameDocument {
  path: string | null;
  untitledName: string | null = null;
  untitledNumber: number | null = null;
  meta = { encoding: 'utf-8', bom: false, eol: 'lf' as const, mixedEol: false, languageId: 'text', readOnly: false };
  largeFile: FrameDocument['largeFile'] = null;
  monitoring = false;
  diskState: FrameDocument['diskState'] = null;
  paged = null;
  stateValue: EditorState;
  saved: string;
  viewRef: EditorView | null = null;

  constructor(
    readonly id: string,
    path: string | null,
    text: string,
    extensions: Extension = [],
  ) {
    this.path = path;
    this.stateValue = EditorState.create({ doc: text, extensions });
    this.saved = text;
  }

  get state(): EditorState {
    return this.viewRef ? this.viewRef.state : this.stateValue;
  }
  get view(): EditorView | null {
    return this.viewRef;
  }
  get isUntitled(): boolean {
    return this.path === null;
  }
  isDirty(): boolean {
    return this.state.doc.toString() !== this.saved;
  }
  isReadOnly(): boolean {
    return this.meta.readOnly;
  }
}

export type FileReader = (path: string) => Promise<string | null>;

export const mapReader =
  (files: Record<string, string>): FileReader =>
  async (path) =>
    files[path] ?? null;

export class FakeDocs implements FrameDocs {
  readonly state = new Observable<DocsState>({
    panes: { main: { tabs: [], active: null }, sub: { tabs: [], active: null } },
    activePane: 'main',
    docs: {},
    clones: {},
  });
  private readonly docs = new Map<string, FakeDocument>();
  private counter = 0;
  views: FakeViews | null = null;
  extensions: () => Extension = () => [];
  readonly log: string[] = [];
  private readonly opened = new Emitter<FrameDocument>();
  private readonly closed = new Emitter<FrameDocument>();
  private readonly activeChanged = new Emitter<FrameDocument | null>();
  private readonly metaChanged = new Emitter<FrameDocument>();
  readonly onDidOpen = this.opened.event;
  readonly onDidClose = this.closed.event;
  readonly onDidChangeActive = this.activeChanged.event;
  readonly onDidChangeMeta = this.metaChanged.event;

  constructor(readonly read: FileReader = async () => null) {}

  private info(doc: FakeDocument): TabInfo {
    return {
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
      monitoring: false,
      missing: false,
    };
  }

  refresh(): void {
    const s = this.state.get();
    const docs: Record<string, TabInfo> = {};
    for (const doc of this.docs.values()) docs[doc.id] = this.info(doc);
    this.state.set({ ...s, docs });
  }

  private update(fn: (s: DocsState) => DocsState): void {
    const before = this.active();
    this.state.set(fn(this.state.get()));
    this.refresh();
    const after = this.active();
    this.views?.sync();
    if (before !== after) this.activeChanged.fire(after);
  }

  get(id: string) {
    return this.docs.get(id);
  }
  all() {
    return [...this.docs.values()];
  }
  ordered() {
    const s = this.state.get();
    const ids = [...new Set([...s.panes.main.tabs, ...s.panes.sub.tabs])];
    return ids.map((id) => this.docs.get(id)!).filter(Boolean);
  }
  active() {
    const s = this.state.get();
    const id = s.panes[s.activePane].active;
    return id ? (this.docs.get(id) ?? null) : null;
  }
  activeIn(pane: PaneId) {
    const id = this.state.get().panes[pane].active;
    return id ? (this.docs.get(id) ?? null) : null;
  }
  activePane() {
    return this.state.get().activePane;
  }
  paneOf(doc: FrameDocument): PaneId | null {
    const s = this.state.get();
    return s.panes.main.tabs.includes(doc.id) ? 'main' : s.panes.sub.tabs.includes(doc.id) ? 'sub' : null;
  }
  tabPane(doc: FrameDocument) {
    const s = this.state.get();
    return s.panes[s.activePane].tabs.includes(doc.id) ? s.activePane : this.paneOf(doc);
  }
  isCloned(doc: FrameDocument) {
    return this.state.get().clones[doc.id] !== undefined;
  }
  editorIn() {
    return undefined;
  }
  title(doc: FrameDocument) {
    const d = doc as FakeDocument;
    if (d.path) return d.path.slice(Math.max(d.path.lastIndexOf('/'), d.path.lastIndexOf('\\')) + 1);
    return d.untitledName ?? `new ${d.untitledNumber ?? 1}`;
  }
  activeView() {
    return this.active()?.view ?? null;
  }

  add(target: FrameDocument, pane: PaneId = this.activePane(), activate = true): FrameDocument {
    const doc = target as FakeDocument;
    this.docs.set(doc.id, doc);
    this.update((s) => ({
      ...s,
      activePane: activate ? pane : s.activePane,
      panes: {
        ...s.panes,
        [pane]: {
          tabs: [...s.panes[pane].tabs, doc.id],
          active: activate || !s.panes[pane].active ? doc.id : s.panes[pane].active,
        },
      },
    }));
    this.opened.fire(doc);
    return doc;
  }

  createDocument(options: CreateDocumentOptions = {}) {
    const doc = new FakeDocument(`d${++this.counter}`, null, options.text ?? '', this.extensions());
    if (options.untitledName) doc.untitledName = options.untitledName;
    else {
      const used = new Set(this.all().map((d) => (d as FakeDocument).untitledNumber));
      let n = 1;
      while (used.has(n)) n++;
      doc.untitledNumber = n;
    }
    Object.assign(doc.meta, options.meta ?? {});
    return doc;
  }

  setLanguage(doc: FrameDocument, languageId: string) {
    (doc as FakeDocument).meta.languageId = languageId;
    this.refresh();
  }

  refreshInfo() {
    this.refresh();
  }

  newDocument(pane: PaneId = this.activePane(), text = '') {
    const doc = this.createDocument({ text }) as FakeDocument;
    this.add(doc, pane);
    this.log.push(`new ${this.title(doc)}`);
    return doc;
  }

  findByPath(path: string) {
    return this.all().find((d) => d.path === path) ?? null;
  }

  async open(request: string | OpenRequest, options: { pane?: PaneId; activate?: boolean } = {}) {
    const path = typeof request === 'string' ? request : request.path;
    const existing = this.findByPath(path);
    if (existing) {
      this.activate(existing);
      return existing;
    }
    const text = await this.read(path);
    if (text === null) {
      this.log.push(`failed ${path}`);
      return null;
    }
    const doc = new FakeDocument(`d${++this.counter}`, path, text, this.extensions());
    if (typeof request !== 'string' && request.readOnly) doc.meta.readOnly = true;
    this.add(doc, options.pane ?? this.activePane(), options.activate !== false);
    this.log.push(`open ${path}`);
    return doc;
  }
  async openMany(
    items: readonly (string | { request: OpenRequest; options?: { pane?: PaneId; activate?: boolean } })[],
  ) {
    const opened: (FrameDocument | null)[] = [];
    for (const [i, item] of items.entries()) {
      const { request, options = {} } = typeof item === 'string' ? { request: item } : item;
      opened.push(
        await this.open(request, { ...options, activate: i === items.length - 1 && options.activate !== false }),
      );
    }
    return opened;
  }
  goTo(doc: FrameDocument, line: number) {
    this.log.push(`goTo ${doc.id} ${line}`);
  }
  activate(target: FrameDocument | string, pane?: PaneId, focus = true) {
    const id = typeof target === 'string' ? target : target.id;
    const doc = this.docs.get(id);
    if (!doc) return;
    const to = pane ?? this.tabPane(doc) ?? this.activePane();
    this.update((s) => {
      const panes = { ...s.panes };
      if (!panes[to].tabs.includes(id)) {
        const from: PaneId = to === 'main' ? 'sub' : 'main';
        const tabs = panes[from].tabs.filter((t) => t !== id);
        panes[from] = { tabs, active: panes[from].active === id ? (tabs.at(-1) ?? null) : panes[from].active };
        panes[to] = { tabs: [...panes[to].tabs, id], active: id };
      } else panes[to] = { ...panes[to], active: id };
      return { ...s, panes, activePane: to };
    });
    if (focus) this.views?.focus(to);
  }
  setActivePane(pane: PaneId) {
    this.update((s) => ({ ...s, activePane: pane }));
  }
  moveTab(id: string, pane: PaneId, index: number) {
    this.log.push(`moveTab ${id} ${pane} ${index}`);
    this.update((s) => {
      const panes = { ...s.panes };
      const other: PaneId = pane === 'main' ? 'sub' : 'main';
      if (s.clones[id] === undefined && panes[other].tabs.includes(id)) {
        const tabs = panes[other].tabs.filter((t) => t !== id);
        panes[other] = { tabs, active: panes[other].active === id ? (tabs.at(-1) ?? null) : panes[other].active };
      }
      const tabs = panes[pane].tabs.filter((t) => t !== id);
      tabs.splice(Math.max(0, Math.min(index, tabs.length)), 0, id);
      panes[pane] = { tabs, active: id };
      return this.normalise({ ...s, panes, activePane: pane });
    });
  }
  private normalise(s: DocsState): DocsState {
    if (s.panes.main.tabs.length === 0 && s.panes.sub.tabs.length > 0) {
      return { ...s, panes: { main: s.panes.sub, sub: { tabs: [], active: null } }, activePane: 'main', clones: {} };
    }
    return s;
  }
  moveToOtherView(doc: FrameDocument) {
    const from = this.tabPane(doc) ?? 'main';
    const to: PaneId = from === 'main' ? 'sub' : 'main';
    this.moveTab(doc.id, to, this.state.get().panes[to].tabs.length);
  }
  cloneToOtherView(doc: FrameDocument) {
    const from = this.tabPane(doc) ?? 'main';
    const to: PaneId = from === 'main' ? 'sub' : 'main';
    this.update((s) => ({
      ...s,
      clones: { ...s.clones, [doc.id]: to },
      panes: { ...s.panes, [to]: { tabs: [...s.panes[to].tabs.filter((t) => t !== doc.id), doc.id], active: doc.id } },
      activePane: to,
    }));
  }
  setReadOnly(doc: FrameDocument, on: boolean) {
    (doc as FakeDocument).meta.readOnly = on;
    this.refresh();
    this.metaChanged.fire(doc);
  }
  async save(doc: FrameDocument) {
    this.log.push(`save ${doc.id}`);
    const d = doc as FakeDocument;
    d.saved = d.state.doc.toString();
    this.refresh();
    return true;
  }
  async saveAs(doc: FrameDocument) {
    this.log.push(`saveAs ${doc.id}`);
    return true;
  }
  async saveCopyAs(doc: FrameDocument) {
    this.log.push(`saveCopyAs ${doc.id}`);
    return true;
  }
  async saveAll() {
    this.log.push('saveAll');
    return true;
  }
  async renameOnDisk(doc: FrameDocument) {
    this.log.push(`renameOnDisk ${doc.id}`);
    return true;
  }
  async reload(doc: FrameDocument) {
    this.log.push(`reload ${doc.id}`);
  }
  async close(doc: FrameDocument, _force = false, pane?: PaneId) {
    this.log.push(`close ${doc.id}`);
    const on = pane ?? this.tabPane(doc) ?? 'main';
    const cloned = this.state.get().clones[doc.id] !== undefined;
    this.update((s) => {
      const panes = { ...s.panes };
      const tabs = panes[on].tabs;
      const at = tabs.indexOf(doc.id);
      const rest = tabs.filter((t) => t !== doc.id);
      panes[on] = {
        tabs: rest,
        active: panes[on].active === doc.id ? (rest[Math.min(at, rest.length - 1)] ?? null) : panes[on].active,
      };
      const clones = { ...s.clones };
      delete clones[doc.id];
      return this.normalise({ ...s, panes, clones });
    });
    if (!cloned) {
      this.docs.delete(doc.id);
      this.refresh();
      this.closed.fire(doc);
    }
    return true;
  }
  async closeMany(list: readonly FrameDocument[], _discard = false, pane?: PaneId) {
    for (const doc of list) await this.close(doc, false, pane);
    return true;
  }
  updateTitle() {
    this.log.push('title');
  }
  reportError(error: unknown, path?: string) {
    this.log.push(`error ${path ?? ''} ${error instanceof Error ? error.message : String(error)}`);
  }
}

export class FakeViews implements FrameViews {
  private readonly hosts = new Map<
    PaneId,
    { element: HTMLElement; view: EditorView | null; doc: FakeDocument | null }
  >();
  private readonly updated = new Emitter<ViewUpdate>();
  readonly onDidUpdate = this.updated.event;

  constructor(
    private readonly docs: FakeDocs,
    /** Extensions every document's state gets (the key bindings' editor keymap). */
    extensions: () => Extension = () => [],
  ) {
    docs.views = this;
    docs.extensions = extensions;
  }

  attach(pane: PaneId, element: HTMLElement) {
    this.hosts.set(pane, { element, view: null, doc: null });
    this.sync();
    return () => {
      const host = this.hosts.get(pane);
      if (host?.doc) {
        host.doc.stateValue = host.view!.state;
        host.doc.viewRef = null;
      }
      host?.view?.destroy();
      this.hosts.delete(pane);
    };
  }

  /** Shows each pane's active document in the pane's one view. */
  sync(): void {
    for (const [pane, host] of this.hosts) {
      const doc = (this.docs.activeIn(pane) as FakeDocument | null) ?? null;
      if (host.doc === doc) continue;
      if (host.doc && host.view) {
        host.doc.stateValue = host.view.state;
        host.doc.viewRef = null;
      }
      host.doc = doc;
      if (!doc) {
        host.view?.destroy();
        host.view = null;
        continue;
      }
      if (!host.view) {
        const current = () => host.doc!;
        host.view = new EditorView({
          state: doc.stateValue,
          parent: host.element,
          dispatch: (tr, v) => {
            v.update([tr]);
            current().stateValue = v.state;
            if (tr.docChanged) this.docs.refresh();
            this.updated.fire({ pane, transactions: [tr] });
          },
        });
      } else {
        host.view.setState(doc.stateValue);
      }
      doc.viewRef = host.view;
    }
  }

  view(pane: PaneId) {
    return this.hosts.get(pane)?.view ?? null;
  }
  contentFor() {
    return null;
  }
  focus(pane: PaneId) {
    this.hosts.get(pane)?.view?.focus();
  }
  hasFocus(pane: PaneId) {
    return this.hosts.get(pane)?.view?.hasFocus ?? false;
  }
}
