// The front end's only way to the back end and to the host window. Shapes that belong to
// later features stay loose (`JsonObject`) until those features define them.
import type { HashAlgorithm } from '../base/digests';

export type JsonObject = Record<string, unknown>;

export interface OpenRequest {
  path: string;
  line?: number;
  column?: number;
  readOnly?: boolean;
  language?: string;
  monitor?: boolean;
  diffWith?: string;
  hex?: boolean;
  inlineText?: string;
}

export interface EncodingInfo {
  id: string;
  label: string;
  group: string;
}

export interface BootstrapInfo {
  platform: string;
  version: string;
  homeDir: string;
  pendingOpens: OpenRequest[];
  flags: { noSession: boolean; multiInstance: boolean };
  encodings: EncodingInfo[];
  appDir: string;
  exePath: string;
  buildCommit: string;
}

export interface FileStat {
  size: number;
  mtimeMs: number;
  readonly: boolean;
  isDir?: boolean;
  [key: string]: unknown;
}

export type Eol = 'crlf' | 'lf' | 'cr';

export interface DetectOptions {
  sampleLimit?: number | null;
  ansi?: string | null;
  localeHint?: string | null;
  asciiAsAnsi?: boolean;
}

export interface OpenOptions {
  encoding?: string | null;
  detect?: DetectOptions;
  maxSize?: number | null;
  preserveMixedEol?: boolean;
  defaultEol?: Eol | null;
}

export interface TextMeta {
  encoding: string;
  bom: boolean;
  eol: Eol;
  eolStats: { crlf: number; lf: number; cr: number };
  mixedEol: boolean;
  eolPreserved: boolean;
  lossy: boolean;
  binary: boolean;
  detectedBy: string;
}

export interface OpenedFile {
  path: string;
  text: string;
  meta: TextMeta;
  stat: FileStat;
}

export interface SaveTarget {
  encoding: string;
  bom: boolean;
  eol: Eol;
  preserveEol?: boolean;
  replaceUnmappable?: boolean;
}

export interface Unmappable {
  line: number;
  column: number;
  ch: string;
  count: number;
}

export type SaveOutcome = { kind: 'saved'; stat: FileStat } | { kind: 'unmappable'; unmappable: Unmappable };

export type { HashAlgorithm } from '../base/digests';
export interface HashProgress {
  index: number;
  path: string;
  done: number;
  total: number;
}
export interface FileHash {
  path: string;
  hash?: string;
  error?: { code: string; message: string; path?: string };
}

export interface DirEntry {
  name: string;
  path: string;
  kind: 'file' | 'dir' | 'symlink';
  targetKind?: 'file' | 'dir' | 'symlink';
  size: number;
  mtimeMs: number;
  hidden: boolean;
}

export interface WalkOptions {
  respectGitignore?: boolean;
  exclude?: string[];
  maxFiles?: number;
  includeHidden?: boolean;
}
export interface WalkSummary {
  files: number;
  truncated: boolean;
  cancelled: boolean;
}
export interface WalkHandle {
  done: Promise<WalkSummary>;
  cancel(): void;
}

export type FsEventKind = 'create' | 'modify' | 'remove' | 'rename' | 'other';
export interface FsEvent {
  kind: FsEventKind;
  paths: string[];
}

export interface FolderWatch {
  /** Resolves to the paths that could not be watched. */
  add(paths: string[]): Promise<string[]>;
  remove(paths: string[]): Promise<void>;
  dispose(): void;
}

export interface DefaultAppStatus {
  ext: string;
  isDefault: boolean;
  handler: string | null;
  supported: boolean;
}
export interface DefaultAppResult {
  ext: string;
  ok: boolean;
  error: string | null;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface Capabilities {
  nativeMenu: boolean;
  nativeClipboard: boolean;
}

/** The menu model handed to the native application menu; its shape belongs to the menu bridge. */
export type AppMenuModel = unknown;

export interface ProgressOptions<P> {
  signal?: AbortSignal;
  onProgress?: (progress: P) => void;
}

export interface TailResult {
  text: string;
  newOffset: number;
  size: number;
  truncated: boolean;
  lossy: boolean;
  [key: string]: unknown;
}

export interface DiffLinesResult {
  hunks: Array<{ fromA: number; toA: number; fromB: number; toB: number }>;
  truncated: boolean;
}

export interface HttpResult extends JsonObject {
  body: Uint8Array;
}

export type LogSource = { text: string } | { path: string };

export interface PluginFetchRequest {
  url: string;
  host: string;
  method: string;
  headers: JsonObject | Array<[string, string]>;
  timeoutMs: number;
  maxBytes: number;
  body?: Uint8Array | null;
}

export type PluginInstallSource = { url: string; sha256?: string } | { bytes: Uint8Array } | { path: string };
export interface PluginInstallOptions {
  signal?: AbortSignal;
  onProgress?: (progress: unknown) => void;
  expectedId?: string | null;
  review?: (prepared: JsonObject) => boolean | Promise<boolean>;
}

/** One window of a file's bytes; `offset` is the file size when the request lay past the end. */
export interface HexSlice {
  totalSize: number;
  offset: number;
  bytes: number[];
}

export interface Backend {
  readonly kind: string;

