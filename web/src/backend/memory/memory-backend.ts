// The Backend of the browser preview and of the front-end tests: files in memory, persisted
// in browser storage, plus hooks through which tests drive dialogs, requests and files.
import { findBytes } from '../../base/find-bytes';
import { APP_VERSION } from '../../base/version';
import { BackendError, cancelled } from '../errors';
import type * as T from '../types';
import { decodeDocument, encodeDocument, MEMORY_ENCODINGS, resolveEncoding } from './codec';
import { digestHex } from '../../base/digests';
import { importDrop, itemsFromDataTransfer } from './drops';
import { MemFs, normalizePath } from './memfs';
import { readTailBytes, resolveRealPath } from './tail';
import { browserStore, readJson, toBase64, type KeyValueStore } from './storage';
import { walkMemFs } from './walk';
import { findInMemFs, type FindControl } from './find-in-files';
import { MemoryLargeFiles, type LargeFileHandleRecord } from './large-files';
import { MemoryGit, type GitFileAnswers } from './git';
import { FakeHttpServer } from './http-server';
import { memoryLogAnalyze, memoryLogFilter } from './log-analysis';
import { FakeShell, type RecordedProcess } from './fake-shell';
import { FakeTerminal, type RecordedTerminal, type TerminalConfig } from './fake-terminal';
import { defaultCompareWorkerFactory, diffLinesInPreview, type CompareWorkerFactory } from './compare';

export const MEMORY_KIND = 'memory';
const CONFIG_PREFIX = 'vl-config:';
const CONFIG_B64_PREFIX = 'vl-config-b64:';
const DEFAULT_APPS_KEY = 'vl-defaultapps';
const LOG_LIMIT = 100;
const HASH_STEP = 1_048_576;
const HEX_SLICE_LIMIT = 65_536;
const TAB_DRAG_TYPE = 'application/x-vantorel-tab';
const EXTENSION = /^[a-z0-9_+-]{1,32}$/;

export interface DefaultAppsState {
  /** Extensions the simulated system knows; null means every extension. */
  supported: string[] | null;
  handlers: Record<string, string>;
  failing: Record<string, string>;
}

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

const tick = () => new Promise<void>((ok) => setTimeout(ok, 0));
const utf8 = new TextEncoder();

function pushCapped<V>(list: V[], value: V): void {
  list.push(value);
  if (list.length > LOG_LIMIT) list.splice(0, list.length - LOG_LIMIT);
}

function notInPreview(method: string): Promise<never> {
  return Promise.reject(new BackendError('internal', `${method} is not available in the browser preview yet`));
}

export class MemoryBackend implements T.Backend {
  readonly kind = MEMORY_KIND;
  readonly fs: MemFs;
  private readonly store: KeyValueStore;
  private readonly query: string;
  private readonly openListeners = new Set<(requests: T.OpenRequest[]) => void>();
  private readonly closeListeners = new Set<() => boolean | Promise<boolean>>();
  private readonly menuListeners = new Set<(id: string) => void>();
  private readonly openAnswers: Array<string[] | null> = [];
  private readonly saveAnswers: Array<string | null> = [];
  private readonly searches = new Map<string, FindControl>();
  private readonly largeFiles: MemoryLargeFiles;
  private fullscreen = false;
  private alwaysOnTop = false;
  private clipboardText: string | null = null;
  private settingsOpened = 0;
  private readonly git = new MemoryGit();

  // What tests read back.
  readonly calls: RecordedCall[] = [];
  readonly workspaceLog: Array<{ op: string; path: string }> = [];
  readonly dialogLog: Array<{ kind: 'open' | 'save'; options: unknown }> = [];
  readonly externalUrls: string[] = [];
  readonly diffLinesCalls: Array<{ lengthA: number; lengthB: number; budget: number | undefined }> = [];
  lastAppMenu: T.AppMenuModel | null = null;
  readonly http: FakeHttpServer;
  private readonly shell: FakeShell;
  private readonly terminal: FakeTerminal;
  private readonly compareWorker: CompareWorkerFactory | null;

