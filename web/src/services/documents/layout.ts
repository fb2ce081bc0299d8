// The two panes with their tabs: which documents they show, which is active, clones, moves and
// closing of tabs, batches of such changes, and the views and window title that follow them.
import type { EditorView } from '@codemirror/view';
import { HoldableObservable } from '../../base/events';
import { CloneMirror } from './clone-mirror';
import { otherPane, PANES, type Document, type EditorSlot, type PaneId } from './document';
import { clamp, emptyPane, removeFromPane, sameInfo, type DocsState } from './model';

interface ActiveSnapshot {
  doc: Document | null;
  pane: PaneId;
}

export class PaneLayout extends CloneMirror {
  readonly state = new HoldableObservable<DocsState>({
    panes: { main: emptyPane(), sub: emptyPane() },
    activePane: 'main',
    docs: {},
    clones: {},
  });
  /** The open batch: depth of nested `batch` calls, the active document before it, focus asked. */
  private batchDepth = 0;
  private batchBefore: ActiveSnapshot | null = null;
  private batchFocus = false;
  private batchCopy: DocsState | null = null;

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

  activeView(): EditorView | null {
    return this.active()?.view ?? null;
  }

  add(doc: Document, pane: PaneId = this.activePane(), activate = true, index?: number): Document {
    // Taken before the tab becomes the pane's active one, so that activating it counts as a change.
    const before = this.snapshot();
    this.addOpen(doc);
    this.mutate((s) => {
      const target = s.panes[pane];
      const at = index === undefined ? target.tabs.length : clamp(index, 0, target.tabs.length);
      target.tabs.splice(at, 0, doc.id);
      if (activate || target.active === null) target.active = doc.id;
      s.docs[doc.id] = this.info(doc);
    });
    this.applyLanguage(doc);
    // A document still loading is announced once it is whole.
    if (!doc.loading) this.emitters.open.fire(doc);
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

  activate(docOrId: Document | string, pane?: PaneId | null, focus = true): void {
    const doc = typeof docOrId === 'string' ? this.docs.get(docOrId) : docOrId;
    if (!doc || !this.docs.has(doc.id)) return;
    this.activateFrom(this.snapshot(), doc, pane, focus);
  }

  private activateFrom(before: ActiveSnapshot, doc: Document, pane: PaneId | null | undefined, focus: boolean): void {
    const target = pane ?? this.tabPane(doc) ?? this.activePane();
    this.mutate((s) => {
      // A tab just added is the last one: hundreds added in a row need no search.
      const tabs = s.panes[target].tabs;
      if (tabs[tabs.length - 1] !== doc.id && !tabs.includes(doc.id)) {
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

  removeDoc(doc: Document): void {
    if (!this.docs.has(doc.id)) return;
    const before = this.snapshot();
    this.deps.views.forget(doc);
    doc.clone = null;
    doc.current = doc.primary;
    this.removeOpen(doc.id);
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
    if (!doc.loading) this.emitters.close.fire(doc);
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
    const name =
      doc.path === null || this.deps.settings.get('window.titleFileNameOnly') === true ? this.title(doc) : doc.path;
    this.deps.host.setTitle(`${doc.isDirty() ? '*' : ''}${name} - ${appName}`);
  }

  private appName(): string {
    const name = this.deps.t('workbench:appName');
    return name && name !== 'workbench:appName' ? name : 'Fennimar+';
  }

  protected paneFocused(pane: PaneId): void {
    const doc = this.activeIn(pane);
    if (!doc) return;
    doc.current = this.editorIn(doc, pane) ?? doc.current;
    if (this.activePane() !== pane) this.setActivePane(pane);
  }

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
      panes: {
        main: { tabs: [...s.panes.main.tabs], active: s.panes.main.active },
        sub: { tabs: [...s.panes.sub.tabs], active: s.panes.sub.active },
      },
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
