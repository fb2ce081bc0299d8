// Notices when another program modifies or deletes the file of an open document, and reloads
// the document silently or asks, one question at a time.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { FileStat } from '../../backend/types';
import { FileChangePrompt } from './FileChangePrompt';
import { isLocalPath, sameStatus, sleep, statOrNothing } from './files';
import { PromptQueue, type PresentResult, type PromptKind, type PromptOutcome, type Question } from './prompt-queue';
import { DOCUMENTS } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export const AUTO_DETECT = 'files.autoDetect';
export const UPDATE_SILENTLY = 'files.updateSilently';
export const SCROLL_TO_END = 'files.scrollToEndAfterUpdate';

/** A save waits out checks this long at most. */
const SAVE_WAIT_MS = 5000;
const SAVE_POLL_MS = 100;
/** A missing file is asked for again after this long, so a delete-and-create is no deletion. */
const DELETE_CONFIRM_MS = 300;

export type AutoDetect = 'all' | 'active' | 'off';
export type ReloadResult = 'done' | 'edited' | 'failed';

interface DocState {
  dismissed: FileStat | null;
  running: Promise<void> | null;
  again: boolean;
  forced: boolean;
  savingSince: number | null;
  realPath: string | null;
}

interface Change {
  kind: PromptKind | null;
  readOnly: boolean | null;
}

/** What the detector needs of the tail monitor. */
export interface MonitorHooks {
  moveToEnd(doc: Document): void;
}

export class ChangeDetector {
  readonly prompts: PromptQueue;
  private readonly states = new Map<string, DocState>();

  constructor(
    private readonly app: App,
    private readonly hooks: MonitorHooks,
  ) {
    this.prompts = new PromptQueue((question, withdrawn) => this.present(question, withdrawn));
  }

  autoDetect(): AutoDetect {
    const value = this.app.settings.get<unknown>(AUTO_DETECT);
    return value === 'active' || value === 'off' ? value : 'all';
  }

  state(doc: Document): DocState {
    let st = this.states.get(doc.id);
    if (!st) {
      st = { dismissed: null, running: null, again: false, forced: false, savingSince: null, realPath: null };
      this.states.set(doc.id, st);
    }
    return st;
  }

  realPathOf(doc: Document): string | null {
    return this.states.get(doc.id)?.realPath ?? null;
  }

  forget(doc: Document): void {
    this.states.delete(doc.id);
    this.prompts.cancel(doc.id);
  }

  saveStarted(doc: Document): void {
    this.state(doc).savingSince = Date.now();
  }

  saveEnded(doc: Document): void {
    const st = this.state(doc);
    st.savingSince = null;
    st.dismissed = null;
  }

  clearDismissed(doc: Document): void {
    this.state(doc).dismissed = null;
  }

  setDismissed(doc: Document, status: FileStat | null): void {
    this.state(doc).dismissed = status;
  }

  /** Checks a document now, or once more after the check that is running. */
  check(doc: Document, forced = false): Promise<void> {
    if (!isLocalPath(doc.path) || doc.monitoring || !this.app.docs.isOpen(doc)) return Promise.resolve();
    if (!forced) {
      const mode = this.autoDetect();
      if (mode === 'off' || (mode === 'active' && this.app.docs.active() !== doc)) return Promise.resolve();
    }
    const st = this.state(doc);
    if (st.running) {
      st.again = true;
      st.forced ||= forced;
      return st.running;
    }
    st.forced = forced;
    const run = async () => {
      do {
        st.again = false;
        const roundForced = st.forced;
        st.forced = false;
        try {
          await this.evaluate(doc, roundForced, st);
        } catch (error) {
          console.error('[vantorel] file status check failed', error);
        }
      } while (st.again && this.app.docs.isOpen(doc));
      st.running = null;
    };
    st.running = run();
    return st.running;
  }

  /** How the file's status differs from what the document holds. */
  compare(doc: Document, status: FileStat | null): Change {
    const missing = doc.diskState === 'missing';
    if (status === null) return { kind: missing ? null : 'deleted', readOnly: null };
    const dismissed = this.states.get(doc.id)?.dismissed ?? null;
    const modified = missing || (!sameStatus(status, doc.diskStat) && !sameStatus(status, dismissed));
    const readOnly = status.readonly === doc.meta.fileReadOnly ? null : status.readonly;
    return { kind: modified ? 'modified' : null, readOnly };
  }