  constructor(options: MemoryBackendOptions = {}) {
    this.compareWorker = options.compareWorker === undefined ? defaultCompareWorkerFactory() : options.compareWorker;
    this.store = options.store ?? browserStore();
    this.query = options.query ?? (typeof location === 'undefined' ? '' : location.search);
    this.fs = new MemFs(this.store);
    this.http = new FakeHttpServer(this.fs);
    this.largeFiles = new MemoryLargeFiles(this.fs);
    this.shell = new FakeShell(this.fs, '/home/user');
    this.terminal = new FakeTerminal(this.fs, '/home/user');
    if (this.fs.files.size === 0 && options.seed) {
      for (const [path, text] of Object.entries(options.seed)) this.fs.writeFile(normalizePath(path), utf8.encode(text));
    }
    if (typeof document !== 'undefined') {
      document.addEventListener('fullscreenchange', () => {
        this.fullscreen = document.fullscreenElement !== null;
      });
    }
  }

  private record(method: string, ...args: unknown[]): void {
    this.calls.push({ method, args });
    if (this.calls.length > 1000) this.calls.splice(0, this.calls.length - 1000);
  }

  // ---- shell, configuration and window ----

  async bootstrap(): Promise<T.BootstrapInfo> {
    this.record('bootstrap');
    const params = new URLSearchParams(this.query);
    return {
      platform: 'web',
      version: APP_VERSION,
      homeDir: '/home/user',
      pendingOpens: params.getAll('open').map((path) => ({ path })),
      flags: { noSession: params.has('nosession'), multiInstance: params.has('multiInst') },
      encodings: MEMORY_ENCODINGS.map((e) => ({ ...e })),
      appDir: '/opt/fennimar-plus',
      exePath: '/opt/fennimar-plus/fennimar-plus',
      buildCommit: '',
    };
  }
  async configRead(name: string) {
    this.record('configRead', name);
    return this.store.get(CONFIG_PREFIX + name);
  }
  async configWrite(name: string, data: string) {
    this.record('configWrite', name, data);
    this.store.set(CONFIG_PREFIX + name, data);
  }
  async configDelete(name: string) {
    this.record('configDelete', name);
    this.store.remove(CONFIG_PREFIX + name);
    this.store.remove(CONFIG_B64_PREFIX + name);
  }
  async configList(dir: string) {
    this.record('configList', dir);
    const prefix = dir.endsWith('/') ? dir : `${dir}/`;
    const names = new Set<string>();
    for (const key of this.store.keys()) {
      const name = key.startsWith(CONFIG_PREFIX)
        ? key.slice(CONFIG_PREFIX.length)
        : key.startsWith(CONFIG_B64_PREFIX)
          ? key.slice(CONFIG_B64_PREFIX.length)
          : null;
      if (name === null || !name.startsWith(prefix)) continue;
      const rest = name.slice(prefix.length);
      if (rest && !rest.includes('/')) names.add(rest);
    }
    return [...names].sort();
  }
  async quit() {
    this.record('quit');
    if (typeof document !== 'undefined') document.body.dataset.quit = 'true';
  }
  onOpenRequest(callback: (requests: T.OpenRequest[]) => void) {
    this.openListeners.add(callback);
    return () => {
      this.openListeners.delete(callback);
    };
  }
  onCloseRequested(callback: () => boolean | Promise<boolean>) {
    this.closeListeners.add(callback);
    return () => {
      this.closeListeners.delete(callback);
    };
  }
  async setTitle(title: string) {
    if (typeof document !== 'undefined') document.title = title;
  }
  async setFullscreen(on: boolean) {
    this.fullscreen = on;
    try {
      if (on) await document.documentElement.requestFullscreen?.();
      else if (document.fullscreenElement) await document.exitFullscreen();
    } catch {
      // The browser may refuse without a user gesture; the flag still follows the request.
    }
  }
  async isFullscreen() {
    return this.fullscreen;
  }
  async setAlwaysOnTop(on: boolean) {
    this.alwaysOnTop = on;
  }
  get isAlwaysOnTop(): boolean {
    return this.alwaysOnTop;
  }
  onFileDrop(onDrop: (paths: string[]) => void) {
    if (typeof window === 'undefined') return () => undefined;
    const carriesFiles = (event: DragEvent) => {
      const types = Array.from(event.dataTransfer?.types ?? []);
      return types.includes('Files') && !types.includes(TAB_DRAG_TYPE);
    };
    const over = (event: DragEvent) => {
      if (carriesFiles(event)) event.preventDefault();
    };
    const drop = (event: DragEvent) => {
      if (!carriesFiles(event) || !event.dataTransfer) return;
      event.preventDefault();
      const items = itemsFromDataTransfer(event.dataTransfer);
      void importDrop(this.fs, items).then((paths) => {
        if (paths.length > 0) onDrop(paths);
      });
    };
    window.addEventListener('dragover', over, true);
    window.addEventListener('drop', drop, true);
    return () => {
      window.removeEventListener('dragover', over, true);
      window.removeEventListener('drop', drop, true);
    };
  }
  capabilities(): T.Capabilities {
    return { nativeMenu: false, nativeClipboard: false };
  }
  async setAppMenu(model: T.AppMenuModel) {
    this.lastAppMenu = model;
  }
  onMenuCommand(callback: (id: string) => void) {
    this.menuListeners.add(callback);
    return () => {
      this.menuListeners.delete(callback);
    };
  }
  async showOpenDialog(options: T.OpenDialogOptions) {
    this.record('showOpenDialog', options);
    pushCapped(this.dialogLog, { kind: 'open', options });
    if (this.openAnswers.length > 0) return this.openAnswers.shift()!;
    const firstFile = [...this.fs.files.keys()][0] ?? '';
    const answer = typeof prompt === 'function' ? prompt(options.title ?? 'Open file (path)', firstFile) : null;
    return answer ? [answer] : null;
  }
  async showSaveDialog(options: T.SaveDialogOptions) {
    this.record('showSaveDialog', options);
    pushCapped(this.dialogLog, { kind: 'save', options });
    if (this.saveAnswers.length > 0) return this.saveAnswers.shift()!;
    const answer = typeof prompt === 'function' ? prompt(options.title ?? 'Save as (path)', options.defaultPath ?? '') : null;
    return answer || null;
  }
  async openExternal(url: string) {
    this.record('openExternal', url);
    pushCapped(this.externalUrls, url);
    if (typeof window !== 'undefined' && !navigator.webdriver) window.open(url, '_blank', 'noopener,noreferrer');
  }
  async revealInFolder(path: string) {
    this.record('revealInFolder', path);
  }

