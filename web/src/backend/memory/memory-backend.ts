// The Backend of the browser preview and of the front-end tests: files in memory, persisted
// in browser storage, plus hooks through which tests drive dialogs, requests and files. Each
// domain is an object of its own, built in `domains/<domain>.ts` over one shared context; the
// Backend carries all their methods and test hooks, and its own hooks on the simulated disk.
import { BackendError } from '../errors';
import { normalizePath, type MemFs } from './memfs';
import { memoryClipboard, type MemoryClipboard } from './domains/clipboard';
import { memoryCompare, type MemoryCompare } from './domains/compare';
import { memoryConfig, type MemoryConfig } from './domains/config';
import { MemoryContext, type MemoryBackendOptions, type RecordedCall } from './domains/context';
import { memoryDocuments, type MemoryDocuments } from './domains/documents';
import { memoryFiles, type MemoryFiles } from './domains/files';
import { memoryGit, type MemoryGitDomain } from './domains/git';
import { memoryHex, type MemoryHex } from './domains/hex';
import { memoryHttp, type MemoryHttp } from './domains/http';
import { memoryLargeFiles, type MemoryLargeFilesDomain } from './domains/largefiles';
import { memoryLogs, type MemoryLogs } from './domains/logs';
import { memoryPlugins, type MemoryPlugins } from './domains/plugins';
import { memoryPreviews, type MemoryPreviews } from './domains/previews';
import { memoryProcesses, type MemoryProcesses } from './domains/processes';
import { memoryRemote, type MemoryRemote } from './domains/remote';
import { memorySearch, type MemorySearch } from './domains/search';
import { memoryTerminal, type MemoryTerminal } from './domains/terminal';
import { memoryWatch, type MemoryWatch } from './domains/watch';
import { memoryWindow, type MemoryWindow } from './domains/window';
import type * as T from '../types';

export { MEMORY_KIND, type MemoryBackendOptions, type RecordedCall } from './domains/context';
export type { DefaultAppsState } from './domains/files';

const utf8 = new TextEncoder();

// The class gains the domains' methods and test hooks in its constructor; the interface says so.
// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging
export interface MemoryBackend
  extends
    MemoryWindow,
    MemoryConfig,
    MemoryDocuments,
    MemoryClipboard,
    MemoryFiles,
    MemoryWatch,
    MemorySearch,
    MemoryLargeFilesDomain,
    MemoryHex,
    MemoryProcesses,
    MemoryTerminal,
    MemoryHttp,
    MemoryGitDomain,
    MemoryLogs,
    MemoryCompare,
    MemoryPreviews,
    MemoryRemote,
    MemoryPlugins {}

// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging
export class MemoryBackend implements T.Backend {
  readonly fs: MemFs;
  /** The calls the domains recorded, oldest first (test hook). */
  readonly calls: RecordedCall[];

  constructor(options: MemoryBackendOptions = {}) {
    const context = new MemoryContext(options);
    this.fs = context.fs;
    this.calls = context.calls;
    const query = options.query ?? (typeof location === 'undefined' ? '' : location.search);
    const domains = [
      memoryWindow(context, query),
      memoryConfig(context),
      memoryDocuments(context),
      memoryClipboard(context),
      memoryFiles(context),
      memoryWatch(context),
      memorySearch(context),
      memoryLargeFiles(context),
      memoryHex(context),
      memoryProcesses(context),
      memoryTerminal(context),
      memoryHttp(context),
      memoryGit(context),
      memoryLogs(context),
      memoryCompare(options.compareWorker),
      memoryPreviews(context),
      memoryRemote(context),
      memoryPlugins(context),
    ];
    // Getters and setters stay accessors of their domain; methods become the Backend's own, so
    // a test that patches one patches it for every caller.
    for (const domain of domains) {
      const members = Object.getOwnPropertyDescriptors(domain);
      for (const name of Object.keys(members))
        if (name in this) throw new Error(`two in-memory domains both define ${name}`);
      Object.defineProperties(this, members);
    }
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
