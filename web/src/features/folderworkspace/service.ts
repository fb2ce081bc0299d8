// The workspace service: roots, lazy listings, refreshes, locating paths, the outage memory,
// and saving and restoring "workspace.json".
import { Emitter, type Disposable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { DirEntry } from '../../backend/types';
import { compileExcludes, workspaceCollator, type EntryFilter } from './filter';
import { TaskPool, runLimited } from './limit';
import { baseName, isCaseInsensitiveOs, joinPath, PathRules, relativePath } from './paths';
import { WorkspaceTree, type WorkspaceNode } from './tree';
import { WorkspaceIndex } from './workspace-index';
import { CONFIG, FILES, type DomainSource } from '../../services/backend-domains';

export const PANEL_ID = 'workspace';
export const WORKSPACE_FILE = 'workspace.json';
export const SETTING_SHOW_HIDDEN = 'workspace.showHidden';
export const SETTING_EXCLUDE = 'workspace.exclude';
export const DEFAULT_EXCLUDE = ['.git', '.DS_Store', 'Thumbs.db'];

const PARALLEL_LISTINGS = 6;
const OUTAGE_WINDOW_MS = 60_000;
const REFRESH_DELAY_MS = 120;
const SAVE_DELAY_MS = 250;
const MAX_REEXPANSIONS = 500;

/** What the workspace uses of the App. */
export interface WorkspaceHost {
  /** The back-end domains the workspace calls: files, documents, watch, config and window. */
  readonly service: DomainSource['service'];
  readonly os: string;
  readonly settings: {
    get<V = unknown>(key: string): V;
    set(key: string, value: unknown): void;
  };
  /** Settings changes, those made before the feature's code arrived included. */
  readonly configurationChanged: (listener: (e: { keys: string[] }) => void) => Disposable;
  readonly i18n: { readonly locale: string; readonly onDidChangeLocale: (listener: (l: string) => void) => Disposable };
  readonly panels: {
    isOpen(id: string): boolean;
    open(id: string, activate?: boolean): void;
    readonly layout: { subscribe(listener: () => void): () => void };
  };
  readonly notifications: {
    show(input: { kind: 'info' | 'success' | 'warning' | 'error'; message: string; detail?: string }): number;
  };
  readonly dialogs: { readonly isOpen: boolean };
  t(key: string, options?: Record<string, unknown>): string;
}

export interface WorkspaceFile {
  version: 1;
  roots: string[];
  expanded: string[];
  selected: string | null;
  visible: boolean;
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v !== '') : [];
}

/** Reads "workspace.json"; anything that is not a JSON object counts as absent. */
export function parseWorkspaceFile(text: string | null): WorkspaceFile | null {
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const o = parsed as Record<string, unknown>;
  return {
    version: 1,
    roots: stringList(o.roots),
    expanded: stringList(o.expanded),
    selected: typeof o.selected === 'string' && o.selected !== '' ? o.selected : null,
    visible: o.visible === true,
  };
}

export function formatWorkspaceFile(file: WorkspaceFile): string {
  return `${JSON.stringify(file, null, 2)}\n`;
}

interface Outage {
  /** Remembered expanded folders: path key -> path. */
  folders: Map<string, string>;
  /** End of the re-expansion window; null while the root is still away. */
  until: number | null;
}

interface PendingRestore {
  expanded: Map<string, string>;
  selected: string | null;
  reexpansions: number;
  pool: TaskPool;
}

export function errorCodeOf(error: unknown): string {
  return BackendError.from(error).code;
}

export class WorkspaceService {
  readonly rules: PathRules;
  readonly tree: WorkspaceTree;
  readonly index: WorkspaceIndex;
  filter: EntryFilter = { showHidden: false, excludes: [] };
  collator: Intl.Collator;
  restored = false;
  userSelected = false;

  private readonly loads = new Map<WorkspaceNode, { again: boolean; done: Promise<void> }>();
  private readonly outages = new Map<WorkspaceNode, Outage>();
  private readonly outagePool = new TaskPool(PARALLEL_LISTINGS);
  private pending: PendingRestore | null = null;
  private refreshQueue = new Set<WorkspaceNode>();
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private saving: Promise<void> = Promise.resolve();
  private readonly disposables: Disposable[] = [];
  private readonly revealEmitter = new Emitter<{ focus: boolean }>();
  /** Asks the view to scroll the selection into view, and to focus the tree when `focus`. */
  readonly onReveal = this.revealEmitter.event;
  now: () => number = () => Date.now();
  /** The settings the filter was last read from. */
  private filterRead = '';