  // Shell, configuration and window.
  bootstrap(): Promise<BootstrapInfo>;
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
  configDelete(name: string): Promise<void>;
  configList(dir: string): Promise<string[]>;
  quit(): Promise<void>;
  onOpenRequest(callback: (requests: OpenRequest[]) => void): () => void;
  onCloseRequested(callback: () => boolean | Promise<boolean>): () => void;
  setTitle(title: string): Promise<void>;
  setFullscreen(on: boolean): Promise<void>;
  isFullscreen(): Promise<boolean>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  onFileDrop(onDrop: (paths: string[]) => void, onHover?: (hovering: boolean) => void): () => void;
  capabilities(): Capabilities;
  setAppMenu(model: AppMenuModel): Promise<void>;
  onMenuCommand(callback: (id: string) => void): () => void;
  showOpenDialog(options: OpenDialogOptions): Promise<string[] | null>;
  showSaveDialog(options: SaveDialogOptions): Promise<string | null>;
  openExternal(url: string): Promise<void>;
  revealInFolder(path: string): Promise<void>;

  // Documents and editing.
  openFile(path: string, options?: OpenOptions): Promise<OpenedFile>;
  saveFile(path: string, text: string, target: SaveTarget): Promise<SaveOutcome>;
  stat(path: string): Promise<FileStat | null>;
  hashFiles(paths: string[], algorithm: HashAlgorithm, options?: ProgressOptions<HashProgress>): Promise<FileHash[]>;
  readClipboardText(options?: { skipConcealed?: boolean }): Promise<string | null>;

  // File system and workspace.
  listDir(path: string): Promise<DirEntry[]>;
  createFile(path: string): Promise<void>;
  createDir(path: string): Promise<void>;
  renamePath(from: string, to: string): Promise<void>;
  trashPath(path: string): Promise<void>;
  openPath(path: string): Promise<void>;
  openTerminal(dir: string): Promise<void>;
  walkFiles(roots: string[], options: WalkOptions, onBatch: (paths: string[]) => void): WalkHandle;
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): () => void;
  watchFolders(options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): FolderWatch;
  defaultAppsStatus(exts: Iterable<string>): Promise<DefaultAppStatus[]>;
  setDefaultApps(exts: Iterable<string>): Promise<DefaultAppResult[]>;
  openDefaultAppsSettings(): Promise<void>;

  // Search.
  findInFiles(id: string, request: JsonObject, onEvent: (event: JsonObject) => void): Promise<void>;
  cancelFindInFiles(id: string): Promise<void>;

