// One non-recursive folder watch over every folder the open documents live in. Each owner (a
// document) names its folders; the watch grows and shrinks by the folders that came or went,
// a burst of opens in one tick costing at most two round trips. Unchanged folders keep watching,
// so no event falls between updates.
import type { FolderWatch, FsEvent } from '../../backend/types';
import { pathKey } from './files';

export type FolderWatchStarter = (options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void) => FolderWatch;

interface Wanted {
  folder: string;
  owners: number;
}

export class DirectoryWatches {
  /** Folder keys each owner asked for. */
  private owned = new Map<string, string[]>();
  private wanted = new Map<string, Wanted>();
  /** Folder keys sent to the watch (path as sent), refused ones dropped so a later change retries them. */
  private sent = new Map<string, string>();
  private watch: FolderWatch | null = null;
  private scheduled = false;
  private dirty = false;
  private disposed = false;

  constructor(
    private readonly start: FolderWatchStarter,
    private readonly os: string,
    private readonly onEvents: (events: FsEvent[]) => void,
  ) {}

  /** Replaces the folders one owner needs watched; none releases them. */
  set(owner: string, folders: Iterable<string>): void {
    if (this.disposed) return;
    const next = new Map<string, string>();
    for (const folder of folders) next.set(pathKey(folder, this.os), folder);
    const previous = this.owned.get(owner) ?? [];
    if (previous.length === next.size && previous.every((key) => next.has(key))) return;
    for (const key of previous) {
      if (next.has(key)) continue;
      const entry = this.wanted.get(key)!;
      if (--entry.owners === 0) {
        this.wanted.delete(key);
        this.dirty = true;
      }
    }
    for (const [key, folder] of next) {
      if (previous.includes(key)) continue;
      const entry = this.wanted.get(key);
      if (entry) entry.owners++;
      else {
        this.wanted.set(key, { folder, owners: 1 });
        this.dirty = true;
      }
    }
    if (next.size > 0) this.owned.set(owner, [...next.keys()]);
    else this.owned.delete(owner);
    this.schedule();
  }

  /** Releases every owner not in `keep`. */
  retain(keep: ReadonlySet<string>): void {
    for (const owner of [...this.owned.keys()]) if (!keep.has(owner)) this.set(owner, []);
  }

  /** Whether a folder (by comparison key) is watched. */
  watches(folderKey: string): boolean {
    return this.wanted.has(folderKey);
  }

  /** The first change goes out at once; the rest of the same tick goes out together after it. */
  private schedule(): void {
    if (!this.dirty || this.scheduled) return;
    this.scheduled = true;
    this.flush();
    queueMicrotask(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  private flush(): void {
    if (this.disposed || !this.dirty) return;
    this.dirty = false;
    if (this.wanted.size === 0) {
      this.watch?.dispose();
      this.watch = null;
      this.sent.clear();
      return;
    }
    const added: string[] = [];
    for (const [key, { folder }] of this.wanted) {
      if (this.sent.has(key)) continue;
      this.sent.set(key, folder);
      added.push(folder);
    }
    const removed: string[] = [];
    for (const [key, folder] of this.sent) {
      if (this.wanted.has(key)) continue;
      this.sent.delete(key);
      removed.push(folder);
    }
    const watch = (this.watch ??= this.start({ recursive: false }, (events) => this.onEvents(events)));
    if (added.length > 0) {
      void watch.add(added).then((refused) => {
        if (this.watch !== watch) return;
        for (const folder of refused) {
          const key = pathKey(folder, this.os);
          if (this.sent.get(key) === folder) this.sent.delete(key);
        }
      });
    }
    if (removed.length > 0) void watch.remove(removed);
  }

  dispose(): void {
    this.disposed = true;
    this.watch?.dispose();
    this.watch = null;
    this.owned.clear();
    this.wanted.clear();
    this.sent.clear();
  }
}
