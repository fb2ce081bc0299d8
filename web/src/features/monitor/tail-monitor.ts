// Follows a growing file like `tail -f`: the document is read-only and gets whatever the file
// gains at its end; a file that shrinks or is replaced is reloaded whole.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Document, EditorSlot } from '../../services/documents/document';
import type { FileStat } from '../../backend/types';
import { isLocalPath, sameStatus, sleep, statOrNothing } from './files';
import { DOCUMENTS, WATCH } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

const POLL_MS = 1000;
const DELETE_CONFIRM_MS = 300;
/** Appended text is read in slices of this many bytes at most. */
export const SLICE_BYTES = 2 * 1024 * 1024;
/** The replacement test compares this many bytes of the file's beginning at most. */
const HEAD_BYTES = 4096;

interface MonitorState {
  offset: number;
  stat: FileStat | null;
  disk: FileStat | null;
  gen: number;
  pendingCR: boolean;
  busy: Promise<void> | null;
  again: boolean;
  replaced: boolean;
  timer: ReturnType<typeof setInterval>;
}

export interface TailHooks {
  /** The folder watches follow the set of monitored documents. */
  watchesChanged(): void;
  /** A monitored file disappeared for good. */
  deleted(doc: Document): void;
}

/**
 * Line endings of appended text as the document holds them: CR LF and lone CR become LF; a
 * line feed that completes a carriage return of the previous slice is dropped.
 */
export function normalizeAppended(text: string, pendingCR: boolean): { text: string; pendingCR: boolean } {
  if (text === '') return { text, pendingCR };
  const rest = pendingCR && text.startsWith('\n') ? text.slice(1) : text;
  if (rest === '') return { text: '', pendingCR: false };
  return { text: rest.replace(/\r\n?/g, '\n'), pendingCR: rest.endsWith('\r') };
}

