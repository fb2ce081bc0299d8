// The views service: one editor view per pane, showing the editor slot of the pane's active
// document, or a component for documents that are not text (registered pane contents).
import { EditorSelection, EditorState, type StateEffect, type Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { EditorSlot, PaneId } from '../documents/document';

/** A document as the views see it. */
export interface ViewDocument {
  readonly id: string;
  primary: EditorSlot;
  clone: EditorSlot | null;
}

export interface PaneContent {
  id: string;
  matches(doc: ViewDocument): boolean;
  /** Whether the editor's status-bar cells (language, length, position, ...) describe what it shows. */
  editorStatus?: boolean;
  render(pane: PaneId, doc: ViewDocument): unknown;
}

export interface ViewsHandler {
  handleTransactions(doc: ViewDocument, slot: EditorSlot, transactions: readonly Transaction[]): void;
  didFocus(pane: PaneId): void;
}

interface PaneView {
  view: EditorView;
  doc: ViewDocument | null;
  slot: EditorSlot | null;
  resize: ResizeObserver | null;
}

const emptyState = () =>
  EditorState.create({ extensions: [EditorState.readOnly.of(true), EditorView.editable.of(false)] });

export class ViewsService {
  private readonly panes = new Map<PaneId, PaneView>();
  private readonly contents: PaneContent[] = [];
  private readonly focusTargets = new Map<PaneId, { focus(): void }>();
  private readonly pendingFocus = new Set<PaneId>();
  private handler: ViewsHandler | null = null;

  private readonly focusEmitter = new Emitter<PaneId>();
  private readonly updateEmitter = new Emitter<{
    pane: PaneId;
    doc: ViewDocument | null;
    transactions: readonly Transaction[];
  }>();
  private readonly attachEmitter = new Emitter<{ pane: PaneId; view: EditorView }>();
  readonly onDidFocus = this.focusEmitter.event;
  readonly onDidUpdate = this.updateEmitter.event;
  readonly onDidAttach = this.attachEmitter.event;

  bindDocuments(handler: ViewsHandler): void {
    this.handler = handler;
  }

  attach(pane: PaneId, element: HTMLElement, doc?: ViewDocument | null, editor?: EditorSlot | null): () => void {
    this.detach(pane);
    const entry: PaneView = { view: null!, doc: null, slot: null, resize: null };
    // A view built straight with the document's state and scroll target: building it empty,
    // then swapping the state in and scrolling, would update its content and plugins twice more.
    const shown = doc ? (editor ?? doc.primary) : null;
    if (shown) this.takeFromOtherPanes(pane, shown);
    const scroll = shown ? this.takeScroll(shown) : null;
    const sized = element.clientHeight > 0;
    const view = new EditorView({
      state: shown?.state ?? emptyState(),
      parent: element,
      scrollTo: sized ? (scroll ?? undefined) : undefined,
      dispatchTransactions: (trs, v) => {
        v.update(trs);
        const shown = this.panes.get(pane);
        if (!shown || shown.view !== v) return;
        if (shown.doc && shown.slot) {
          shown.slot.state = v.state;
          this.handler?.handleTransactions(shown.doc, shown.slot, trs);
        }
        this.updateEmitter.fire({ pane, doc: shown.doc, transactions: trs });
      },
    });
    view.dom.dataset.pane = pane;
    view.dom.addEventListener('focusin', () => {
      this.handler?.didFocus(pane);
      this.focusEmitter.fire(pane);
    });
    entry.view = view;
    this.panes.set(pane, entry);
    if (typeof ResizeObserver !== 'undefined') {
      entry.resize = new ResizeObserver(() => this.applyPendingScroll(entry));
      entry.resize.observe(view.scrollDOM);
    }
    this.attachEmitter.fire({ pane, view });
    if (doc && shown) {
      this.bind(entry, doc, shown);
      if (!sized) shown.pendingScroll = scroll;
    }
    if (this.pendingFocus.delete(pane)) this.focus(pane);
    return () => {
      if (this.panes.get(pane) === entry) this.detach(pane);
    };
  }

  view(pane: PaneId): EditorView | null {
    return this.panes.get(pane)?.view ?? null;
  }

  shownIn(pane: PaneId): ViewDocument | null {
    return this.panes.get(pane)?.doc ?? null;
  }

  editorIn(pane: PaneId): EditorSlot | null {
    return this.panes.get(pane)?.slot ?? null;
  }

  paneOf(doc: ViewDocument): PaneId | null {
    return this.panesOf(doc)[0] ?? null;
  }

  panesOf(doc: ViewDocument): PaneId[] {
    return [...this.panes].filter(([, p]) => p.doc === doc).map(([pane]) => pane);
  }

  show(pane: PaneId, doc: ViewDocument | null, editor: EditorSlot | null): void {
    const entry = this.panes.get(pane);
    if (!entry) return;
    if (doc && editor && entry.slot === editor && entry.doc === doc) return;
    if (!doc && !entry.doc) return;
    this.release(entry);
    if (!doc || !editor) {
      entry.view.setState(emptyState());
      return;
    }
    this.takeFromOtherPanes(pane, editor);
    this.bind(entry, doc, editor);
    entry.view.setState(editor.state);
    const scroll = this.takeScroll(editor);
    if (entry.view.scrollDOM.clientHeight > 0) entry.view.dispatch({ effects: scroll });
    else editor.pendingScroll = scroll;
  }

  detach(pane: PaneId): void {
    const entry = this.panes.get(pane);
    if (!entry) return;
    this.release(entry);
    entry.resize?.disconnect();
    this.panes.delete(pane);
    entry.view.destroy();
  }

  forget(doc: ViewDocument): void {
    for (const entry of this.panes.values()) {
      if (entry.doc !== doc) continue;
      this.release(entry);
      entry.view.setState(emptyState());
    }
  }

  forgetEditor(slot: EditorSlot): void {
    for (const entry of this.panes.values()) {
      if (entry.slot !== slot) continue;
      this.release(entry);
      entry.view.setState(emptyState());
    }
  }

  focus(pane: PaneId): void {
    // The latest request wins: a pane still waiting for its view or content gives up the focus.
    this.pendingFocus.clear();
    const entry = this.panes.get(pane);
    const doc = entry?.doc;
    if (doc && this.contentFor(doc)) {
      const target = this.focusTargets.get(pane);
      if (target) target.focus();
      else this.pendingFocus.add(pane);
      return;
    }
    // A pane whose view is not built yet takes the focus once it is.
    if (!entry) this.pendingFocus.add(pane);
    else entry.view.focus();
  }

  hasFocus(pane: PaneId): boolean {
    return this.panes.get(pane)?.view.hasFocus ?? false;
  }

  registerPaneContent(content: PaneContent): Disposable {
    this.contents.push(content);
    return toDisposable(() => {
      const at = this.contents.indexOf(content);
      if (at >= 0) this.contents.splice(at, 1);
    });
  }

  contentFor(doc: ViewDocument): PaneContent | null {
    return this.contents.find((c) => c.matches(doc)) ?? null;
  }

  /** A pane content component that took the focus reports it here, as an editor view does. */
  notifyFocus(pane: PaneId): void {
    this.handler?.didFocus(pane);
    this.focusEmitter.fire(pane);
  }

  setFocusTarget(pane: PaneId, target: { focus(): void } | null): void {
    if (!target) {
      this.focusTargets.delete(pane);
      return;
    }
    this.focusTargets.set(pane, target);
    if (this.pendingFocus.delete(pane)) target.focus();
  }

  private bind(entry: PaneView, doc: ViewDocument, editor: EditorSlot): void {
    entry.doc = doc;
    entry.slot = editor;
    editor.view = entry.view;
  }

  /** Where a slot coming into view scrolls to: where it was left, or its cursor at the centre. */
  private takeScroll(editor: EditorSlot): StateEffect<unknown> {
    const scroll =
      editor.scroll ??
      EditorView.scrollIntoView(EditorSelection.cursor(editor.state.selection.main.head), { y: 'center' });
    editor.scroll = null;
    return scroll;
  }

  /** One slot is in one view at a time: a pane about to show `editor` takes it from the others first. */
  private takeFromOtherPanes(pane: PaneId, editor: EditorSlot): void {
    for (const [other, otherEntry] of this.panes) {
      if (other !== pane && otherEntry.slot === editor) {
        this.release(otherEntry);
        otherEntry.view.setState(emptyState());
      }
    }
  }

  /** Saves the shown slot's state and scroll position and leaves the view empty-handed. */
  private release(entry: PaneView): void {
    const slot = entry.slot;
    if (slot) {
      slot.state = entry.view.state;
      slot.scroll = entry.view.scrollSnapshot();
      slot.pendingScroll = null;
      if (slot.view === entry.view) slot.view = null;
    }
    entry.doc = null;
    entry.slot = null;
  }

  private applyPendingScroll(entry: PaneView): void {
    const slot = entry.slot;
    if (!slot?.pendingScroll || entry.view.scrollDOM.clientHeight === 0) return;
    const effect = slot.pendingScroll;
    slot.pendingScroll = null;
    entry.view.dispatch({ effects: effect });
  }
}
