// Backups of unsaved text: "backup/{id}.txt" in the configuration directory, one per document
// that is dirty or untitled with text. Every operation runs on one queue, in order.
import type { Text } from '@codemirror/state';
import { Emitter } from '../../base/events';
import type { ConfigBackend } from '../../backend/domains/config';
import type { Document } from '../../services/documents/document';
import { isValidId } from './format';

export const BACKUP_DIR = 'backup';
/** Documents longer than this are backed up by the timer at most once a minute. */
export const LARGE_BACKUP_CHARS = 8_388_608;
export const LARGE_BACKUP_PERIOD_MS = 60_000;

export const backupName = (id: string) => `${BACKUP_DIR}/${id}.txt`;
const BACKUP_FILE = /^([A-Za-z0-9_-]{1,64})\.txt$/;

/** The document id of a file name in "backup", or null when the name breaks the rule. */
export function backupIdOf(fileName: string): string | null {
  return BACKUP_FILE.exec(fileName)?.[1] ?? null;
}

export interface BackupRecord {
  text: Text | null;
  at: number | null;
  exists: boolean;
}

export interface BackupHost {
  config: Pick<ConfigBackend, 'configWrite' | 'configDelete' | 'configList'>;
  documents(): readonly Document[];
  isActive(): boolean;
  /** The once-per-run warning of a failed write. */
  warnFailure(detail: string): void;
  now?(): number;
}

export function wantsBackup(doc: Document): boolean {
  // A text still being read is not whole: a backup of it would restore a cut file.
  if (doc.paged || doc.loading) return false;
  return doc.isDirty() || (doc.isUntitled && doc.primary.state.doc.length > 0);
}

export class BackupManager {
  private readonly records = new Map<string, BackupRecord>();
  private queue: Promise<unknown> = Promise.resolve();
  private warned = false;
  private readonly changed = new Emitter<void>();
  /** A backup file was created or deleted. */
  readonly onDidChangeFiles = this.changed.event;

  constructor(private readonly host: BackupHost) {}

  private now(): number {
    return this.host.now?.() ?? Date.now();
  }

  /** Runs `task` after every earlier backup operation. */
  run<T>(task: () => Promise<T>): Promise<T> {
    const next = this.queue.then(task, task);
    this.queue = next.catch(() => undefined);
    return next;
  }

  hasBackup(id: string): boolean {
    return this.records.get(id)?.exists === true;
  }

  /** A document restored from a backup takes that file over as its existing backup. */
  adopt(doc: Document): void {
    this.records.set(doc.id, { text: doc.primary.state.doc, at: this.now(), exists: true });
  }

  /** Writes, keeps or deletes each open document's backup; answers the documents that failed. */
  flush(atQuit: boolean): Promise<Document[]> {
    return this.run(async () => {
      if (!this.host.isActive()) return this.host.documents().filter(wantsBackup);
      if (atQuit) await this.markVanished();
      const failed: Document[] = [];
      let filesChanged = false;
      for (const doc of this.host.documents()) {
        const record = this.records.get(doc.id);
        const text = doc.primary.state.doc;
        if (wantsBackup(doc)) {
          if (record?.exists && record.text === text) continue;
          const recent = record?.at != null && this.now() - record.at < LARGE_BACKUP_PERIOD_MS;
          if (!atQuit && text.length > LARGE_BACKUP_CHARS && recent) continue;
          const outcome = await this.write(doc, text);
          if (outcome === 'failed') failed.push(doc);
          else if (outcome === 'created') filesChanged = true;
        } else if (record?.exists) {
          await this.remove(doc.id);
          filesChanged = true;
        }
      }
      if (filesChanged) this.changed.fire();
      return failed;
    });
  }

  /** A closed document's backup goes with it. */
  forget(doc: Document): Promise<void> {
    return this.run(async () => {
      const record = this.records.get(doc.id);
      this.records.delete(doc.id);
      if (record?.exists) {
        await this.deleteFile(doc.id);
        this.changed.fire();
      }
    });
  }

  /** After a save, a metadata change or an edit: a backup the document no longer wants goes. */
  recheck(doc: Document): void {
    if (!this.records.get(doc.id)?.exists || wantsBackup(doc)) return;
    void this.run(async () => {
      if (!this.records.get(doc.id)?.exists || wantsBackup(doc)) return;
      await this.remove(doc.id);
      this.changed.fire();
    });
  }

  /** Backups were turned off while running: every backup goes. */
  deleteAll(): Promise<void> {
    return this.run(async () => {
      let any = false;
      for (const [id, record] of this.records) {
        if (!record.exists) continue;
        await this.remove(id);
        any = true;
      }
      if (any) this.changed.fire();
    });
  }

  private async markVanished(): Promise<void> {
    let names: string[];
    try {
      names = await this.host.config.configList(BACKUP_DIR);
    } catch (error) {
      console.error('[vantorel] could not list backups', error);
      return;
    }
    const present = new Set(names);
    for (const [id, record] of this.records) if (record.exists && !present.has(`${id}.txt`)) record.exists = false;
  }

  private async write(doc: Document, text: Text): Promise<'created' | 'updated' | 'failed'> {
    if (!isValidId(doc.id)) return 'failed';
    try {
      await this.host.config.configWrite(backupName(doc.id), text.toString());
    } catch (error) {
      console.error('[vantorel] backup failed', error);
      if (!this.warned) {
        this.warned = true;
        this.host.warnFailure(
          error instanceof Error ? error.message : String((error as { message?: unknown })?.message ?? error),
        );
      }
      return 'failed';
    }
    const existed = this.records.get(doc.id)?.exists === true;
    this.records.set(doc.id, { text, at: this.now(), exists: true });
    return existed ? 'updated' : 'created';
  }

  private async remove(id: string): Promise<void> {
    await this.deleteFile(id);
    const record = this.records.get(id);
    if (record) record.exists = false;
  }

  private async deleteFile(id: string): Promise<void> {
    try {
      await this.host.config.configDelete(backupName(id));
    } catch (error) {
      console.error('[vantorel] could not delete backup', error);
    }
  }
}
