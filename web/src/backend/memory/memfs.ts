// The simulated file system of the browser preview: files and explicit folders, persisted in
// browser storage, with batched change events for watchers.
import { BackendError } from '../errors';
import type { DirEntry, FileStat, FsEvent, FsEventKind } from '../types';
import { fromBase64, readJson, toBase64, type KeyValueStore } from './storage';

export interface MemFile {
  bytes: Uint8Array;
  mtimeMs: number;
  readonly: boolean;
}

interface Watcher {
  paths: Set<string>;
  recursive: boolean;
  callback: (events: FsEvent[]) => void;
}

const FILES_KEY = 'vl-memfs';
const DIRS_KEY = 'vl-memfs-dirs';
const CLOCK_START = 1_700_000_000_000;
const FLUSH_DELAY_MS = 30;

export function normalizePath(path: string): string {
  let p = path.replace(/\\/g, '/');
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return p;
}

export function parentOf(path: string): string | null {
  if (path === '/') return null;
  const i = path.lastIndexOf('/');
  if (i < 0) return null;
  return i === 0 ? '/' : path.slice(0, i);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function isInside(path: string, folder: string): boolean {
  return folder === '/' ? path.startsWith('/') && path !== '/' : path.startsWith(folder + '/');
}

export class MemFs {
  readonly files = new Map<string, MemFile>();
  readonly folders = new Map<string, number>();
  clock = CLOCK_START;
  private readonly watchers = new Set<Watcher>();
  private pending: FsEvent[] = [];
  private flushTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly store: KeyValueStore) {
    const stored = readJson<Record<string, { b: string; m: number; r: boolean }>>(store, FILES_KEY, {});
    for (const [path, entry] of Object.entries(stored)) {
      try {
        this.files.set(path, { bytes: fromBase64(entry.b), mtimeMs: entry.m, readonly: !!entry.r });
        this.clock = Math.max(this.clock, entry.m);
      } catch {
        // A damaged entry is dropped.
      }
    }
    for (const pair of readJson<Array<[string, number]>>(store, DIRS_KEY, [])) {
      if (Array.isArray(pair) && typeof pair[0] === 'string') {
        this.folders.set(pair[0], Number(pair[1]) || 0);
        this.clock = Math.max(this.clock, Number(pair[1]) || 0);
      }
    }
  }

  // Every change stores the whole tree; without this, each write would encode every file again.
  private readonly encoded = new WeakMap<Uint8Array, string>();

  private encode(bytes: Uint8Array): string {
    let text = this.encoded.get(bytes);
    if (text === undefined) {
      text = toBase64(bytes);
      this.encoded.set(bytes, text);
    }
    return text;
  }

  persist(): void {
    const files: Record<string, { b: string; m: number; r: boolean }> = {};
    for (const [path, file] of this.files)
      files[path] = { b: this.encode(file.bytes), m: file.mtimeMs, r: file.readonly };
    this.store.set(FILES_KEY, JSON.stringify(files));
    this.store.set(DIRS_KEY, JSON.stringify([...this.folders]));
  }

  isFile(path: string): boolean {
    return this.files.has(path);
  }

  isFolder(path: string): boolean {
    if (path === '/' || this.folders.has(path)) return true;
    if (this.files.has(path)) return false;
    for (const p of this.files.keys()) if (isInside(p, path)) return true;
    for (const p of this.folders.keys()) if (isInside(p, path)) return true;
    return false;
  }

  exists(path: string): boolean {
    return this.isFile(path) || this.isFolder(path);
  }

  stat(path: string): FileStat | null {
    const file = this.files.get(path);
    if (file) return { size: file.bytes.length, mtimeMs: file.mtimeMs, readonly: file.readonly };
    if (this.isFolder(path)) return { size: 0, mtimeMs: this.folders.get(path) ?? 0, readonly: false, isDir: true };
    return null;
  }

  // ---- events ----

  addWatcher(paths: string[], recursive: boolean, callback: (events: FsEvent[]) => void): Watcher {
    const watcher: Watcher = { paths: new Set(paths.map(normalizePath)), recursive, callback };
    this.watchers.add(watcher);
    return watcher;
  }

  removeWatcher(watcher: Watcher): void {
    this.watchers.delete(watcher);
  }

  emit(kind: FsEventKind, ...paths: string[]): void {
    if (this.watchers.size === 0) return;
    this.pending.push({ kind, paths });
    this.flushTimer ??= setTimeout(() => this.flush(), FLUSH_DELAY_MS);
  }

  private flush(): void {
    this.flushTimer = null;
    const events = this.pending;
    this.pending = [];
    for (const watcher of [...this.watchers]) {
      const mine = events.filter((event) => event.paths.some((path) => this.watches(watcher, path)));
      if (mine.length > 0) watcher.callback(mine);
    }
  }

  private watches(watcher: Watcher, path: string): boolean {
    for (const root of watcher.paths) {
      if (path === root) return true;
      if (watcher.recursive ? isInside(path, root) : parentOf(path) === root) return true;
    }
    return false;
  }

  // ---- changes ----

  /** Writes a file; "create" for each missing parent (outermost first), then the file's event. */
  writeFile(path: string, bytes: Uint8Array, step = 1_000, readonly?: boolean): FileStat {
    const missing: string[] = [];
    for (let p = parentOf(path); p !== null && !this.isFolder(p); p = parentOf(p)) missing.unshift(p);
    const existed = this.files.get(path);
    this.clock += step;
    this.files.set(path, { bytes, mtimeMs: this.clock, readonly: readonly ?? existed?.readonly ?? false });
    this.persist();
    for (const folder of missing) this.emit('create', folder);
    this.emit(existed ? 'modify' : 'create', path);
    return this.stat(path)!;
  }

  private checkNewEntry(path: string): void {
    if (this.exists(path))
      throw new BackendError('alreadyExists', 'a file or folder with this name already exists', path);
    const parent = parentOf(path);
    if (parent !== null && !this.isFolder(parent))
      throw new BackendError('notFound', `No such folder: ${parent}`, parent);
  }

  createFile(path: string): void {
    this.checkNewEntry(path);
    this.writeFile(path, new Uint8Array(0));
  }

  createDir(path: string): void {
    this.checkNewEntry(path);
    this.folders.set(path, this.clock);
    this.persist();
    this.emit('create', path);
  }

  listDir(path: string): DirEntry[] {
    if (this.isFile(path)) throw new BackendError('invalidInput', 'not a directory', path);
    if (!this.isFolder(path)) throw new BackendError('notFound', `No such folder: ${path}`, path);
    const files: DirEntry[] = [];
    const folders = new Map<string, DirEntry>();
    const folderEntry = (child: string): DirEntry => {
      const name = baseName(child);
      return {
        name,
        path: child,
        kind: 'dir',
        size: 0,
        mtimeMs: this.folders.get(child) ?? 0,
        hidden: name.startsWith('.'),
      };
    };
    for (const [p, file] of this.files) {
      if (parentOf(p) === path) {
        const name = baseName(p);
        files.push({
          name,
          path: p,
          kind: 'file',
          size: file.bytes.length,
          mtimeMs: file.mtimeMs,
          hidden: name.startsWith('.'),
        });
      } else if (isInside(p, path)) {
        const child = this.childOf(path, p);
        if (!folders.has(child)) folders.set(child, folderEntry(child));
      }
    }
    for (const p of this.folders.keys()) {
      if (!isInside(p, path)) continue;
      const child = this.childOf(path, p);
      if (!folders.has(child)) folders.set(child, folderEntry(child));
    }
    return [...files, ...folders.values()];
  }

  private childOf(folder: string, path: string): string {
    const rest = path.slice(folder === '/' ? 1 : folder.length + 1);
    const name = rest.split('/')[0]!;
    return folder === '/' ? `/${name}` : `${folder}/${name}`;
  }

  private keepParent(path: string): void {
    const parent = parentOf(path);
    if (parent !== null && parent !== '/' && !this.folders.has(parent)) this.folders.set(parent, this.clock);
  }

  trash(path: string): void {
    if (path === '/') throw new BackendError('invalidInput', 'cannot trash the root folder', path);
    if (!this.exists(path)) throw new BackendError('notFound', `No such file or folder: ${path}`, path);
    this.keepParent(path);
    this.files.delete(path);
    for (const p of [...this.files.keys()]) if (isInside(p, path)) this.files.delete(p);
    this.folders.delete(path);
    for (const p of [...this.folders.keys()]) if (isInside(p, path)) this.folders.delete(p);
    this.persist();
    this.emit('remove', path);
  }

  rename(from: string, to: string): void {
    if (!this.exists(from)) throw new BackendError('notFound', `No such file or folder: ${from}`, from);
    if (from === to) return;
    if (this.exists(to)) throw new BackendError('alreadyExists', 'a file or folder with this name already exists', to);
    const parent = parentOf(to);
    if (parent !== null && !this.isFolder(parent))
      throw new BackendError('notFound', `No such folder: ${parent}`, parent);
    if (isInside(to, from)) throw new BackendError('invalidInput', 'cannot move a folder into itself', to);
    this.keepParent(from);
    const file = this.files.get(from);
    if (file) {
      this.files.delete(from);
      this.files.set(to, file);
    } else {
      const moveKey = (p: string) => to + p.slice(from.length);
      for (const [p, f] of [...this.files]) {
        if (!isInside(p, from)) continue;
        this.files.delete(p);
        this.files.set(moveKey(p), f);
      }
      const wasExplicit = this.folders.get(from);
      this.folders.delete(from);
      for (const [p, t] of [...this.folders]) {
        if (!isInside(p, from)) continue;
        this.folders.delete(p);
        this.folders.set(moveKey(p), t);
      }
      if (wasExplicit !== undefined || !this.isFolder(to)) this.folders.set(to, wasExplicit ?? this.clock);
    }
    this.persist();
    this.emit('rename', from, to);
  }
}
