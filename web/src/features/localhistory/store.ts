// The snapshots of every document, in the configuration folder: "history/{key}/index.json"
// (newest first) and one "{id}.txt" per snapshot.
import { Emitter } from '../../base/events';
import { contentHash, utf8Length } from './keys';

export const MAX_ENTRIES = 25;
export const MAX_BYTES = 1_048_576;

export type SnapshotReason = 'save' | 'manual';

export interface SnapshotEntry {
  id: string;
  timestamp: number;
  hash: string;
  bytes: number;
  lines: number;
  reason: SnapshotReason;
}

export type CaptureResult =
  { created: true; entry: SnapshotEntry } | { created: false; skippedReason: 'tooLarge' | 'duplicate' };

export interface HistoryStorage {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
  configDelete(name: string): Promise<void>;
}

// Ids come back from "index.json", which anyone can edit; only ids of our own shape name files
// that may be deleted.
const SNAPSHOT_ID = /^\d+-[0-9a-f]{8}$/;

const folderOf = (key: string) => `history/${key}`;
const indexName = (key: string) => `${folderOf(key)}/index.json`;
const snapshotName = (key: string, id: string) => `${folderOf(key)}/${id}.txt`;

function isEntry(value: unknown): value is SnapshotEntry {
  if (value === null || typeof value !== 'object') return false;
  const e = value as Record<string, unknown>;
  return (
    typeof e.id === 'string' &&
    typeof e.timestamp === 'number' &&
    typeof e.hash === 'string' &&
    typeof e.bytes === 'number' &&
    typeof e.lines === 'number' &&
    (e.reason === 'save' || e.reason === 'manual')
  );
}

export function parseIndex(text: string | null): SnapshotEntry[] {
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed)
      ? parsed
          .filter(isEntry)
          .map(({ id, timestamp, hash, bytes, lines, reason }) => ({ id, timestamp, hash, bytes, lines, reason }))
      : [];
  } catch {
    return [];
  }
}

export function lineCount(text: string): number {
  if (text === '') return 0;
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines++;
  return lines;
}

export class LocalHistoryStore {
  private readonly changed = new Emitter<string>();
  /** Fires with the key whose history changed. */
  readonly onDidChange = this.changed.event;
  // One chain per key, so that a save and a manual snapshot never interleave their index writes.
  private readonly chains = new Map<string, Promise<unknown>>();

  constructor(
    private readonly storage: HistoryStorage,
    private readonly now: () => number = Date.now,
  ) {}

  private serial<T>(key: string, work: () => Promise<T>): Promise<T> {
    const previous = this.chains.get(key) ?? Promise.resolve();
    const next = previous.then(work, work);
    const settled = next.catch(() => undefined);
    this.chains.set(key, settled);
    void settled.then(() => {
      if (this.chains.get(key) === settled) this.chains.delete(key);
    });
    return next;
  }

  async list(key: string): Promise<SnapshotEntry[]> {
    try {
      return parseIndex(await this.storage.configRead(indexName(key)));
    } catch {
      return [];
    }
  }

  async readSnapshot(key: string, id: string): Promise<string | null> {
    try {
      return await this.storage.configRead(snapshotName(key, id));
    } catch {
      return null;
    }
  }

  capture(key: string, text: string, reason: SnapshotReason): Promise<CaptureResult> {
    return this.serial(key, async () => {
      const bytes = utf8Length(text);
      if (bytes > MAX_BYTES) return { created: false, skippedReason: 'tooLarge' } as const;
      const hash = await contentHash(text);
      const entries = await this.list(key);
      if (entries[0]?.hash === hash) return { created: false, skippedReason: 'duplicate' } as const;
      const timestamp = this.now();
      const entry: SnapshotEntry = {
        id: `${timestamp}-${hash.slice(0, 8)}`,
        timestamp,
        hash,
        bytes,
        lines: lineCount(text),
        reason,
      };
      await this.storage.configWrite(snapshotName(key, entry.id), text);
      const all = [entry, ...entries.filter((e) => e.id !== entry.id)];
      await this.deleteFiles(key, all.slice(MAX_ENTRIES));
      await this.writeIndex(key, all.slice(0, MAX_ENTRIES));
      this.changed.fire(key);
      return { created: true, entry } as const;
    });
  }

  deleteEntry(key: string, id: string): Promise<void> {
    return this.serial(key, async () => {
      const entries = await this.list(key);
      const gone = entries.filter((e) => e.id === id);
      await this.deleteFiles(key, gone);
      await this.writeIndex(
        key,
        entries.filter((e) => e.id !== id),
      );
      this.changed.fire(key);
    });
  }

  clear(key: string): Promise<void> {
    return this.serial(key, async () => {
      await this.deleteFiles(key, await this.list(key));
      await this.storage.configDelete(indexName(key)).catch(() => undefined);
      this.changed.fire(key);
    });
  }

  private async deleteFiles(key: string, entries: readonly SnapshotEntry[]): Promise<void> {
    for (const entry of entries) {
      if (!SNAPSHOT_ID.test(entry.id)) continue;
      await this.storage.configDelete(snapshotName(key, entry.id)).catch(() => undefined);
    }
  }

  private writeIndex(key: string, entries: readonly SnapshotEntry[]): Promise<void> {
    return this.storage.configWrite(indexName(key), JSON.stringify(entries));
  }
}
