// The findings per open document: checks scheduled after edits, run at once on activation,
// metadata changes and renames, and for an opened document once it shows or the page is idle;
// the editors' extension follows the setting.
import { EditorSelection, type StateEffectType } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { PANES, type Document } from '../../services/documents/document';
import { Observable } from '../../base/events';
import { loadOnce } from '../../base/load-once';
import { IdleQueue } from './idle-queue';
import { diagnosticsExtension, diagnosticsField, GUTTER_ID, setDiagnostics, SETTING_LIVE_DIAGNOSTICS } from './marks';
import { MAX_CHECKED_LENGTH, type Diagnostic } from './types';
import { declaredGutter, fillGutter, type GutterSlots } from '../../services/contributions/gutter-slots';
import declaration from './contributes.json';
import { featureEvents } from '../../services/contributions/registry';

export const CHECK_DELAY_MS = 220;

/** Findings by start, then end. */
export const byPosition = (a: Diagnostic, b: Diagnostic) => a.from - b.from || a.to - b.to;

export class DiagnosticsService {
  /** Raised whenever any document's findings change. */
  readonly version = new Observable(0);
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly checked = new Set<string>();
  private readonly gutters: GutterSlots;
  /** Opened documents not yet checked: the shown ones after the opening, the others when idle. */
  private readonly waiting = new IdleQueue<Document>((doc) => this.check(doc));
  private shownCheckQueued = false;
  /** The checkers, loaded by the first check that has a document to look at. */
  readonly checks = loadOnce(() => import('./check'));

  constructor(private readonly app: App) {
    const { docs, settings } = app;
    settings.registerDefaults({ [SETTING_LIVE_DIAGNOSTICS]: true });
    docs.registerMirroredEffect(setDiagnostics as StateEffectType<unknown>);
    // The extension whose gutter's place was held from the first frame.
    this.gutters = fillGutter(app, declaredGutter(declaration, GUTTER_ID), diagnosticsExtension);
    // A setting or language changed while the code was loading.
    for (const doc of docs.all()) this.sync(doc);
    featureEvents(app, 'diagnostics').on('documentOpened', (doc) => this.checkWhenShownOrIdle(doc));
    featureEvents(app, 'diagnostics').on('activeEditorChanged', (doc) => {
      if (doc) this.check(doc);
      this.bump();
    });
    featureEvents(app, 'diagnostics').on('documentChanged', (doc) => {
      this.sync(doc);
      this.check(doc);
    });
    featureEvents(app, 'diagnostics').on('documentRenamed', ({ doc }) => {
      this.check(doc);
      this.bump();
    });
    featureEvents(app, 'diagnostics').on('documentClosed', (doc) => {
      this.waiting.delete(doc);
      this.cancel(doc.id);
      this.checked.delete(doc.id);
      this.bump();
    });
    docs.onDidChangeContent(({ doc }) => {
      this.schedule(doc);
      // Marks moved with the edit; lists showing lines and columns follow.
      if (this.get(doc).length > 0) this.bump();
    });
    featureEvents(app, 'diagnostics').on('configurationChanged', ({ keys }) => {
      if (!keys.includes(SETTING_LIVE_DIAGNOSTICS)) return;
      for (const doc of docs.all()) {
        this.sync(doc);
        this.check(doc);
      }
    });
    // Documents opened before the feature registered.
    for (const doc of docs.all()) this.check(doc);
  }

  /** Whether the document gets findings: not paged or restricted, and the setting not off for its language. */
  enabled(doc: Document): boolean {
    return this.gutters.shown(GUTTER_ID, doc);
  }

  private sync(doc: Document): void {
    this.gutters.sync(GUTTER_ID, doc);
  }

  /** The document's findings, moved along with the edits made since its last check. */
  get(doc: Document): readonly Diagnostic[] {
    return doc.primary.state.field(diagnosticsField, false)?.items ?? [];
  }