const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export class TailMonitor {
  private readonly states = new Map<string, MonitorState>();
  private readonly following: { dispose(): void };

  constructor(
    private readonly app: App,
    private readonly hooks: TailHooks,
  ) {
    // Someone else reloaded the document: follow its new status.
    this.following = featureEvents(app, 'monitor').on('documentChanged', (doc) => {
      const ms = this.states.get(doc.id);
      if (!ms || doc.diskStat === ms.disk) return;
      ms.offset = doc.diskStat?.size ?? ms.offset;
      ms.stat = doc.diskStat;
      ms.disk = doc.diskStat;
      ms.pendingCR = false;
      ms.gen++;
    });
  }

  isMonitored(doc: Document): boolean {
    return this.states.has(doc.id);
  }

  monitored(): Document[] {
    return [...this.states.keys()].map((id) => this.app.docs.get(id)).filter((d): d is Document => d !== undefined);
  }

  private warnNeedsFile(detail?: string): void {
    this.app.notifications.warn(this.app.t('monitor:start.needsFile'), detail);
  }

  private reloadEncoding(doc: Document): string | undefined {
    return doc.meta.detectedBy === 'override' ? doc.meta.encoding : undefined;
  }

  async start(doc: Document): Promise<boolean> {
    const { docs, dialogs, t } = this.app;
    if (this.states.has(doc.id)) return true;
    if (doc.paged) return false;
    if (!isLocalPath(doc.path) || doc.diskState === 'missing') {
      this.warnNeedsFile();
      return false;
    }
    const path = doc.path;
    if (doc.isDirty()) {
      const answer = await dialogs.message({
        kind: 'question',
        title: t('monitor:start.title'),
        message: t('monitor:start.unsaved', { name: path }),
        buttons: [
          { id: 'save', label: t('common:actions.save'), primary: true },
          { id: 'discard', label: t('monitor:start.discard'), danger: true },
          { id: 'cancel', label: t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'save' && answer !== 'discard') return false;
      if (!docs.isOpen(doc)) return false;
      const ok =
        answer === 'save'
          ? await docs.save(doc)
          : await docs.reload(doc, this.reloadEncoding(doc), undefined, { keepPosition: true });
      if (!ok) return false;
    }
    const status = await statOrNothing((p) => this.app.service(DOCUMENTS).stat(p), path);
    if (!status) {
      this.warnNeedsFile(path);
      return false;
    }
    if (!docs.isOpen(doc) || doc.path !== path) return false;
    if (!sameStatus(status, doc.diskStat)) {
      if (!(await docs.reload(doc, this.reloadEncoding(doc), undefined, { keepPosition: true }))) return false;
    }
    if (this.states.has(doc.id)) return true;
    const base = doc.diskStat ?? status;
    const ms: MonitorState = {
      offset: base.size,
      stat: base,
      disk: doc.diskStat,
      gen: 0,
      pendingCR: false,
      busy: null,
      again: false,
      replaced: false,
      timer: setInterval(() => void this.poke(doc), POLL_MS),
    };
    this.states.set(doc.id, ms);
    doc.monitoring = true;
    this.app.editor.reconfigure(doc);
    docs.fireMetaChanged(doc);
    this.moveToEnd(doc);
    this.hooks.watchesChanged();
    void this.poke(doc);
    return true;
  }

  async stop(doc: Document): Promise<void> {
    const ms = this.states.get(doc.id);
    if (!ms) return;
    clearInterval(ms.timer);
    this.states.delete(doc.id);
    const { docs } = this.app;
    const path = doc.path;
    if (docs.isOpen(doc)) {
      doc.monitoring = false;
      this.app.editor.reconfigure(doc);
      docs.fireMetaChanged(doc);
    }
    this.hooks.watchesChanged();
    if (!isLocalPath(path)) return;
    const status = await statOrNothing((p) => this.app.service(DOCUMENTS).stat(p), path);
    // The document holds the file as it is: the change detector must see no change.
    if (
      status &&
      status.size === ms.offset &&
      docs.isOpen(doc) &&
      !doc.monitoring &&
      doc.path === path &&
      !doc.isDirty()
    ) {
      doc.diskStat = status;
    }
  }

  /** Runs an update, or one more after the running one. */
  poke(doc: Document, replaced = false): Promise<void> {
    const ms = this.states.get(doc.id);
    if (!ms) return Promise.resolve();
    if (replaced) ms.replaced = true;
    if (ms.busy) {
      ms.again = true;
      return ms.busy;
    }
    const run = async () => {
      do {
        ms.again = false;
        try {
          await this.update(doc, ms);
        } catch (error) {
          console.error('[vantorel] monitoring failed', error);
        }
      } while (ms.again && this.states.get(doc.id) === ms);
      ms.busy = null;
    };
    ms.busy = run();
    return ms.busy;
  }

  private async update(doc: Document, ms: MonitorState): Promise<void> {
    const { docs } = this.app;
    const documents = this.app.service(DOCUMENTS);
    const watch = this.app.service(WATCH);
    const path = doc.path;
    if (!isLocalPath(path)) return;
    const gen = ms.gen;
    const alive = () => docs.isOpen(doc) && doc.path === path && this.states.get(doc.id) === ms && ms.gen === gen;

    let status = await statOrNothing((p) => documents.stat(p), path);
    if (status === undefined || !alive()) return;
    if (status === null) {
      await sleep(DELETE_CONFIRM_MS);
      status = await statOrNothing((p) => documents.stat(p), path);
      if (status === undefined || !alive()) return;
      if (status === null) {
        await this.stop(doc);
        this.hooks.deleted(doc);
        return;
      }
      ms.replaced = true;
    }
    if (status.readonly !== doc.meta.fileReadOnly) {
      doc.meta = { ...doc.meta, fileReadOnly: status.readonly };
      docs.fireMetaChanged(doc);
    }

    let whole = status.size < ms.offset;
    if (!whole && ms.replaced) {
      ms.replaced = false;
      // Checked even when the status is the one last seen: the poll may have read the new
      // file's tail as if it had grown before the event saying it was replaced came in.
      const limit = Math.min(ms.offset, HEAD_BYTES);
      try {
        const head = await watch.readTail(path, 0, doc.meta.encoding, limit);
        if (!alive()) return;
        whole = head.truncated || !this.sameBeginning(doc, head.text);
      } catch {
        ms.replaced = true;
        return;
      }
    }
    if (whole) {
      await this.reloadWhole(doc, ms);
      return;
    }
    if (status.size > ms.offset && !sameStatus(status, ms.stat)) {
      for (;;) {
        const slice = await watch.readTail(path, ms.offset, doc.meta.encoding, SLICE_BYTES);
        if (!alive()) return;
        if (slice.truncated) {
          await this.reloadWhole(doc, ms);
          return;
        }
        // Only part of a character has arrived.
        if (slice.newOffset <= ms.offset) break;
        let text = slice.text;
        if (!doc.meta.eolPreserved) {
          const normalized = normalizeAppended(text, ms.pendingCR);
          text = normalized.text;
          ms.pendingCR = normalized.pendingCR;
        }
        docs.appendFromDisk(doc, text, { size: slice.size, mtimeMs: status.mtimeMs, readonly: status.readonly });
        ms.offset = slice.newOffset;
        ms.disk = doc.diskStat;
        this.moveToEnd(doc);
        if (slice.newOffset >= slice.size) break;
        await yieldToEventLoop();
        if (!alive()) return;
      }
    }
    ms.stat = status;
  }

  /** Whether the file's first bytes, as read, agree with the document over their common length. */
  private sameBeginning(doc: Document, head: string): boolean {
    const text = doc.meta.eolPreserved ? head : head.replace(/\r\n?/g, '\n');
    const common = Math.min(text.length, doc.primary.state.doc.length);
    return doc.primary.state.doc.sliceString(0, common) === text.slice(0, common);
  }

  private async reloadWhole(doc: Document, ms: MonitorState): Promise<void> {
    const ok = await this.app.docs.reload(doc, this.reloadEncoding(doc), undefined, {
      keepPosition: true,
      undoable: false,
    });
    if (this.states.get(doc.id) !== ms || !this.app.docs.isOpen(doc)) return;
    if (!ok) {
      await this.stop(doc);
      return;
    }
    const stat = doc.diskStat;
    ms.offset = stat?.size ?? 0;
    ms.stat = stat;
    ms.disk = stat;
    ms.pendingCR = false;
    this.moveToEnd(doc);
  }

  /** Every editor of the document puts its cursor at the end and shows the last line. */
  moveToEnd(doc: Document): void {
    const slots = [doc.primary, doc.clone].filter((s): s is EditorSlot => s !== null);
    for (const slot of slots) {
      const end = (slot.view ? slot.view.state : slot.state).doc.length;
      const scroll = EditorView.scrollIntoView(end, { y: 'end' });
      if (slot.view) {
        slot.view.dispatch({ selection: EditorSelection.cursor(end), effects: scroll });
      } else {
        this.app.docs.dispatchToSlot(doc, slot, [{ selection: EditorSelection.cursor(end) }]);
        slot.scroll = scroll;
      }
    }
  }

  dispose(): void {
    this.following.dispose();
    for (const ms of this.states.values()) clearInterval(ms.timer);
    this.states.clear();
  }
}