  constructor(readonly host: WorkspaceHost) {
    this.rules = new PathRules(isCaseInsensitiveOs(host.os));
    this.tree = new WorkspaceTree(this.rules);
    this.collator = workspaceCollator(host.i18n.locale);
    this.readFilter();
    this.index = new WorkspaceIndex({
      walkFiles: (roots, options, onBatch) => host.service(FILES).walkFiles(roots, options, onBatch),
      roots: () => this.tree.roots.map((r) => r.path),
      walkOptions: () => ({
        respectGitignore: true,
        exclude: stringList(host.settings.get(SETTING_EXCLUDE)),
        maxFiles: 200_000,
        includeHidden: host.settings.get<boolean>(SETTING_SHOW_HIDDEN) === true,
      }),
      rules: () => this.rules,
      now: () => this.now(),
    });
    this.disposables.push(
      host.configurationChanged(({ keys }) => {
        if (keys.some((k) => k === SETTING_SHOW_HIDDEN || k === SETTING_EXCLUDE || k === 'app.locale'))
          this.refilter(true);
      }),
      host.i18n.onDidChangeLocale(() => this.refilter()),
      this.tree.onDidChange(() => this.scheduleSave()),
    );
    const unsubscribe = host.panels.layout.subscribe(() => this.scheduleSave());
    this.disposables.push({ dispose: unsubscribe });
  }

  dispose(): void {
    for (const d of this.disposables) d.dispose();
    if (this.refreshTimer) clearTimeout(this.refreshTimer);
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.refreshTimer = this.saveTimer = null;
    this.index.dispose();
  }

  // ---- filter and order ----

  /** The settings the filter and order are read from, as one text. */
  private filterSource(): string {
    const { settings, i18n } = this.host;
    return JSON.stringify([settings.get(SETTING_SHOW_HIDDEN), settings.get(SETTING_EXCLUDE), i18n.locale]);
  }

  private readFilter(): void {
    this.filterRead = this.filterSource();
    const exclude = this.host.settings.get<unknown>(SETTING_EXCLUDE);
    this.filter = {
      showHidden: this.host.settings.get<boolean>(SETTING_SHOW_HIDDEN) === true,
      excludes: compileExcludes(Array.isArray(exclude) ? exclude : [], this.rules.caseInsensitive),
    };
    this.collator = workspaceCollator(this.host.i18n.locale);
  }

  /** Applies changed filter or order settings to every loaded folder; with `ifChanged`, only when they did change. */
  refilter(ifChanged = false): void {
    if (ifChanged && this.filterSource() === this.filterRead) return;
    this.readFilter();
    const reload: WorkspaceNode[] = [];
    for (const node of [...this.tree.walk()]) {
      if (!node.isDir || node.entries === null || node.error !== null || !this.alive(node)) continue;
      reload.push(...this.tree.applyListing(node, this.filter, this.collator).reload);
    }
    this.tree.changed();
    for (const node of reload) void this.load(node);
    this.index.clear();
  }

  // ---- listing ----

  alive(node: WorkspaceNode): boolean {
    return this.tree.nodes.get(node.key) === node;
  }

  /** Lists a folder; a request while one runs makes exactly one more run after it. */
  load(node: WorkspaceNode): Promise<void> {
    const running = this.loads.get(node);
    if (running) {
      running.again = true;
      return running.done;
    }
    const state = { again: false, done: Promise.resolve() };
    this.loads.set(node, state);
    state.done = (async () => {
      try {
        do {
          state.again = false;
          await this.listOnce(node);
        } while (state.again && this.alive(node));
      } finally {
        this.loads.delete(node);
      }
    })();
    return state.done;
  }

  private async listOnce(node: WorkspaceNode): Promise<void> {
    if (!this.alive(node)) return;
    const wasFailed = node.error !== null;
    if (node.entries === null && !node.loading) {
      node.loading = true;
      this.tree.changed();
    }
    let entries: DirEntry[] | null = null;
    let failure: string | null = null;
    try {
      entries = await this.host.service(FILES).listDir(node.path);
    } catch (error) {
      failure = errorCodeOf(error);
    }
    if (!this.alive(node)) return;
    node.loading = false;
    if (entries === null) {
      if (node.isRoot) this.rememberOutage(node);
      this.tree.dropSubtree(node, false);
      node.entries = [];
      node.children = [];
      node.error = failure;
      if (this.tree.selectedKey !== null && !this.tree.nodes.has(this.tree.selectedKey))
        this.tree.selectedKey = node.key;
    } else {
      node.error = null;
      node.entries = entries;
      const { reload } = this.tree.applyListing(node, this.filter, this.collator);
      if (node.isRoot && wasFailed) this.startOutageWindow(node);
      for (const child of reload) void this.load(child);
      this.afterLoad(node);
    }
    this.tree.changed();
  }

