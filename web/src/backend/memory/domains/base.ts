// The in-memory file system, browser storage and call log every in-memory domain shares.
// Each domain extends the one before it, so `MemoryBackend` is all of them.
import { BackendError } from '../../errors';
import { MemFs, normalizePath } from '../memfs';
import { browserStore, type KeyValueStore } from '../storage';
import type { CompareWorkerFactory } from '../compare';

export const MEMORY_KIND = 'memory';

export interface MemoryBackendOptions {
  seed?: Record<string, string>;
  store?: KeyValueStore;
  /** Starts the line-compare worker; null runs compares on the page. Default: a module worker where workers exist. */
  compareWorker?: CompareWorkerFactory | null;
  /** The page address query that stands in for the command line. */
  query?: string;
}

export interface RecordedCall {
  method: string;
  args: unknown[];
}

const utf8 = new TextEncoder();
const LOG_LIMIT = 100;

/** Appends to a log that tests read back, keeping its latest entries. */
export function pushCapped<V>(list: V[], value: V): void {
  list.push(value);
  if (list.length > LOG_LIMIT) list.splice(0, list.length - LOG_LIMIT);
}

export function notInPreview(method: string): Promise<never> {
  return Promise.reject(new BackendError('internal', `${method} is not available in the browser preview yet`));
}

export class MemoryBase {
  readonly kind = MEMORY_KIND;
  readonly fs: MemFs;
  protected readonly store: KeyValueStore;
  protected readonly query: string;

  // What tests read back.
  readonly calls: RecordedCall[] = [];

  constructor(options: MemoryBackendOptions = {}) {
    this.store = options.store ?? browserStore();
    this.query = options.query ?? (typeof location === 'undefined' ? '' : location.search);
    this.fs = new MemFs(this.store);
    if (this.fs.files.size === 0 && options.seed) {
      for (const [path, text] of Object.entries(options.seed))
        this.fs.writeFile(normalizePath(path), utf8.encode(text));
    }
  }

  protected record(method: string, ...args: unknown[]): void {
    this.calls.push({ method, args });
    if (this.calls.length > 1000) this.calls.splice(0, this.calls.length - 1000);
  }

  // ---- test hooks on the simulated disk ----

  /** Test writes move the clock by 1 ms. */
  writeFiles(files: Record<string, string | Uint8Array>): void {
    for (const [path, content] of Object.entries(files)) {
      this.fs.writeFile(normalizePath(path), typeof content === 'string' ? utf8.encode(content) : content, 1);
    }
  }
  appendFile(path: string, content: string | Uint8Array): void {
    const p = normalizePath(path);
    const extra = typeof content === 'string' ? utf8.encode(content) : content;
    const old = this.fs.files.get(p)?.bytes ?? new Uint8Array(0);
    const bytes = new Uint8Array(old.length + extra.length);
    bytes.set(old);
    bytes.set(extra, old.length);
    this.fs.writeFile(p, bytes, 1);
  }
  /** Changes a file without any watcher event. */
  writeFileSilently(path: string, content: string | Uint8Array): void {
    const p = normalizePath(path);
    const existing = this.fs.files.get(p);
    this.fs.clock += 1;
    this.fs.files.set(p, {
      bytes: typeof content === 'string' ? utf8.encode(content) : content,
      mtimeMs: this.fs.clock,
      readonly: existing?.readonly ?? false,
    });
    this.fs.persist();
  }
  setFileReadOnly(path: string, readonly: boolean): void {
    const file = this.fs.files.get(normalizePath(path));
    if (!file) throw new BackendError('notFound', `No such file: ${path}`, path);
    file.readonly = readonly;
    this.fs.persist();
  }
  /** The text of a simulated file, or null. */
  readFileText(path: string): string | null {
    const file = this.fs.files.get(normalizePath(path));
    return file ? new TextDecoder().decode(file.bytes) : null;
  }
}