  private async evaluate(doc: Document, forced: boolean, st: DocState): Promise<void> {
    const { docs } = this.app;
    if (st.savingSince !== null && Date.now() - st.savingSince < SAVE_WAIT_MS) {
      await sleep(SAVE_POLL_MS);
      st.again = true;
      st.forced ||= forced;
      return;
    }
    const path = doc.path!;
    const stillHere = () => docs.isOpen(doc) && doc.path === path && !doc.monitoring;
    let status = await statOrNothing((p) => this.app.service(DOCUMENTS).stat(p), path);
    if (status === undefined || !stillHere()) return;
    let change = this.compare(doc, status);
    if (change.kind === 'deleted') {
      await sleep(DELETE_CONFIRM_MS);
      status = await statOrNothing((p) => this.app.service(DOCUMENTS).stat(p), path);
      if (status === undefined || !stillHere()) return;
      change = this.compare(doc, status);
    }
    if (change.readOnly !== null) this.applyReadOnly(doc, change.readOnly);
    if (change.kind === 'deleted') {
      void this.prompts.ask({ docId: doc.id, kind: 'deleted', status: null, forced });
      return;
    }
    if (change.kind !== 'modified') return;
    if (!isDirtyForPrompt(doc) && (this.app.settings.get(UPDATE_SILENTLY) === true || doc.paged)) {
      this.prompts.cancel(doc.id);
      if ((await this.reload(doc)) === 'edited') st.again = true;
      return;
    }
    void this.prompts.ask({ docId: doc.id, kind: 'modified', status, forced });
  }

  private applyReadOnly(doc: Document, readonly: boolean): void {
    doc.meta = { ...doc.meta, fileReadOnly: readonly };
    if (doc.diskStat) doc.diskStat = { ...doc.diskStat, readonly };
    this.app.editor.reconfigure(doc);
    this.app.docs.fireMetaChanged(doc);
  }

  /** Reloads keeping the cursor, only when the document was not edited meanwhile. */
  async reload(doc: Document): Promise<ReloadResult> {
    const { docs } = this.app;
    if (doc.paged) return this.refreshPaged(doc);
    const before = doc.primary.state.doc;
    const unsaved = doc.hasUnsavedEdits();
    const encoding = doc.meta.detectedBy === 'override' ? doc.meta.encoding : undefined;
    if (await docs.reload(doc, encoding, undefined, { keepPosition: true, ifUnchanged: true }))
      return this.reloaded(doc);
    if (docs.isOpen(doc) && (!doc.primary.state.doc.eq(before) || doc.hasUnsavedEdits() !== unsaved)) return 'edited';
    return 'failed';
  }

  /**
   * A paged document is refreshed by its large-file view: the document manager's reload hands
   * it to the paged file's refresh.
   */
  private async refreshPaged(doc: Document): Promise<ReloadResult> {
    return (await this.app.docs.reload(doc)) ? this.reloaded(doc) : 'failed';
  }

  private reloaded(doc: Document): ReloadResult {
    this.clearDismissed(doc);
    if (this.app.settings.get(SCROLL_TO_END) === true) this.hooks.moveToEnd(doc);
    return 'done';
  }

  /**
   * Asked before a save overwrites the document's own file: a file changed since it was read,
   * whose change no question has answered, is asked about first. True lets the save write.
   */
  async beforeSave(doc: Document): Promise<boolean> {
    const path = doc.path;
    if (!isLocalPath(path) || doc.monitoring) return true;
    const status = await statOrNothing((p) => this.app.service(DOCUMENTS).stat(p), path);
    // Nothing to overwrite, or no answer: the save itself reports what goes wrong.
    if (!status || !this.app.docs.isOpen(doc) || doc.path !== path) return true;
    if (this.compare(doc, status).kind !== 'modified') return true;
    const outcome: PromptOutcome = await this.prompts.ask({ docId: doc.id, kind: 'modified', status, forced: true });
    if (outcome === 'kept') return this.app.docs.isOpen(doc) && doc.path === path;
    if (outcome !== 'dropped') return false;
    // Dropped when the file turned back into what the document holds; write only then.
    const again = await statOrNothing((p) => this.app.service(DOCUMENTS).stat(p), path);
    return again !== undefined && (again === null || this.compare(doc, again).kind !== 'modified');
  }