  private ensureLoaded(node: WorkspaceNode): Promise<void> {
    return node.entries === null ? this.load(node) : (this.loads.get(node)?.done ?? Promise.resolve());
  }

  /** Re-expands remembered folders (restore and outage) among a freshly listed folder's children. */
  private afterLoad(folder: WorkspaceNode): void {
    const pending = this.pending;
    const outage = this.outages.get(folder.root);
    if (outage && outage.until !== null && (outage.folders.size === 0 || this.now() > outage.until)) {
      this.outages.delete(folder.root);
    }
    const liveOutage = outage && outage.until !== null && this.outages.has(folder.root) ? outage : null;
    for (const child of folder.children ?? []) {
      if (!child.isDir) continue;
      const key = this.rules.key(child.path);
      if (pending && pending.expanded.has(key) && pending.reexpansions < MAX_REEXPANSIONS) {
        pending.expanded.delete(key);
        pending.reexpansions++;
        child.expanded = true;
        pending.pool.add(() => this.load(child));
      } else if (liveOutage?.folders.has(key)) {
        liveOutage.folders.delete(key);
        child.expanded = true;
        this.outagePool.add(() => this.load(child));
      }
    }
    if (pending?.selected && !this.userSelected) {
      const node = this.tree.find(pending.selected);
      if (node) {
        this.tree.select(node);
        pending.selected = null;
        this.revealEmitter.fire({ focus: false });
      }
    }
  }

  // ---- outage memory ----

  private rememberOutage(root: WorkspaceNode): void {
    let outage = this.outages.get(root);
    if (!outage) {
      outage = { folders: new Map(), until: null };
      this.outages.set(root, outage);
    }
    outage.until = null;
    for (const node of this.tree.loadedFoldersUnder(root)) {
      if (node !== root && node.expanded) outage.folders.set(this.rules.key(node.path), node.path);
    }
    if (outage.folders.size === 0) this.outages.delete(root);
  }

  private startOutageWindow(root: WorkspaceNode): void {
    const outage = this.outages.get(root);
    if (outage && outage.until === null) outage.until = this.now() + OUTAGE_WINDOW_MS;
  }

  /** Folders still remembered from an outage whose window has not passed. */
  rememberedFolders(): string[] {
    const out: string[] = [];
    for (const outage of this.outages.values()) {
      if (outage.until === null || this.now() <= outage.until) out.push(...outage.folders.values());
    }
    return out;
  }

  // ---- roots ----

  get hasFolders(): boolean {
    return this.tree.roots.length > 0;
  }

  async addFolders(paths: readonly string[]): Promise<void> {
    let last: WorkspaceNode | null = null;
    const added: WorkspaceNode[] = [];
    for (const path of paths) {
      if (typeof path !== 'string' || path === '') continue;
      const existing = this.tree.roots.find((r) => this.rules.equal(r.path, path));
      if (existing) {
        last = existing;
        continue;
      }
      const root = this.tree.addRoot(path);
      root.expanded = true;
      added.push(root);
      last = root;
    }
    this.index.clear();
    await Promise.all(added.map((root) => this.load(root)));
    for (const root of added) {
      if (root.error === 'notFound' || root.error === 'invalidInput') {
        this.reportError(new BackendError(root.error, '', root.path), root.path);
        this.removeRoot(root);
        if (last === root) last = null;
      }
    }
    if (last && this.alive(last)) this.select(last, false);
    if (last) this.reveal(false);
  }

  removeRoot(root: WorkspaceNode): void {
    this.outages.delete(root);
    this.tree.removeRoot(root);
    this.index.clear();
  }

  replaceRoot(root: WorkspaceNode, path: string): WorkspaceNode {
    this.outages.delete(root);
    const node = this.tree.replaceRoot(root, path);
    node.expanded = true;
    this.index.clear();
    return node;
  }