  // ---- documents ----

  async openFile(path: string, options: T.OpenOptions = {}): Promise<T.OpenedFile> {
    this.record('openFile', path, options);
    const p = normalizePath(path);
    const file = this.fs.files.get(p);
    if (!file) throw new BackendError('notFound', `No such file: ${path}`, path);
    if (options.maxSize !== null && options.maxSize !== undefined && file.bytes.length > options.maxSize) {
      throw new BackendError('tooLarge', `file is ${file.bytes.length} bytes`, path);
    }
    const { text, meta } = decodeDocument(file.bytes, options);
    return { path, text, meta, stat: this.fs.stat(p)! };
  }
  async saveFile(path: string, text: string, target: T.SaveTarget): Promise<T.SaveOutcome> {
    this.record('saveFile', path, target);
    const p = normalizePath(path);
    if (this.fs.files.get(p)?.readonly) throw new BackendError('permissionDenied', 'file is read-only', path);
    const encoded = encodeDocument(text, target);
    if ('unmappable' in encoded) return { kind: 'unmappable', unmappable: encoded.unmappable };
    return { kind: 'saved', stat: this.fs.writeFile(p, encoded.bytes) };
  }
  async stat(path: string) {
    return this.fs.stat(normalizePath(path));
  }
  async hashFiles(paths: string[], algorithm: T.HashAlgorithm, options: T.ProgressOptions<T.HashProgress> = {}) {
    this.record('hashFiles', paths, algorithm);
    await tick();
    const results: T.FileHash[] = [];
    for (let index = 0; index < paths.length; index++) {
      if (options.signal?.aborted) throw cancelled('hashing cancelled');
      const path = paths[index]!;
      const p = normalizePath(path);
      const file = this.fs.files.get(p);
      if (!file) {
        const error = this.fs.isFolder(p)
          ? { code: 'isDirectory', message: 'is a directory', path }
          : { code: 'notFound', message: `No such file: ${path}`, path };
        results.push({ path, error });
        continue;
      }
      const total = file.bytes.length;
      if (total <= HASH_STEP) {
        if (total > 0) options.onProgress?.({ index, path, done: total, total });
      } else {
        for (let done = Math.min(HASH_STEP, total); ; done = Math.min(done + HASH_STEP, total)) {
          options.onProgress?.({ index, path, done, total });
          await tick();
          if (options.signal?.aborted) throw cancelled('hashing cancelled');
          if (done === total) break;
        }
      }
      results.push({ path, hash: await digestHex(algorithm, file.bytes) });
    }
    return results;
  }
  async readClipboardText() {
    try {
      return await navigator.clipboard.readText();
    } catch (error) {
      if (this.clipboardText !== null) return this.clipboardText;
      throw new BackendError('permissionDenied', error instanceof Error ? error.message : String(error));
    }
  }