  // ---- showing a question ----

  private async present(question: Question, withdrawn: AbortSignal): Promise<PresentResult> {
    const { docs } = this.app;
    const documents = this.app.service(DOCUMENTS);
    const doc = docs.get(question.docId);
    if (!doc || !isLocalPath(doc.path)) return 'dropped';
    if (question.kind === 'modified' && doc.monitoring) return 'dropped';
    if (!question.forced) {
      const mode = this.autoDetect();
      if (mode === 'off' || (mode === 'active' && docs.active() !== doc)) return 'dropped';
    }
    const path = doc.path;
    const status = await statOrNothing((p) => documents.stat(p), path);
    if (status === undefined || !docs.isOpen(doc) || doc.path !== path || withdrawn.aborted) return 'dropped';
    const change = this.compare(doc, status);
    if (change.kind !== question.kind) {
      if (change.kind !== null) void this.check(doc, question.forced);
      return 'dropped';
    }
    if (question.kind === 'modified') question.status = status;
    docs.activate(doc, undefined, false);
    const answer = await this.ask(doc, question.kind, withdrawn);
    if (answer === 'withdrawn') return 'withdrawn';
    if (!this.app.dialogs.isOpen) {
      const pane = docs.tabPane(doc);
      if (pane) this.app.views.focus(pane);
    }
    if (question.kind === 'modified') {
      if (answer === 'yes') {
        const result = await this.reload(doc);
        return result === 'done' ? 'reloaded' : result === 'edited' ? 'again' : 'failed';
      }
      if (!docs.isOpen(doc)) return 'cancelled';
      this.setDismissed(doc, question.status);
      doc.diskState = 'diverged';
      docs.refreshInfo(doc);
      docs.updateTitle();
      return 'kept';
    }
    if (!docs.isOpen(doc)) return 'cancelled';
    if (answer === 'yes') {
      doc.diskState = 'missing';
      docs.refreshInfo(doc);
      docs.updateTitle();
      return 'kept';
    }
    docs.removeDoc(doc);
    return 'closed';
  }

  /** Shows the dialog; it is withdrawn without an answer when the document moves on. */
  private ask(doc: Document, kind: PromptKind, withdrawn: AbortSignal): Promise<'yes' | 'no' | 'withdrawn'> {
    const { dialogs, t } = this.app;
    const dirty = isDirtyForPrompt(doc);
    const shownStat = doc.diskStat;
    const path = doc.path!;
    const answer = dialogs.show<'yes' | 'no' | 'withdrawn'>(
      (close) =>
        createElement(FileChangePrompt, {
          kind,
          dirty,
          path,
          title: t(kind === 'modified' ? 'monitor:prompt.reloadTitle' : 'monitor:prompt.deletedTitle'),
          text: t(
            kind === 'deleted'
              ? 'monitor:prompt.deleted'
              : dirty
                ? 'monitor:prompt.modifiedDirty'
                : 'monitor:prompt.modified',
          ),
          yes: t('common:actions.yes'),
          no: t('common:actions.no'),
          close,
        }),
      kind === 'deleted' ? 'yes' : 'no',
    );
    const entry = dialogs.stack.get().at(-1);
    const withdraw = () => entry?.resolve('withdrawn');
    const mine = (d: Document) => d === doc;
    const events = featureEvents(this.app, 'monitor');
    const subscriptions = [
      events.on('documentClosed', (d) => mine(d) && withdraw()),
      events.on('documentSaved', ({ doc: d }) => mine(d) && withdraw()),
      events.on('documentRenamed', ({ doc: d }) => mine(d) && withdraw()),
      events.on('documentChanged', (d) => {
        const otherStat = d.diskStat !== shownStat && !sameStatus(d.diskStat, shownStat);
        if (mine(d) && (d.monitoring || d.path !== path || otherStat)) withdraw();
      }),
    ];
    withdrawn.addEventListener('abort', withdraw, { once: true });
    return answer.finally(() => {
      for (const s of subscriptions) s.dispose();
      withdrawn.removeEventListener('abort', withdraw);
    });
  }
}

/** Dirty for these questions: unsaved edits, or a change the user chose not to reload. */
export function isDirtyForPrompt(doc: Document): boolean {
  return doc.hasUnsavedEdits() || doc.diskState === 'diverged';
}
