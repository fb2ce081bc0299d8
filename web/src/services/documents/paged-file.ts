// The session of one file shown by the paged viewer: its back-end handle, its progress ordered
// by sequence number, and a reset whenever what was read from the file may be wrong.
import { Emitter, Observable } from '../../base/events';
import type {
  Backend,
  DetectOptions,
  LargeFileOpenOptions,
  LargeFileQuery,
  JsonObject,
  LargeFileInfo,
  LargeFileLines,
  LargeFileProgress,
  LargeFileScanProgress,
  LargeFileTail,
  ProgressOptions,
} from '../../backend/types';
import type { PagedHandle } from './deps';

export type PagedBackend = Pick<
  Backend,
  | 'largeFileOpen'
  | 'largeFileReadLines'
  | 'largeFileReadTail'
  | 'largeFileSearch'
  | 'largeFileCount'
  | 'largeFileRefresh'
  | 'largeFileClose'
>;

export type { LargeFileProgress } from '../../backend/types';

export type {
  LargeFileInfo as PagedFileInfo,
  LargeFileLine as PagedLine,
  LargeFileLines as PagedLines,
  LargeFileTail as PagedTail,
} from '../../backend/types';

export interface PagedOpenOptions {
  encoding?: string | null;
  detect?: DetectOptions;
}

/** What the viewer showing the file offers the document manager and the search. */
export interface PagedNavigatorHandle {
  goToLine(line: number): void;
}

export const initialProgress = (size: number): LargeFileProgress => ({
  lines: 1,
  bytes: 0,
  size,
  done: false,
  generation: 0,
  seq: 0,
});

function openOptionsJson(options: PagedOpenOptions): LargeFileOpenOptions {
  const json: LargeFileOpenOptions = {};
  if (options.encoding) json.encoding = options.encoding;
  if (options.detect) json.detect = options.detect;
  return json;
}

/** Opens the file; the progress messages that beat the reply are collected and the latest kept. */
async function openHandle(
  backend: PagedBackend,
  path: string,
  options: PagedOpenOptions,
  later: (progress: LargeFileProgress) => void,
): Promise<{ info: LargeFileInfo; first: LargeFileProgress; switchOver(): void }> {
  let early: LargeFileProgress | null = null;
  let switched = false;
  const info = await backend.largeFileOpen(path, openOptionsJson(options), (progress) => {
    if (switched) later(progress);
    else if (!early || progress.seq > early.seq) early = progress;
  });
  return {
    info,
    first: early ?? initialProgress(info.size),
    switchOver: () => {
      switched = true;
    },
  };
}

export class PagedFile implements PagedHandle {
  readonly progress: Observable<LargeFileProgress>;
  navigator: PagedNavigatorHandle | null = null;
  private readonly resetEmitter = new Emitter<void>();
  /** Fired when everything read from the file so far may be wrong. */
  readonly onDidReset = this.resetEmitter.event;
  private closed = false;
  /** Counts reopens; messages of an older handle carry an older count. */
  private generation = 0;

  private constructor(
    private readonly backend: PagedBackend,
    public info: LargeFileInfo,
    first: LargeFileProgress,
  ) {
    this.progress = new Observable(first);
  }

  static async open(backend: PagedBackend, path: string, options: PagedOpenOptions): Promise<PagedFile> {
    let file: PagedFile | null = null;
    const opened = await openHandle(backend, path, options, (progress) => file?.accept(0, progress));
    file = new PagedFile(backend, opened.info, opened.first);
    opened.switchOver();
    return file;
  }

  isClosed(): boolean {
    return this.closed;
  }

  /** Takes a progress message of the handle opened under session generation `generation`. */
  private accept(generation: number, progress: LargeFileProgress): void {
    if (this.closed || generation !== this.generation) return;
    const previous = this.progress.get();
    if (progress.seq <= previous.seq) return;
    this.progress.set(progress);
    if (progress.generation !== previous.generation) this.resetEmitter.fire();
  }

  async readLines(start: number, count: number, maxChars: number, maxTotal?: number): Promise<LargeFileLines> {
    const generation = this.generation;
    const reply = await this.backend.largeFileReadLines(this.info.id, start, count, maxChars, maxTotal);
    this.accept(generation, reply.progress);
    return reply;
  }

  async readTail(count: number, maxChars: number): Promise<LargeFileTail> {
    const generation = this.generation;
    const reply = await this.backend.largeFileReadTail(this.info.id, count, maxChars);
    this.accept(generation, reply.progress);
    return reply;
  }

  search(query: LargeFileQuery, options: ProgressOptions<LargeFileScanProgress> = {}): Promise<JsonObject | null> {
    return this.backend.largeFileSearch(this.info.id, query, options);
  }

  async count(query: LargeFileQuery, options: ProgressOptions<LargeFileScanProgress> = {}): Promise<number> {
    return Number(await this.backend.largeFileCount(this.info.id, query, options));
  }

  async refresh(): Promise<LargeFileProgress> {
    const generation = this.generation;
    this.accept(generation, await this.backend.largeFileRefresh(this.info.id));
    return this.progress.get();
  }

  /** Opens the path again under a new handle, such as with another encoding. */
  async reopen(options: PagedOpenOptions): Promise<void> {
    const next = this.generation + 1;
    const opened = await openHandle(this.backend, this.info.path, options, (progress) => this.accept(next, progress));
    if (this.closed) {
      this.backend.largeFileClose(opened.info.id).catch(() => undefined);
      return;
    }
    const old = this.info.id;
    this.generation = next;
    this.info = opened.info;
    opened.switchOver();
    this.backend.largeFileClose(old).catch(() => undefined);
    this.progress.set(opened.first);
    this.resetEmitter.fire();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.navigator = null;
    this.backend.largeFileClose(this.info.id).catch(() => undefined);
  }
}
