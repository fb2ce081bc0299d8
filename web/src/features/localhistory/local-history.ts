// The actions of local history on documents: capture on save, manual snapshots, compare,
// restore and removal.
import { isolateHistory } from '@codemirror/commands';
import { Transaction, type Text } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { CompareView } from './compare';
import { formatTime } from './format';
import { historyKey } from './keys';
import { MAX_BYTES, type LocalHistoryStore, type SnapshotEntry } from './store';

export const SETTING_CAPTURE_ON_SAVE = 'localHistory.captureOnSave';
const t = (app: App, key: string, values?: Record<string, unknown>) => app.t(`localhistory:${key}`, values);

export const isPaged = (doc: Document) => doc.largeFile?.mode === 'paged';

/** The time as the timeline shows it: the UI language, or the system's when the UI follows it. */
export function timelineTime(app: App, timestamp: number): string {
  const auto = (app.settings.get<string>('app.locale') ?? 'auto') === 'auto';
  return formatTime(timestamp, auto ? undefined : app.i18n.locale);
}

export class LocalHistory {
  private readonly pending = new Set<Promise<unknown>>();

  constructor(
    private readonly app: App,
    readonly store: LocalHistoryStore,
    readonly compareView: CompareView,
  ) {}

  keyOf(doc: Document): Promise<string> {
    return historyKey(doc);
  }

  /**
   * Runs after a save, away from it; failures only go to the console. `saved` is the text the
   * save wrote: heard after later edits and saves, the snapshot is still of that save.
   */
  captureSaved(doc: Document, saved: Text = doc.savedDoc): void {
    if (this.app.settings.get(SETTING_CAPTURE_ON_SAVE) === false || isPaged(doc)) return;
    // A text of more characters than the limit has more bytes too: skip it without copying it.
    if (saved.length > MAX_BYTES) return;
    const text = saved.toString();
    const target = { id: doc.id, path: doc.path };
    const work = new Promise<void>((resolve) => setTimeout(resolve, 0))
      .then(() => historyKey(target))
      .then((key) => this.store.capture(key, text, 'save'))
      .catch((error: unknown) => console.error('[vantorel] local snapshot failed', error))
      .finally(() => this.pending.delete(work));
    this.pending.add(work);
  }

  /** Resolves once the captures started by saves so far have ended. */
  async whenIdle(): Promise<void> {
    while (this.pending.size > 0) await Promise.all([...this.pending]);
  }

  async takeSnapshot(doc: Document | null = this.app.docs.active()): Promise<void> {
    const notes = this.app.notifications;
    if (!doc || isPaged(doc)) {
      notes.warn(t(this.app, 'messages.unavailable'));
      return;
    }
    const result = await this.store.capture(await this.keyOf(doc), doc.text, 'manual');
    if (result.created) notes.info(t(this.app, 'messages.saved'));
    else if (result.skippedReason === 'duplicate') notes.info(t(this.app, 'messages.duplicate'));
    else notes.warn(t(this.app, 'messages.tooLarge'));
  }

  async compare(doc: Document, entry: SnapshotEntry): Promise<void> {
    const text = await this.store.readSnapshot(await this.keyOf(doc), entry.id);
    if (text === null) {
      this.app.notifications.warn(t(this.app, 'messages.unreadable'));
      return;
    }
    await this.compareView.compareToText(
      t(this.app, 'panel.compareTitle', { time: timelineTime(this.app, entry.timestamp) }),
      text,
    );
  }

  async restore(doc: Document, entry: SnapshotEntry): Promise<boolean> {
    if (doc.isReadOnly() || isPaged(doc)) {
      this.app.notifications.warn(t(this.app, 'messages.cannotRestore'));
      return false;
    }
    const text = await this.store.readSnapshot(await this.keyOf(doc), entry.id);
    if (text === null) {
      this.app.notifications.warn(t(this.app, 'messages.unreadable'));
      return false;
    }
    doc.dispatch({
      changes: { from: 0, to: doc.state.doc.length, insert: text },
      annotations: [Transaction.userEvent.of('input.localHistory'), isolateHistory.of('full')],
    });
    this.app.notifications.info(t(this.app, 'messages.restored'));
    return true;
  }

  async remove(doc: Document, entry: SnapshotEntry): Promise<void> {
    await this.store.deleteEntry(await this.keyOf(doc), entry.id);
  }

  async clear(doc: Document): Promise<void> {
    await this.store.clear(await this.keyOf(doc));
    this.app.notifications.info(t(this.app, 'messages.cleared'));
  }
}
