// The recent-files list: closed documents go to the front, opened ones leave it, and the list
// lives in "recent.json".
import { Emitter } from '../../base/events';
import type { ConfigBackend } from '../../backend/domains/config';
import { cleanRecent, parseRecent, recentKey, serialiseRecent } from './recent-format';

export const RECENT_FILE = 'recent.json';

export interface RecentHost {
  config: Pick<ConfigBackend, 'configRead' | 'configWrite'>;
  os: string;
  max(): number;
  isOpen(path: string): boolean;
}

export class RecentList {
  private files: string[] = [];
  /** Paths closed while quitting, in closing order. */
  private heldBack: string[] = [];
  private writes: Promise<void> = Promise.resolve();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;

  constructor(private readonly host: RecentHost) {}

  list(): readonly string[] {
    return this.files;
  }

  async load(): Promise<void> {
    let text: string | null = null;
    try {
      text = await this.host.config.configRead(RECENT_FILE);
    } catch (error) {
      console.error('[vantorel] could not read recent.json', error);
    }
    let files: string[] = [];
    if (text !== null) {
      try {
        files = parseRecent(text, this.host.max(), this.host.os);
      } catch (error) {
        console.error('[vantorel] could not read recent.json', error);
      }
    }
    this.set(files.filter((path) => !this.host.isOpen(path)));
  }

  private key(path: string): string {
    return recentKey(path, this.host.os);
  }

  /** Replaces the list; a real change invalidates the menus and writes the file. */
  private set(next: string[]): void {
    const files = cleanRecent(next, this.host.max(), this.host.os);
    if (files.length === this.files.length && files.every((path, i) => path === this.files[i])) return;
    this.files = files;
    this.changed.fire();
    const text = serialiseRecent(files);
    this.writes = this.writes.then(() =>
      this.host.config.configWrite(RECENT_FILE, text).catch((error: unknown) => {
        console.error('[vantorel] could not write recent.json', error);
      }),
    );
  }

  /** Waits for the writes made so far. */
  flushed(): Promise<void> {
    return this.writes;
  }

  remove(path: string): void {
    const key = this.key(path);
    this.set(this.files.filter((p) => this.key(p) !== key));
  }

  removeMany(paths: readonly string[]): void {
    const keys = new Set(paths.map((p) => this.key(p)));
    this.set(this.files.filter((p) => !keys.has(this.key(p))));
  }

  /** A document with a path closed; while quitting it is only remembered. */
  closed(path: string, quitting: boolean): void {
    if (quitting) {
      this.heldBack.push(path);
      return;
    }
    this.set([path, ...this.files]);
  }

  /** The quit was cancelled: the held-back paths that are not open again join the list. */
  quitCancelled(): void {
    const held = this.heldBack;
    this.heldBack = [];
    let next = [...this.files];
    for (const path of held)
      if (!this.host.isOpen(path)) next = [path, ...next.filter((p) => this.key(p) !== this.key(path))];
    this.set(next);
  }

  /** The quit proceeds: closes at quit do not fill the list. */
  quitConfirmed(): void {
    this.heldBack = [];
  }

  clear(): void {
    this.set([]);
  }

  /** "recentFiles.max" changed: cut at once. */
  trim(): void {
    this.set(this.files);
  }
}
