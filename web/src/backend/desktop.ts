// The Backend of the desktop build: every method is a command call over the host bridge.
// Loaded as a chunk of its own, only when the host bridge is present.
import { BackendError, cancelled } from './errors';
import type { HostBridge, HostChannel } from './host-bridge';
import { JobIds, withAbort } from './jobs';
import { buildPrintRoot } from './print-root';
import type * as T from './types';
import {
  asBytes,
  clampFetchBytes,
  clampReadBytes,
  decodeHunks,
  decodeUtf8,
  encodeLineIds,
  encodeMeta,
  unpackFrame,
  utf8Bytes,
} from './wire';

export const DESKTOP_KIND = 'desktop';

type Channel = HostChannel & { close(): void };

export class DesktopBackend implements T.Backend {
  readonly kind = DESKTOP_KIND;
  platform: string | null = null;
  private readonly ids = new JobIds();
  private readonly menuListeners = new Set<(id: string) => void>();
  private menuQueue: Promise<void> = Promise.resolve();
  private pendingMenu: { model: T.AppMenuModel } | null = null;
  /** The last model realised; this host has no native menu bar to draw it in. */
  realisedMenu: T.AppMenuModel | null = null;
  menuBuilds = 0;

  constructor(private readonly host: HostBridge) {}

  // ---- command plumbing ----

  private async call<R>(command: string, args?: T.JsonObject): Promise<R> {
    try {
      return (await this.host.invoke(command, args)) as R;
    } catch (error) {
      throw BackendError.from(error);
    }
  }

  private async callRaw<R>(command: string, body: Uint8Array, meta: T.JsonObject): Promise<R> {
    try {
      return (await this.host.invokeRaw(command, body, encodeMeta(meta))) as R;
    } catch (error) {
      throw BackendError.from(error);
    }
  }

  /** A channel that lives for one call: closed when the call settles. */
  private async withChannel<R>(onMessage: (message: unknown) => void, run: (channel: Channel) => Promise<R>): Promise<R> {
    const channel = this.host.channel(onMessage);
    try {
      return await run(channel);
    } finally {
      channel.close();
    }
  }

  // ---- shell, configuration and window ----