  removeAll(): void {
    for (const root of [...this.tree.roots]) {
      this.outages.delete(root);
      this.tree.removeRoot(root);
    }
    this.index.clear();
  }

  // ---- selection, expansion ----

  select(node: WorkspaceNode | null, byUser = true): void {
    if (byUser) this.userSelected = true;
    this.tree.select(node);
  }

  reveal(focus: boolean): void {
    this.revealEmitter.fire({ focus: focus && !this.host.dialogs.isOpen });
  }

  async expand(node: WorkspaceNode): Promise<void> {
    if (!node.isDir) return;
    if (!node.expanded) {
      node.expanded = true;
      this.tree.changed();
    }
    await this.ensureLoaded(node);
  }

  collapse(node: WorkspaceNode): void {
    if (!node.expanded) return;
    node.expanded = false;
    this.tree.changed();
  }

  toggle(node: WorkspaceNode): Promise<void> {
    if (node.expanded) {
      this.collapse(node);
      return Promise.resolve();
    }
    return this.expand(node);
  }

  foldAll(): void {
    for (const node of this.tree.walk()) if (node.isDir) node.expanded = false;
    const selected = this.tree.selected;
    if (selected) this.tree.selectedKey = selected.root.key;
    this.tree.changed();
  }

  async unfoldAll(): Promise<void> {
    const loaded = [...this.tree.walk()].filter((n) => n.isDir && n.entries !== null);
    for (const node of loaded) node.expanded = true;
    this.tree.changed();
    const visible = this.tree.rows().filter((n) => n.isDir && n.expanded);
    await runLimited(visible, PARALLEL_LISTINGS, (n) => this.load(n));
  }

  // ---- refresh ----

  /** The folder a node stands for: itself, or a file's parent. */
  folderOf(node: WorkspaceNode): WorkspaceNode {
    return node.isDir ? node : (node.parent ?? node.root);
  }

  async refresh(node?: WorkspaceNode | null): Promise<void> {
    let folders: WorkspaceNode[];
    if (node) {
      const folder = this.folderOf(node);
      folders = this.tree.loadedFoldersUnder(folder);
      if (!folders.includes(folder) && folder.expanded) folders.unshift(folder);
    } else {
      folders = [];
      for (const root of this.tree.roots) {
        if (root.entries === null || root.error !== null) folders.push(root);
        else folders.push(...this.tree.loadedFoldersUnder(root));
      }
    }
    this.index.markStale();
    await runLimited(folders, PARALLEL_LISTINGS, (f) => this.load(f));
  }

  /** Collects folders to reload and lists them 120 ms after the first request. */
  queueRefresh(folders: Iterable<WorkspaceNode>): void {
    for (const folder of folders) this.refreshQueue.add(folder);
    if (this.refreshQueue.size === 0 || this.refreshTimer) return;
    this.refreshTimer = setTimeout(() => {
      this.refreshTimer = null;
      const queued = [...this.refreshQueue].filter((f) => this.alive(f));
      this.refreshQueue.clear();
      void runLimited(queued, PARALLEL_LISTINGS, (f) => this.load(f));
    }, REFRESH_DELAY_MS);
  }

  /** The loaded folders in view. */
  visibleLoadedFolders(): WorkspaceNode[] {
    return this.tree.rows().filter((n) => n.isDir && n.expanded && n.entries !== null);
  }

  // ---- locate ----

  /** Expands the way to a path and selects it; answers whether the node was found. */
  async locate(path: string, options: { quiet?: boolean; focus?: boolean } = {}): Promise<boolean> {
    const root = this.tree.rootFor(path);
    const name = baseName(path);
    if (!root) {
      if (!options.quiet) this.notice('workspace:notices.notInside', name);
      return false;
    }
    this.host.panels.open(PANEL_ID, true);
    let node: WorkspaceNode | undefined = root;
    const rel = relativePath(path, root.path);
    const segments = rel === '' ? [] : rel.split('/');
    let current = root.path;
    for (let i = 0; ; i++) {
      if (!node || !node.isDir || !this.alive(node)) break;
      if (i >= segments.length) break;
      await this.expand(node);
      current = joinPath(current, segments[i]!);
      node = this.tree.nodes.get(this.tree.nodeKey(root, current));
    }
    const target = this.tree.nodes.get(this.tree.nodeKey(root, path));
    if (!target) {
      if (!options.quiet) this.notice('workspace:notices.hidden', name);
      return false;
    }
    this.select(target, false);
    this.reveal(options.focus === true);
    return true;
  }

