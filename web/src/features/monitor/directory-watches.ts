// One non-recursive folder watch over every folder the open documents live in. A changed set
// of folders starts the new watch before the old one stops, so no event falls between them.
import type { FsEvent } from '../../backend/types';
import { pathKey } from './files';

export type WatchStarter = (paths: string[], options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void) => () => void;

export class DirectoryWatches {
  private signature = '';
  private keys = new Set<string>();
  private stop: (() => void) | null = null;

  constructor(
    private readonly watch: WatchStarter,
    private readonly os: string,
    private readonly onEvents: (events: FsEvent[]) => void,
  ) {}

  /** Watches exactly these folders; an unchanged set keeps its watch. */
  update(folders: Iterable<string>): void {
    const byKey = new Map<string, string>();
    for (const folder of folders) byKey.set(pathKey(folder, this.os), folder);
    const signature = [...byKey.keys()].sort().join('\n');
    if (signature === this.signature) return;
    const next = byKey.size > 0 ? this.watch([...byKey.values()], { recursive: false }, (events) => this.onEvents(events)) : null;
    const previous = this.stop;
    this.stop = next;
    this.signature = signature;
    this.keys = new Set(byKey.keys());
    previous?.();
  }

  /** Whether a folder (by comparison key) is watched. */
  watches(folderKey: string): boolean {
    return this.keys.has(folderKey);
  }

  dispose(): void {
    this.stop?.();
    this.stop = null;
    this.signature = '';
    this.keys.clear();
  }
}