  async bootstrap(): Promise<T.BootstrapInfo> {
    const info = await this.call<T.BootstrapInfo>('bootstrap');
    this.platform = info.platform;
    return info;
  }
  configRead(name: string) {
    return this.call<string | null>('config_read', { name });
  }
  async configWrite(name: string, data: string) {
    await this.call('config_write', { name, data });
  }
  async configDelete(name: string) {
    await this.call('config_delete', { name });
  }
  configList(dir: string) {
    return this.call<string[]>('config_list', { dir });
  }
  async quit() {
    await this.call('app_quit');
  }
  onOpenRequest(callback: (requests: T.OpenRequest[]) => void) {
    return this.host.listen('vl://open', (payload) => callback((payload as T.OpenRequest[]) ?? []));
  }
  onCloseRequested(callback: () => boolean | Promise<boolean>) {
    // The host never closes the window by itself, so the close is already cancelled here.
    const ask = async () => {
      if (await callback()) await this.quit();
    };
    const run = () => {
      ask().catch((error) => console.error('[vantorel] quit failed', error));
    };
    const offWindow = this.host.window.onCloseRequested(run);
    const offEvent = this.host.listen('vl://quit-requested', run);
    return () => {
      offWindow();
      offEvent();
    };
  }
  setTitle(title: string) {
    return this.host.window.setTitle(title);
  }
  setFullscreen(on: boolean) {
    return this.host.window.setFullscreen(on);
  }
  isFullscreen() {
    return this.host.window.isFullscreen();
  }
  setAlwaysOnTop(on: boolean) {
    return this.host.window.setAlwaysOnTop(on);
  }
  onFileDrop(onDrop: (paths: string[]) => void, onHover?: (hovering: boolean) => void) {
    return this.host.onFileDrop((event) => {
      switch (event.type) {
        case 'enter':
          onHover?.(event.paths.length > 0);
          break;
        case 'leave':
          onHover?.(false);
          break;
        case 'drop':
          onHover?.(false);
          if (event.paths.length > 0) onDrop(event.paths);
          break;
        case 'over':
          break;
      }
    });
  }
  capabilities(): T.Capabilities {
    const nativeMenu =
      this.platform !== null
        ? this.platform === 'macos'
        : typeof navigator !== 'undefined' && /mac/i.test(navigator.platform ?? '');
    return { nativeMenu, nativeClipboard: true };
  }
  setAppMenu(model: T.AppMenuModel): Promise<void> {
    this.pendingMenu = { model };
    this.menuQueue = this.menuQueue
      .then(() => this.flushMenu())
      .catch((error) => console.error('[vantorel] native menu failed', error));
    return this.menuQueue;
  }
  private flushMenu() {
    const pending = this.pendingMenu;
    this.pendingMenu = null;
    if (!pending) return;
    // The Linux host has no native application menu: the page draws its own menu bar
    // (capabilities().nativeMenu is false), so realising only records the model.
    this.realisedMenu = pending.model;
    this.menuBuilds++;
  }
  onMenuCommand(callback: (id: string) => void) {
    this.menuListeners.add(callback);
    return () => {
      this.menuListeners.delete(callback);
    };
  }
  async showOpenDialog(options: T.OpenDialogOptions) {
    const dialogs = await import('./desktop-dialogs');
    return dialogs.showOpenDialog(this.host, options).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async showSaveDialog(options: T.SaveDialogOptions) {
    const dialogs = await import('./desktop-dialogs');
    return dialogs.showSaveDialog(this.host, options).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async openExternal(url: string) {
    const opener = await import('./desktop-opener');
    await opener.openExternal(this.host, url).catch((e) => Promise.reject(BackendError.from(e)));
  }
  async revealInFolder(path: string) {
    const opener = await import('./desktop-opener');
    await opener.revealInFolder(this.host, path).catch((e) => Promise.reject(BackendError.from(e)));
  }

  // ---- documents ----

  private unpackText(path: string, reply: unknown): T.OpenedFile {
    const { head, payload } = unpackFrame(reply);
    return { path, text: decodeUtf8(payload), meta: head.meta as T.TextMeta, stat: head.stat as T.FileStat };
  }
  async openFile(path: string, options: T.OpenOptions = {}) {
    return this.unpackText(path, await this.call('file_open', { path, options }));
  }
  saveFile(path: string, text: string, target: T.SaveTarget) {
    return this.callRaw<T.SaveOutcome>('file_save', utf8Bytes(text), { path, target });
  }
  stat(path: string) {
    return this.call<T.FileStat | null>('file_stat', { path });
  }
  hashFiles(paths: string[], algorithm: T.HashAlgorithm, options: T.ProgressOptions<T.HashProgress> = {}) {
    const id = this.ids.next('hash');
    return withAbort(
      options.signal,
      'hashing cancelled',
      () => this.call('hash_cancel', { id }),
      () =>
        this.withChannel(
          (m) => options.onProgress?.(m as T.HashProgress),
          (onProgress) => this.call<T.FileHash[]>('hash_files', { id, paths, algorithm, onProgress }),
        ),
    );
  }
  readClipboardText(options?: { skipConcealed?: boolean }) {
    return this.call<string | null>('clipboard_read_text', { skipConcealed: options?.skipConcealed ?? false });
  }

  // ---- file system ----

  listDir(path: string) {
    return this.call<T.DirEntry[]>('fs_list_dir', { path });
  }
  async createFile(path: string) {
    await this.call('fs_create_file', { path });
  }
  async createDir(path: string) {
    await this.call('fs_create_dir', { path });
  }
  async renamePath(from: string, to: string) {
    await this.call('fs_rename', { from, to });
  }
  async trashPath(path: string) {
    await this.call('fs_trash', { path });
  }
  async openPath(path: string) {
    await this.call('fs_open_path', { path });
  }
  async openTerminal(dir: string) {
    await this.call('fs_open_terminal', { dir });
  }
  walkFiles(roots: string[], options: T.WalkOptions, onBatch: (paths: string[]) => void): T.WalkHandle {
    const id = this.ids.next('walk');
    let stopped = false;
    let settled = false;
    let delivered = 0;
    let expected = -1;
    const channel = this.host.channel((message) => {
      const batch = message as string[];
      delivered += batch.length;
      if (!stopped) onBatch(batch);
      if (expected >= 0 && delivered >= expected) channel.close();
    });
    const done = this.call<T.WalkSummary>('fs_walk_files', { id, roots, options, onBatch: channel }).then(
      (summary) => {
        settled = true;
        // Batches may still be on their way; the summary says how many paths to expect.
        expected = summary.files;
        if (stopped || delivered >= expected) channel.close();
        return summary;
      },
      (error) => {
        settled = true;
        channel.close();
        throw error;
      },
    );
    return {
      done,
      cancel: () => {
        if (stopped) return;
        stopped = true;
        if (settled) {
          channel.close();
          return;
        }
        this.call('fs_walk_cancel', { id }).catch(() => undefined);
      },
    };
  }
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void) {
    const id = this.ids.nextWatch(false);
    const channel = this.host.channel((m) => onEvent(m as T.FsEvent[]));
    const started = this.call('watch_start', { id, paths, recursive: options.recursive, onEvent: channel }).catch(
      (error) => console.error('[vantorel] watch failed', error),
    );
    let disposed = false;
    return () => {
      if (disposed) return;
      disposed = true;
      void started.then(() => this.call('watch_stop', { id }).catch(() => undefined)).finally(() => channel.close());
    };
  }
  watchFolders(options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void): T.FolderWatch {
    const id = this.ids.nextWatch(true);
    const recursive = options.recursive;
    const channel = this.host.channel((m) => onEvent(m as T.FsEvent[]));
    let chain: Promise<unknown> = Promise.resolve();
    let disposed = false;
    const step = <R>(run: () => Promise<R>, fallback: R): Promise<R> => {
      const next = chain.then(run).catch((error) => {
        console.error('[vantorel] folder watch failed', error);
        return fallback;
      });
      chain = next;
      return next;
    };
    void step(() => this.call('watch_start', { id, paths: [], recursive, onEvent: channel }), null);
    return {
      add: (paths) => {
        if (disposed || paths.length === 0) return Promise.resolve([]);
        return step(() => this.call<string[]>('watch_add', { id, paths, recursive }), [...paths]);
      },
      remove: (paths) => {
        if (disposed || paths.length === 0) return Promise.resolve();
        return step(async () => {
          await this.call('watch_remove', { id, paths });
        }, undefined);
      },
      dispose: () => {
        if (disposed) return;
        disposed = true;
        void step(async () => {
          await this.call('watch_stop', { id });
        }, undefined).finally(() => channel.close());
      },
    };
  }
  defaultAppsStatus(exts: Iterable<string>) {
    return this.call<T.DefaultAppStatus[]>('default_apps_status', { exts: Array.from(exts) });
  }
  setDefaultApps(exts: Iterable<string>) {
    return this.call<T.DefaultAppResult[]>('default_apps_set', { exts: Array.from(exts) });
  }
  async openDefaultAppsSettings() {
    await this.call('default_apps_open_system_settings');
  }

  // ---- search ----

  async findInFiles(id: string, request: T.JsonObject, onEvent: (event: T.JsonObject) => void) {
    let failure: { error: unknown } | null = null;
    let markDone!: () => void;
    const done = new Promise<void>((ok) => (markDone = ok));
    const channel = this.host.channel((message) => {
      const event = message as T.JsonObject;
      const isDone = event?.type === 'done';
      if (!failure) {
        try {
          onEvent(event);
        } catch (error) {
          failure = { error };
          if (!isDone) this.call('find_in_files_cancel', { id }).catch(() => undefined);
        }
      }
      if (isDone) markDone();
    });
    try {
      await this.call('find_in_files_start', { id, request, onEvent: channel });
      await done;
    } finally {
      channel.close();
    }
    if (failure) throw (failure as { error: unknown }).error;
  }
  async cancelFindInFiles(id: string) {
    await this.call('find_in_files_cancel', { id });
  }

  // ---- large files, hex, tail ----

  async readTail(path: string, offset: number, encoding: string, maxBytes?: number) {
    const { head, payload } = unpackFrame(
      await this.call('tail_read', { path, offset, encoding, maxBytes: maxBytes ?? null }),
    );
    return { ...head, text: decodeUtf8(payload) } as T.TailResult;
  }
  /** The progress channel of an open large file outlives the open call: it closes with the handle. */
  private readonly largeFileChannels = new Map<number, { close(): void }>();
  async largeFileOpen(path: string, options: T.JsonObject, onProgress: (progress: unknown) => void) {
    const channel = this.host.channel(onProgress);
    try {
      const info = await this.call<T.JsonObject>('largefile_open', { path, options, onProgress: channel });
      this.largeFileChannels.set(Number(info.id), channel);
      return info;
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number) {
    return this.call('largefile_read_lines', { id, start, count, maxChars, maxTotal });
  }
  largeFileReadTail(id: number, count: number, maxChars: number) {
    return this.call('largefile_read_tail', { id, count, maxChars });
  }
  private largeFileScan(command: string, id: number, query: T.JsonObject, options: T.ProgressOptions<unknown>) {
    const scanId = this.ids.next('scan');
    return withAbort(
      options.signal,
      'search cancelled',
      () => this.call('largefile_cancel', { scanId }),
      () =>
        this.withChannel(
          (m) => options.onProgress?.(m),
          (onProgress) => this.call<T.JsonObject>(command, { id, scanId, query, onProgress }),
        ),
    );
  }
  largeFileSearch(id: number, query: T.JsonObject, options: T.ProgressOptions<unknown> = {}) {
    return this.largeFileScan('largefile_search', id, query, options);
  }
  largeFileCount(id: number, query: T.JsonObject, options: T.ProgressOptions<unknown> = {}) {
    return this.largeFileScan('largefile_count', id, query, options);
  }
  largeFileRefresh(id: number) {
    return this.call('largefile_refresh', { id });
  }
  async largeFileClose(id: number) {
    this.largeFileChannels.get(id)?.close();
    this.largeFileChannels.delete(id);
    await this.call('largefile_close', { id });
  }
  hexReadSlice(path: string, offset: number, length: number) {
    return this.call<T.HexSlice>('hex_read_slice', { path, offset, length });
  }
  hexFindBytes(path: string, needle: number[], startOffset: number, options: { signal?: AbortSignal } = {}) {
    const id = this.ids.next('hexfind');
    return withAbort(
      options.signal,
      'search cancelled',
      () => this.call('hex_find_cancel', { id }),
      () => this.call<number | null>('hex_find_bytes', { path, needle, startOffset, id }),
    );
  }

  // ---- processes and terminal ----

  async runProcess(id: string, request: T.JsonObject, onEvent: (event: T.JsonObject) => void) {
    let pending = 0;
    let scheduled = false;
    const acknowledge = () => {
      scheduled = false;
      const count = pending;
      pending = 0;
      if (count > 0) this.call('process_ack', { id, count }).catch(() => undefined);
    };
    // The run's events follow the reply, so the channel stays open until its "exit" event.
    const channel = this.host.channel((message) => {
      const event = message as T.JsonObject;
      if (event?.type === 'exit') {
        channel.close();
        onEvent(event);
        return;
      }
      try {
        onEvent(event);
      } finally {
        pending++;
        if (!scheduled) {
          scheduled = true;
          setTimeout(acknowledge, 0);
        }
      }
    });
    try {
      return await this.call('process_run', { id, request, onEvent: channel });
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  async killProcess(id: string) {
    await this.call('process_kill', { id });
  }
  async ptySpawn(id: string, request: T.JsonObject, onEvent: (event: T.JsonObject) => void) {
    // The terminal's channel lives as long as the session: its "exit" event is the last one.
    const channel = this.host.channel((message) => {
      const event = message as T.JsonObject;
      if (event?.type === 'exit') channel.close();
      onEvent(event);
    });
    try {
      await this.call('pty_spawn', { id, request, onEvent: channel });
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  ptyAck(id: string, count: number) {
    if (count > 0) this.call('pty_ack', { id, count }).catch(() => undefined);
  }
  async ptyWrite(id: string, data: string) {
    await this.call('pty_write', { id, data });
  }
  async ptyResize(id: string, cols: number, rows: number) {
    await this.call('pty_resize', { id, cols, rows });
  }
  async ptyKill(id: string) {
    await this.call('pty_kill', { id });
  }
  findProgram(program: string) {
    return this.call('pty_which', { program });
  }

  // ---- HTTP and git ----

  httpRequest(request: T.JsonObject, body?: Uint8Array | null, options: { signal?: AbortSignal } = {}) {
    const id = this.ids.next('http');
    return withAbort(
      options.signal,
      'the request was cancelled',
      () => this.call('http_cancel', { id }),
      async () => {
        const { head, payload } = unpackFrame(await this.callRaw('http_request', body ?? new Uint8Array(0), { id, request }));
        return { ...head, body: payload.slice() } as T.HttpResult;
      },
    );
  }
  gitFileInfo(path: string) {
    return this.call('git_file_info', { path });
  }
  gitBlameLine(path: string, line: number) {
    return this.call('git_blame_line', { path, line });
  }

  // ---- log analyzer ----

  /** Runs a log job; an already aborted signal fails before a job id is taken. */
  private logJob<R>(signal: AbortSignal | undefined, run: (id: string) => Promise<R>): Promise<R> {
    if (signal?.aborted) return Promise.reject(cancelled('log analysis cancelled'));
    const id = this.ids.next('log');
    return withAbort(signal, 'log analysis cancelled', () => this.call('log_cancel', { id }), () => run(id));
  }
  logAnalyze(source: T.LogSource, options: T.JsonObject, opts: T.ProgressOptions<unknown> = {}) {
    return this.logJob(
      opts.signal,
      (id) =>
        'text' in source
          ? this.callRaw('log_analyze_text', utf8Bytes(source.text), { id, options })
          : this.withChannel(
              (m) => opts.onProgress?.(m),
              (onProgress) => this.call('log_analyze', { id, path: source.path, options, onProgress }),
            ),
    );
  }
  logFilter(
    source: T.LogSource,
    options: T.JsonObject,
    onRows: (rows: unknown[]) => void,
    opts: T.ProgressOptions<{ bytes: number; total: number; lines: number }> = {},
  ) {
    return this.logJob(opts.signal, async (id) => {
      if ('text' in source) {
        const answer = await this.callRaw<{ rows: unknown[]; summary: unknown }>('log_filter_text', utf8Bytes(source.text), {
          id,
          options,
        });
        if (answer.rows.length > 0) onRows(answer.rows);
        return answer.summary;
      }
      return this.withChannel(
        (message) => {
          const m = message as { type?: string; rows?: unknown[]; bytes: number; total: number; lines: number };
          if (m.type === 'rows') onRows(m.rows ?? []);
          else opts.onProgress?.({ bytes: m.bytes, total: m.total, lines: m.lines });
        },
        (onEvent) => this.call('log_filter', { id, path: source.path, options, onEvent }),
      );
    });
  }

  // ---- languages, compare, previews ----

  udlFolderPath() {
    return this.call<string>('udl_folder');
  }
  diffLines(idsA: ArrayLike<number>, idsB: ArrayLike<number>, options: { signal?: AbortSignal; budget?: number } = {}) {
    // An already aborted compare takes no job number.
    if (options.signal?.aborted) return Promise.reject(cancelled('comparison cancelled'));
    const id = this.ids.next('cmp');
    return withAbort(
      options.signal,
      'comparison cancelled',
      () => this.call('compare_cancel', { id }),
      async () =>
        decodeHunks(await this.callRaw('compare_diff_lines', encodeLineIds(idsA, idsB), { id, budget: options.budget ?? null })),
    );
  }
  async readFileBytes(path: string, maxBytes: number) {
    return asBytes(await this.call('mdpreview_read_bytes', { path, maxBytes: clampReadBytes(maxBytes) }));
  }
  async print(html: string, _options?: T.JsonObject) {
    if (await buildPrintRoot(html)) await this.call('print_webview');
  }
  writeClipboardFormats(formats: { text: string; html?: string; rtf?: string }) {
    return this.call('clipboard_write_formats', {
      formats: { text: formats.text, html: formats.html ?? null, rtf: formats.rtf ?? null },
    });
  }

  // ---- remote files ----

  remoteConnect(request: T.JsonObject) {
    return this.call('remote_connect', { request });
  }
  async remoteDisconnect(siteId: string) {
    await this.call('remote_disconnect', { siteId });
  }
  async remoteForgetSecret(siteId: string) {
    await this.call('remote_forget_secret', { siteId });
  }
  async remoteTrustHost(hostKey: T.JsonObject) {
    await this.call('remote_trust_host', { hostKey });
  }
  async remoteForgetHost(host: string, port: number) {
    await this.call('remote_forget_host', { host, port });
  }
  remoteList(siteId: string, path: string) {
    return this.call('remote_list', { siteId, path });
  }
  remoteStat(siteId: string, path: string) {
    return this.call('remote_stat', { siteId, path });
  }
  remoteMkdir(siteId: string, path: string) {
    return this.call('remote_mkdir', { siteId, path });
  }
  remoteCreateFile(siteId: string, path: string) {
    return this.call('remote_create_file', { siteId, path });
  }
  async remoteReadText(siteId: string, path: string, options: T.OpenOptions = {}) {
    return this.unpackText(path, await this.call('remote_read_text', { siteId, path, options }));
  }
  remoteWriteText(siteId: string, path: string, text: string, target: T.SaveTarget) {
    return this.callRaw<T.SaveOutcome>('remote_write_text', utf8Bytes(text), { siteId, path, target });
  }
  async remoteRename(siteId: string, from: string, to: string) {
    await this.call('remote_rename', { siteId, from, to });
  }
  async remoteDelete(siteId: string, path: string, recursive: boolean) {
    await this.call('remote_delete', { siteId, path, recursive });
  }
  async remoteChmod(siteId: string, path: string, mode: number) {
    await this.call('remote_chmod', { siteId, path, mode });
  }
  private transfer<R>(
    command: string,
    args: T.JsonObject,
    options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
  ) {
    const id = this.ids.nextTransfer();
    return withAbort(
      options.signal,
      'transfer cancelled',
      () => this.call('remote_cancel', { id }),
      () =>
        this.withChannel(
          (m) => {
            const p = m as { done: number; total: number };
            options.onProgress?.(p.done, p.total);
          },
          (onEvent) => this.call<R>(command, { ...args, id, onEvent }),
        ),
    );
  }
  remoteDownload(
    siteId: string,
    remotePath: string,
    localPath: string,
    options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void } = {},
  ) {
    return this.transfer<unknown>('remote_download', { siteId, remotePath, localPath }, options);
  }
  remoteUpload(
    siteId: string,
    localPath: string,
    remotePath: string,
    options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void } = {},
  ) {
    return this.transfer<T.FileStat>('remote_upload', { siteId, localPath, remotePath }, options);
  }

  // ---- plugins and the store ----

  pluginsFolderPath() {
    return this.call<string>('plugins_folder');
  }
  pluginsList() {
    return this.call('plugins_list');
  }
  pluginFiles(id: string) {
    return this.call('plugin_files', { id });
  }
  pluginRemove(id: string) {
    return this.call('plugin_remove', { id });
  }
  async pluginReadFile(id: string, path: string) {
    return asBytes(await this.call('plugin_read', { id, path }));
  }
  pluginRealPath(path: string) {
    return this.call<string>('plugin_real_path', { path });
  }
  async pluginFetch(request: T.PluginFetchRequest) {
    const { url, host, method, headers, timeoutMs, maxBytes, body } = request;
    const reply = await this.callRaw('plugin_fetch', body ?? new Uint8Array(0), {
      url,
      host,
      method,
      headers,
      timeoutMs,
      maxBytes: clampFetchBytes(maxBytes),
    });
    const { head, payload } = unpackFrame(reply);
    return { ...head, body: payload.slice() } as T.HttpResult;
  }
  async installPlugin(source: T.PluginInstallSource, options: T.PluginInstallOptions = {}) {
    const expectedId = options.expectedId ?? null;
    let prepared: T.JsonObject;
    if ('url' in source) {
      const job = this.ids.next('install');
      prepared = await withAbort(
        options.signal,
        'the install was cancelled',
        () => this.call('plugin_install_abort', { job }),
        () =>
          this.withChannel(
            (m) => options.onProgress?.(m),
            (onProgress) =>
              this.call<T.JsonObject>('plugin_install_download', {
                job,
                url: source.url,
                sha256: source.sha256 ?? null,
                expectedId,
                onProgress,
              }),
          ),
      );
    } else {
      const isBytes = 'bytes' in source;
      prepared = await this.callRaw<T.JsonObject>('plugin_install_prepare', isBytes ? source.bytes : new Uint8Array(0), {
        source: isBytes ? { kind: 'bytes' } : { kind: 'path', path: source.path },
        expectedId,
      });
    }
    const { token, ...rest } = prepared;
    const cancelInstall = () => this.call('plugin_install_cancel', { token }).catch(() => undefined);
    let accepted = true;
    if (options.review) {
      try {
        accepted = await options.review(rest);
      } catch (error) {
        await cancelInstall();
        throw error;
      }
    }
    if (!accepted || options.signal?.aborted) {
      await cancelInstall();
      throw cancelled('the install was cancelled');
    }
    return this.call('plugin_install_commit', { token });
  }
  pluginRegistryFetch(request: { url: string; publicKey: string; allowUnsigned: boolean }, options: { signal?: AbortSignal } = {}) {
    const job = this.ids.next('install');
    return withAbort(
      options.signal,
      'download: the download was cancelled',
      () => this.call('plugin_install_abort', { job }),
      () => this.call('plugin_registry_fetch', { job, ...request }),
    );
  }
}

export function createDesktopBackend(host: HostBridge): DesktopBackend {
  return new DesktopBackend(host);
}