  // ---- file system ----

  async listDir(path: string) {
    this.record('listDir', path);
    return this.fs.listDir(normalizePath(path));
  }
  async createFile(path: string) {
    this.record('createFile', path);
    this.fs.createFile(normalizePath(path));
  }
  async createDir(path: string) {
    this.record('createDir', path);
    this.fs.createDir(normalizePath(path));
  }
  async renamePath(from: string, to: string) {
    this.record('renamePath', from, to);
    this.fs.rename(normalizePath(from), normalizePath(to));
  }
  async trashPath(path: string) {
    this.record('trashPath', path);
    this.fs.trash(normalizePath(path));
    this.workspaceLog.push({ op: 'trash', path });
  }
  async openPath(path: string) {
    this.record('openPath', path);
    if (!this.fs.exists(normalizePath(path))) throw new BackendError('notFound', `No such file or folder: ${path}`, path);
    this.workspaceLog.push({ op: 'open', path });
  }
  async openTerminal(dir: string) {
    this.record('openTerminal', dir);
    const p = normalizePath(dir);
    if (this.fs.isFile(p)) throw new BackendError('invalidInput', 'not a directory', dir);
    if (!this.fs.isFolder(p)) throw new BackendError('notFound', `No such folder: ${dir}`, dir);
    this.workspaceLog.push({ op: 'terminal', path: dir });
  }
  walkFiles(roots: string[], options: T.WalkOptions, onBatch: (paths: string[]) => void): T.WalkHandle {
    this.record('walkFiles', roots, options);
    const control = { cancelled: false };
    const done = walkMemFs(this.fs, roots.map(normalizePath), options ?? {}, onBatch, control);
    return {
      done,
      cancel: () => {
        control.cancelled = true;
      },
    };
  }
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void) {
    this.record('watch', paths, options);
    const watcher = this.fs.addWatcher(paths, options.recursive, onEvent);
    return () => this.fs.removeWatcher(watcher);
  }
  watchFolders(options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void): T.FolderWatch {
    const watcher = this.fs.addWatcher([], options.recursive, onEvent);
    let disposed = false;
    return {
      add: async (paths) => {
        if (disposed) return [];
        const refused: string[] = [];
        for (const path of paths) {
          const p = normalizePath(path);
          if (this.fs.isFolder(p)) watcher.paths.add(p);
          else refused.push(path);
        }
        return refused;
      },
      remove: async (paths) => {
        for (const path of paths) watcher.paths.delete(normalizePath(path));
      },
      dispose: () => {
        if (disposed) return;
        disposed = true;
        watcher.paths.clear();
        this.fs.removeWatcher(watcher);
      },
    };
  }
  private defaultApps(): DefaultAppsState {
    const state = readJson<Partial<DefaultAppsState>>(this.store, DEFAULT_APPS_KEY, {});
    return { supported: state.supported ?? null, handlers: state.handlers ?? {}, failing: state.failing ?? {} };
  }
  private checkExtensions(exts: Iterable<string>): string[] {
    const list = Array.from(exts);
    for (const ext of list) {
      if (!EXTENSION.test(ext)) throw new BackendError('invalidInput', `not a file extension: ${JSON.stringify(ext)}`);
    }
    return list;
  }
  async defaultAppsStatus(exts: Iterable<string>) {
    const list = this.checkExtensions(exts);
    const state = this.defaultApps();
    return list.map((ext) => {
      const handler = state.handlers[ext] ?? null;
      return { ext, isDefault: handler === 'Fennimar+', handler, supported: state.supported?.includes(ext) ?? true };
    });
  }
  async setDefaultApps(exts: Iterable<string>) {
    const list = this.checkExtensions(exts);
    const state = this.defaultApps();
    const results = list.map((ext): T.DefaultAppResult => {
      if (!(state.supported?.includes(ext) ?? true)) return { ext, ok: false, error: 'not supported on this system' };
      const failure = state.failing[ext];
      if (failure !== undefined) return { ext, ok: false, error: failure };
      state.handlers[ext] = 'Fennimar+';
      return { ext, ok: true, error: null };
    });
    this.store.set(DEFAULT_APPS_KEY, JSON.stringify(state));
    return results;
  }
  async openDefaultAppsSettings() {
    this.settingsOpened++;
  }

  // ---- later subsystems: answered here once their simulations land ----

  async findInFiles(id: string, request: T.JsonObject, onEvent: (event: T.JsonObject) => void) {
    this.record('findInFiles', id, request);
    // A new search under the same id replaces the old one.
    const earlier = this.searches.get(id);
    if (earlier) earlier.cancelled = true;
    const control = { cancelled: false };
    this.searches.set(id, control);
    let failure: { error: unknown } | null = null;
    try {
      await findInMemFs(this.fs, request, (event) => {
        if (failure) return;
        try {
          onEvent(event);
        } catch (error) {
          failure = { error };
          if (event.type !== 'done') control.cancelled = true;
        }
      }, control);
    } finally {
      if (this.searches.get(id) === control) this.searches.delete(id);
    }
    if (failure) throw (failure as { error: unknown }).error;
  }
  async cancelFindInFiles(id: string) {
    this.record('cancelFindInFiles', id);
    const control = this.searches.get(id);
    if (control) control.cancelled = true;
  }
  async readTail(path: string, offset: number, encoding: string, maxBytes?: number) {
    const p = normalizePath(path);
    const resolved = resolveEncoding(encoding);
    if (resolved === null) throw new BackendError('unsupportedEncoding', `unsupported encoding: ${encoding}`, path);
    const file = this.fs.files.get(p);
    if (!file) {
      if (this.fs.isFolder(p)) throw new BackendError('isDirectory', 'path is a directory', path);
      throw new BackendError('notFound', `No such file: ${path}`, path);
    }
    return readTailBytes(file.bytes, offset, resolved, maxBytes);
  }
  largeFileOpen(path: string, options: T.JsonObject, onProgress: (progress: unknown) => void) {
    this.record('largeFileOpen', path, options);
    return this.largeFiles.open(path, options, onProgress);
  }
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number) {
    return this.largeFiles.readLines(id, start, count, maxChars, maxTotal);
  }
  largeFileReadTail(id: number, count: number, maxChars: number) {
    return this.largeFiles.readTail(id, count, maxChars);
  }
  largeFileSearch(id: number, query: T.JsonObject, options: T.ProgressOptions<unknown> = {}) {
    this.record('largeFileSearch', id, query);
    return this.largeFiles.search(id, query, options) as Promise<T.JsonObject>;
  }
  largeFileCount(id: number, query: T.JsonObject, options: T.ProgressOptions<unknown> = {}) {
    this.record('largeFileCount', id, query);
    return this.largeFiles.count(id, query, options) as unknown as Promise<T.JsonObject>;
  }
  largeFileRefresh(id: number) {
    this.record('largeFileRefresh', id);
    return this.largeFiles.refresh(id);
  }
  async largeFileClose(id: number) {
    this.record('largeFileClose', id);
    this.largeFiles.close(id);
  }
  async hexReadSlice(path: string, offset: number, length: number) {
    const bytes = this.heldBytes(path);
    const start = Math.min(offset, bytes.length);
    const slice = bytes.subarray(start, start + Math.min(length, HEX_SLICE_LIMIT));
    return { totalSize: bytes.length, offset: start, bytes: Array.from(slice) };
  }
  async hexFindBytes(path: string, needle: number[], startOffset: number, options: { signal?: AbortSignal } = {}) {
    if (options.signal?.aborted) throw cancelled('search cancelled');
    const bytes = this.heldBytes(path);
    return findBytes(bytes, Uint8Array.from(needle), startOffset);
  }
  private heldBytes(path: string): Uint8Array {
    const file = this.fs.files.get(normalizePath(path));
    if (!file) throw new BackendError('notFound', `file not found: ${path}`, path);
    return file.bytes;
  }
  runProcess(id: string, request: T.JsonObject, onEvent: (event: T.JsonObject) => void) {
    this.record('runProcess', id, request);
    return this.shell.run(id, request, onEvent);
  }
  async killProcess(id: string) {
    this.record('killProcess', id);
    this.shell.kill(id);
  }
  /** The runs started through the fake shell, oldest first. */
  get processes(): readonly RecordedProcess[] {
    return this.shell.processes;
  }
  ptySpawn(id: string, request: T.JsonObject, onEvent: (event: T.JsonObject) => void) {
    this.record('ptySpawn', id, request);
    return this.terminal.spawn(id, request, onEvent);
  }
  ptyAck() {}
  ptyWrite(id: string, data: string) {
    return this.terminal.write(id, data);
  }
  ptyResize(id: string, cols: number, rows: number) {
    return this.terminal.resize(id, cols, rows);
  }
  async ptyKill(id: string) {
    this.record('ptyKill', id);
    this.terminal.kill(id);
  }
  async findProgram(program: string) {
    return this.terminal.findProgram(program);
  }
  /** Test hook: the programs the fake terminal runs and finds. */
  configureTerminal(config: Partial<TerminalConfig>): void {
    this.terminal.configure(config);
  }
  /** The sessions started in the fake terminal, oldest first. */
  get terminals(): readonly RecordedTerminal[] {
    return this.terminal.terminals;
  }
  httpRequest(request: T.JsonObject, body?: Uint8Array | null, options: { signal?: AbortSignal } = {}) {
    this.record('httpRequest', request);
    return this.http.request(request, body, options.signal);
  }
  async gitFileInfo(path: string) {
    this.record('gitFileInfo', path);
    return this.git.fileInfo(path);
  }
  async gitBlameLine(path: string, line: number) {
    this.record('gitBlameLine', path, line);
    return this.git.blameLine(path, line);
  }
  async logAnalyze(source: T.LogSource, options: T.JsonObject, opts: T.ProgressOptions<unknown> = {}) {
    this.record('logAnalyze', source, options);
    return memoryLogAnalyze(this.fs, source, options, opts);
  }
  async logFilter(
    source: T.LogSource,
    options: T.JsonObject,
    onRows: (rows: unknown[]) => void,
    opts: T.ProgressOptions<{ bytes: number; total: number; lines: number }> = {},
  ) {
    this.record('logFilter', source, options);
    return memoryLogFilter(this.fs, source, options, onRows, opts);
  }
  udlFolderPath() {
    return notInPreview('udlFolderPath');
  }
  diffLines(idsA: ArrayLike<number>, idsB: ArrayLike<number>, options: { signal?: AbortSignal; budget?: number } = {}) {
    pushCapped(this.diffLinesCalls, { lengthA: idsA.length, lengthB: idsB.length, budget: options.budget });
    return diffLinesInPreview(idsA, idsB, options, this.compareWorker);
  }
  async readFileBytes(path: string, maxBytes: number) {
    this.record('readFileBytes', path, maxBytes);
    return this.http.readFileBytes(path, maxBytes);
  }
  print() {
    return notInPreview('print');
  }
  writeClipboardFormats() {
    return notInPreview('writeClipboardFormats');
  }
  remoteConnect() {
    return notInPreview('remoteConnect');
  }
  remoteDisconnect() {
    return notInPreview('remoteDisconnect');
  }
  remoteForgetSecret() {
    return notInPreview('remoteForgetSecret');
  }
  remoteTrustHost() {
    return notInPreview('remoteTrustHost');
  }
  remoteForgetHost() {
    return notInPreview('remoteForgetHost');
  }
  remoteList() {
    return notInPreview('remoteList');
  }
  remoteStat() {
    return notInPreview('remoteStat');
  }
  remoteMkdir() {
    return notInPreview('remoteMkdir');
  }
  remoteCreateFile() {
    return notInPreview('remoteCreateFile');
  }
  remoteReadText() {
    return notInPreview('remoteReadText');
  }
  remoteWriteText() {
    return notInPreview('remoteWriteText');
  }
  remoteRename() {
    return notInPreview('remoteRename');
  }
  remoteDelete() {
    return notInPreview('remoteDelete');
  }
  remoteChmod() {
    return notInPreview('remoteChmod');
  }
  remoteDownload() {
    return notInPreview('remoteDownload');
  }
  remoteUpload() {
    return notInPreview('remoteUpload');
  }
  pluginsFolderPath() {
    return notInPreview('pluginsFolderPath');
  }
  pluginsList() {
    return notInPreview('pluginsList');
  }
  pluginFiles() {
    return notInPreview('pluginFiles');
  }
  pluginRemove() {
    return notInPreview('pluginRemove');
  }
  pluginReadFile() {
    return notInPreview('pluginReadFile');
  }
  async pluginRealPath(path: string) {
    return resolveRealPath(path, (p) => this.fs.exists(p));
  }
  pluginFetch() {
    return notInPreview('pluginFetch');
  }
  installPlugin() {
    return notInPreview('installPlugin');
  }
  pluginRegistryFetch() {
    return notInPreview('pluginRegistryFetch');
  }

  // ---- test hooks ----

  queueOpenDialog(answer: string[] | string | null): void {
    this.openAnswers.push(typeof answer === 'string' ? [answer] : answer);
  }
  queueSaveDialog(answer: string | null): void {
    this.saveAnswers.push(answer);
  }
  emitOpenRequest(requests: T.OpenRequest[]): void {
    for (const listener of [...this.openListeners]) listener(requests);
  }
  emitMenuCommand(id: string): void {
    for (const listener of [...this.menuListeners]) listener(id);
  }
  /** Runs the close-request listeners in order; false at the first that answers false. */
  async requestClose(): Promise<boolean> {
    for (const listener of [...this.closeListeners]) if (!(await listener())) return false;
    return true;
  }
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
  /** Holds every large-file index after its current slice until released. */
  largeFileHoldIndexing(hold: boolean): void {
    this.largeFiles.holdIndexing(hold);
  }
  largeFileHandles(): LargeFileHandleRecord[] {
    return this.largeFiles.handles();
  }
  /** The git answers for a file; null forgets them. */
  setGitFile(path: string, answers: GitFileAnswers | null): void {
    this.git.set(path, answers);
  }
  setClipboardText(text: string | null): void {
    this.clipboardText = text;
  }
  configureDefaultApps(state: Partial<DefaultAppsState>): void {
    this.store.set(DEFAULT_APPS_KEY, JSON.stringify({ ...this.defaultApps(), ...state }));
  }
  writeConfigBinary(name: string, bytes: Uint8Array): void {
    this.store.set(CONFIG_B64_PREFIX + name, toBase64(bytes));
  }
  get httpRequests() {
    return this.http.httpRequests;
  }
  defaultAppsState(): DefaultAppsState {
    return this.defaultApps();
  }
  defaultAppsSettingsOpened(): number {
    return this.settingsOpened;
  }
  /** The text of a simulated file, or null. */
  readFileText(path: string): string | null {
    const file = this.fs.files.get(normalizePath(path));
    return file ? new TextDecoder().decode(file.bytes) : null;
  }
}
