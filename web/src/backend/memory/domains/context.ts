// What the in-memory domains share: the file system over browser storage, the fake HTTP server
// (requests, previews and plugin fetches all reach it) and the call log tests read back. Each
// domain is built over one context; `MemoryBackend` puts the domains together.
import { FakeHttpServer } from '../http-server';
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
const CALL_LIMIT = 1000;
/**
 * Longer texts are logged by their length only: the log must not keep a copy of a large document
 * (a backup or save of 50 MB) alive after the call, as the desktop's bridge keeps none.
 */
export const RECORDED_TEXT_LIMIT = 65_536;

const recorded = (arg: unknown): unknown =>
  typeof arg === 'string' && arg.length > RECORDED_TEXT_LIMIT ? `[${arg.length} characters]` : arg;

/** Appends to a log that tests read back, keeping its latest entries. */
export function pushCapped<V>(list: V[], value: V): void {
  list.push(value);
  if (list.length > LOG_LIMIT) list.splice(0, list.length - LOG_LIMIT);
}

/**
 * Checks a domain's object against its interface, `domainObject<T.FilesBackend>()({...})`; unlike
 * `satisfies` it lets the object carry its test hooks beside the interface's methods.
 */
export const domainObject =
  <Domain>() =>
  <Members extends Domain>(members: Members): Members =>
    members;

export class MemoryContext {
  readonly fs: MemFs;
  readonly store: KeyValueStore;
  readonly http: FakeHttpServer;
  /** What tests read back: the calls the domains recorded, oldest first. */
  readonly calls: RecordedCall[] = [];

  constructor(options: MemoryBackendOptions = {}) {
    this.store = options.store ?? browserStore();
    this.fs = new MemFs(this.store);
    if (this.fs.files.size === 0 && options.seed) {
      for (const [path, text] of Object.entries(options.seed))
        this.fs.writeFile(normalizePath(path), utf8.encode(text));
    }
    this.http = new FakeHttpServer(this.fs);
  }

  /** Logs a call for the tests; a function of its own, so domains may take it apart from the context. */
  readonly record = (method: string, ...args: unknown[]): void => {
    this.calls.push({ method, args: args.map(recorded) });
    if (this.calls.length > CALL_LIMIT) this.calls.splice(0, this.calls.length - CALL_LIMIT);
  };
}