  // Large files, hex view and tail.
  readTail(path: string, offset: number, encoding: string, maxBytes?: number): Promise<TailResult>;
  largeFileOpen(path: string, options: JsonObject, onProgress: (progress: unknown) => void): Promise<JsonObject>;
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number): Promise<unknown>;
  /** The last lines, read back from the end before the index reaches them: {start (null until the index is complete), lines, progress}. */
  largeFileReadTail(id: number, count: number, maxChars: number): Promise<unknown>;
  largeFileSearch(id: number, query: JsonObject, options?: ProgressOptions<unknown>): Promise<JsonObject>;
  largeFileCount(id: number, query: JsonObject, options?: ProgressOptions<unknown>): Promise<JsonObject>;
  largeFileRefresh(id: number): Promise<unknown>;
  largeFileClose(id: number): Promise<void>;
  hexReadSlice(path: string, offset: number, length: number): Promise<HexSlice>;
  hexFindBytes(path: string, needle: number[], startOffset: number, options?: { signal?: AbortSignal }): Promise<number | null>;

  // Processes and terminal.
  runProcess(id: string, request: JsonObject, onEvent: (event: JsonObject) => void): Promise<unknown>;
  killProcess(id: string): Promise<void>;
  ptySpawn(id: string, request: JsonObject, onEvent: (event: JsonObject) => void): Promise<void>;
  ptyAck(id: string, count: number): void;
  ptyWrite(id: string, data: string): Promise<void>;
  ptyResize(id: string, cols: number, rows: number): Promise<void>;
  ptyKill(id: string): Promise<void>;
  findProgram(program: string): Promise<unknown>;

  // HTTP and git.
  httpRequest(request: JsonObject, body?: Uint8Array | null, options?: { signal?: AbortSignal }): Promise<HttpResult>;
  gitFileInfo(path: string): Promise<unknown>;
  gitBlameLine(path: string, line: number): Promise<unknown>;

  // Log analyzer.
  logAnalyze(source: LogSource, options: JsonObject, opts?: ProgressOptions<unknown>): Promise<unknown>;
  logFilter(
    source: LogSource,
    options: JsonObject,
    onRows: (rows: unknown[]) => void,
    opts?: ProgressOptions<{ bytes: number; total: number; lines: number }>,
  ): Promise<unknown>;

  // Languages, compare, previews and printing.
  udlFolderPath(): Promise<string>;
  diffLines(idsA: ArrayLike<number>, idsB: ArrayLike<number>, options?: { signal?: AbortSignal; budget?: number }): Promise<DiffLinesResult>;
  readFileBytes(path: string, maxBytes: number): Promise<Uint8Array>;
  print(html: string, options?: JsonObject): Promise<void>;
  writeClipboardFormats(formats: { text: string; html?: string; rtf?: string }): Promise<unknown>;

  // Remote files.
  remoteConnect(request: JsonObject): Promise<unknown>;
  remoteDisconnect(siteId: string): Promise<void>;
  remoteForgetSecret(siteId: string): Promise<void>;
  remoteTrustHost(hostKey: JsonObject): Promise<void>;
  remoteForgetHost(host: string, port: number): Promise<void>;
  remoteList(siteId: string, path: string): Promise<unknown>;
  remoteStat(siteId: string, path: string): Promise<unknown>;
  remoteMkdir(siteId: string, path: string): Promise<unknown>;
  remoteCreateFile(siteId: string, path: string): Promise<unknown>;
  remoteReadText(siteId: string, path: string, options?: OpenOptions): Promise<OpenedFile>;
  remoteWriteText(siteId: string, path: string, text: string, target: SaveTarget): Promise<SaveOutcome>;
  remoteRename(siteId: string, from: string, to: string): Promise<void>;
  remoteDelete(siteId: string, path: string, recursive: boolean): Promise<void>;
  remoteChmod(siteId: string, path: string, mode: number): Promise<void>;
  remoteDownload(
    siteId: string,
    remotePath: string,
    localPath: string,
    options?: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
  ): Promise<unknown>;
  remoteUpload(
    siteId: string,
    localPath: string,
    remotePath: string,
    options?: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
  ): Promise<FileStat>;

  // Plugins and the plugin store.
  pluginsFolderPath(): Promise<string>;
  pluginsList(): Promise<unknown>;
  pluginFiles(id: string): Promise<unknown>;
  pluginRemove(id: string): Promise<unknown>;
  pluginReadFile(id: string, path: string): Promise<Uint8Array>;
  pluginRealPath(path: string): Promise<string>;
  pluginFetch(request: PluginFetchRequest): Promise<HttpResult>;
  installPlugin(source: PluginInstallSource, options?: PluginInstallOptions): Promise<unknown>;
  pluginRegistryFetch(
    request: { url: string; publicKey: string; allowUnsigned: boolean },
    options?: { signal?: AbortSignal },
  ): Promise<unknown>;
}

/** What git knows about one file (`git_file_info`). */
export interface GitFileInfo {
  repoRoot: string;
  branch: string;
  relativePath: string;
  tracked: boolean;
  /** The text at HEAD; null when untracked, not in HEAD, binary, over 4 MiB or not UTF-8. */
  headText: string | null;
}

/** Who last changed one line (`git_blame_line`). */
export interface GitBlameInfo {
  commit: string;
  shortCommit: string;
  author: string;
  authorTime: number;
  summary: string;
  uncommitted: boolean;
}