  notice(key: string, name: string): void {
    this.host.notifications.show({ kind: 'info', message: this.host.t(key, { name }) });
  }

  // ---- error reports ----

  reportError(error: unknown, path: string): void {
    const e = BackendError.from(error);
    const name = baseName(path) || path;
    const known = ['notFound', 'permissionDenied', 'isDirectory', 'alreadyExists', 'invalidInput', 'cancelled'];
    if (known.includes(e.code)) {
      this.host.notifications.show({
        kind: 'error',
        message: this.host.t(`workspace:errors.${e.code}`, { name, path }),
        detail: path,
      });
      return;
    }
    const key = e.code === 'internal' ? 'workspace:errors.internal' : 'workspace:errors.io';
    this.host.notifications.show({
      kind: 'error',
      message: this.host.t(key, { name, path }),
      detail: e.message ? `${path}\n${e.message}` : path,
    });
  }

  // ---- workspace.json ----

  snapshot(): WorkspaceFile {
    const expanded: string[] = [];
    const seen = new Set<string>();
    const add = (path: string) => {
      const key = this.rules.key(path);
      if (seen.has(key)) return;
      seen.add(key);
      expanded.push(path);
    };
    for (const node of this.tree.walk()) if (node.isDir && node.expanded) add(node.path);
    for (const path of this.rememberedFolders()) add(path);
    if (this.pending) {
      const roots = this.tree.roots.map((r) => r.path);
      for (const path of this.pending.expanded.values()) if (this.rules.rootOf(path, roots) !== null) add(path);
    }
    const selected =
      this.pending?.selected && !this.userSelected ? this.pending.selected : (this.tree.selected?.path ?? null);
    return {
      version: 1,
      roots: this.tree.roots.map((r) => r.path),
      expanded,
      selected,
      visible: this.host.panels.isOpen(PANEL_ID),
    };
  }

  scheduleSave(): void {
    if (!this.restored) return;
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.save();
    }, SAVE_DELAY_MS);
  }

  /** Writes now (only once the restore has run); writes are chained so they land in order. */
  save(): Promise<void> {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    if (!this.restored) return this.saving;
    const text = formatWorkspaceFile(this.snapshot());
    this.saving = this.saving
      .then(() => this.host.service(CONFIG).configWrite(WORKSPACE_FILE, text))
      .catch((error: unknown) => console.error('[vantorel] saving workspace.json failed', error));
    return this.saving;
  }

  /** Restores the folders, their open state and the panel from `text`, the saved workspace file. */
  async restore(text: string | null): Promise<void> {
    const removed: string[] = [];
    try {
      const file = parseWorkspaceFile(text);
      if (!file) return;
      const expandedKeys = new Map(file.expanded.map((p) => [this.rules.key(p), p]));
      const newRoots: WorkspaceNode[] = [];
      for (const path of file.roots) {
        if (this.tree.roots.some((r) => this.rules.equal(r.path, path))) continue;
        const root = this.tree.addRoot(path);
        const key = this.rules.key(path);
        if (expandedKeys.has(key)) {
          root.expanded = true;
          expandedKeys.delete(key);
          newRoots.push(root);
        }
      }
      const pool = new TaskPool(PARALLEL_LISTINGS);
      this.pending = { expanded: expandedKeys, selected: file.selected, reexpansions: 0, pool };
      if (file.visible) this.host.panels.open(PANEL_ID, true);
      if (file.selected && !this.userSelected) {
        const node = this.tree.find(file.selected);
        if (node) {
          this.tree.select(node);
          this.pending.selected = null;
        }
      }
      for (const root of newRoots) {
        pool.add(async () => {
          await this.load(root);
          if (root.error === 'notFound' || root.error === 'invalidInput') {
            removed.push(root.path);
            this.removeRoot(root);
          }
        });
      }
      await pool.idle();
      if (this.tree.roots.length > 0) this.index.clear();
    } catch (error) {
      console.error('[vantorel] restoring the workspace failed', error);
    } finally {
      this.pending = null;
      this.restored = true;
    }
    if (removed.length > 0) {
      this.host.notifications.show({
        kind: 'warning',
        message: this.host.t('workspace:notices.rootsRemoved', {
          count: removed.length,
          name: baseName(removed[0]!) || removed[0],
        }),
        detail: removed.join('\n'),
      });
    }
  }
}