  /** Checks the document now, unless it already has results. */
  ensureChecked(doc: Document): void {
    if (!this.checked.has(doc.id)) this.check(doc);
  }

  check(doc: Document): void {
    this.waiting.delete(doc);
    this.cancel(doc.id);
    if (!this.app.docs.isOpen(doc)) return;
    let found: Diagnostic[] = [];
    // The length first: the whole text of a large document is never built just to be skipped.
    if (this.enabled(doc) && doc.primary.state.doc.length <= MAX_CHECKED_LENGTH) {
      const checks = this.checks.loaded;
      if (!checks) {
        // Checked once the code arrives, unless an edit has scheduled a newer check by then.
        // The first document of a start-up waits for the first screen: the checks and the
        // texts they report with are not part of it.
        this.app.afterStartup(() =>
          this.checks().then(
            () => {
              if (!this.timers.has(doc.id)) this.check(doc);
            },
            (error: unknown) => console.error('[vantorel] the live checks could not be loaded', error),
          ),
        );
        return;
      }
      found = checks.computeDiagnostics(doc.text, doc.meta.languageId, this.nameOf(doc)).sort(byPosition);
    }
    this.checked.add(doc.id);
    const field = doc.primary.state.field(diagnosticsField, false);
    if (!field || (found.length === 0 && field.items.length === 0)) return;
    doc.dispatch({ effects: setDiagnostics.of(found) });
    this.bump();
  }

  /**
   * A document of a batch is the active one only for a moment; which opened documents show is
   * known once the opening is over, so they are checked then and the rest when the page is idle.
   */
  private checkWhenShownOrIdle(doc: Document): void {
    this.waiting.add(doc);
    if (this.shownCheckQueued) return;
    this.shownCheckQueued = true;
    queueMicrotask(() => {
      this.shownCheckQueued = false;
      for (const pane of PANES) {
        const shown = this.app.docs.activeIn(pane);
        if (shown && this.waiting.has(shown)) this.check(shown);
      }
      // The Problems panel lists the new documents (and checks them when it shows every tab).
      this.bump();
    });
  }

  schedule(doc: Document): void {
    this.cancel(doc.id);
    this.timers.set(
      doc.id,
      setTimeout(() => {
        this.timers.delete(doc.id);
        this.check(doc);
      }, CHECK_DELAY_MS),
    );
  }

  /** Puts the cursor at the start of a finding, centred, and focuses the editor. */
  reveal(doc: Document, item: Diagnostic): void {
    if (this.app.docs.active() !== doc) this.app.docs.activate(doc);
    const view = this.app.docs.activeView();
    if (!view) return;
    const pos = Math.min(item.from, view.state.doc.length);
    view.dispatch({ selection: EditorSelection.cursor(pos), effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    view.focus();
  }

  /** Moves to the next or previous finding of the active document; false when it has none. */
  async step(direction: 1 | -1): Promise<boolean> {
    await this.checks();
    const doc = this.app.docs.active();
    const view = this.app.docs.activeView();
    if (!doc || !view) return false;
    this.check(doc);
    const items = [...this.get(doc)].sort(byPosition);
    if (items.length === 0) {
      this.app.notifications.info(this.app.t('diagnostics:noProblems'));
      return false;
    }
    const head = view.state.selection.main.head;
    const target =
      direction === 1
        ? (items.find((item) => item.from > head) ?? items[0])
        : (items.findLast((item) => item.from < head) ?? items[items.length - 1]);
    this.reveal(doc, target);
    return true;
  }

  private nameOf(doc: Document): string {
    const name = doc.path ?? doc.untitledName ?? '';
    return name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  }

  private cancel(id: string): void {
    const timer = this.timers.get(id);
    if (timer === undefined) return;
    clearTimeout(timer);
    this.timers.delete(id);
  }

  private bump(): void {
    this.version.update((n) => n + 1);
  }
}
