// Keeps the tree current while the panel is open: non-recursive watches on the folders in view,
// refreshes on change events, and retries of root folders that could not be listed.
import type { FolderWatch, FsEvent } from '../../backend/types';
import { parentPath } from './paths';
import type { WorkspaceService } from './service';
import type { WorkspaceNode } from './tree';
import { WATCH } from '../../services/backend-domains';

const APPLY_DELAY_MS = 60;
const FIRST_RETRY_MS = 5_000;
const MAX_RETRY_MS = 60_000;
const INDEX_REBUILD_DELAY_MS = 600;

export class WorkspaceWatch {
  private watch: FolderWatch | null = null;
  /** Watched folders: path key -> path. */
  private readonly watched = new Map<string, string>();
  private readonly unwatchable = new Set<string>();
  private active = false;
  private applyTimer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private indexTimer: ReturnType<typeof setTimeout> | null = null;
  private retryDelay = FIRST_RETRY_MS;
  private chain: Promise<void> = Promise.resolve();
  private readonly unsubscribe: { dispose(): void };

  constructor(private readonly service: WorkspaceService) {
    this.unsubscribe = service.tree.onDidChange(() => this.schedule());
  }

  get isActive(): boolean {
    return this.active;
  }

  /** Paths under watch now (for tests and diagnostics). */
  watchedPaths(): string[] {
    return [...this.watched.values()];
  }

  setActive(on: boolean): void {
    if (on === this.active) return;
    this.active = on;
    if (on) {
      this.schedule();
      return;
    }
    this.stop();
  }

  private stop(): void {
    for (const timer of [this.applyTimer, this.retryTimer, this.indexTimer]) if (timer) clearTimeout(timer);
    this.applyTimer = this.retryTimer = this.indexTimer = null;
    this.retryDelay = FIRST_RETRY_MS;
    this.watch?.dispose();
    this.watch = null;
    this.watched.clear();
  }

  dispose(): void {
    this.active = false;
    this.stop();
    this.unsubscribe.dispose();
  }

  schedule(): void {
    if (!this.active || this.applyTimer) return;
    this.applyTimer = setTimeout(() => {
      this.applyTimer = null;
      this.chain = this.chain
        .then(() => this.apply())
        .catch((error: unknown) => console.error('[vantorel] folder watch failed', error));
    }, APPLY_DELAY_MS);
  }

  private failedRoots(): WorkspaceNode[] {
    return this.service.tree.roots.filter((r) => r.error !== null);
  }

  wanted(): Map<string, string> {
    const rules = this.service.rules;
    const wanted = new Map<string, string>();
    for (const node of this.service.visibleLoadedFolders()) {
      if (node.error === null) wanted.set(rules.key(node.path), node.path);
    }
    for (const root of this.failedRoots()) {
      const parent = parentPath(root.path);
      if (parent !== null) wanted.set(rules.key(parent), parent);
    }
    return wanted;
  }

  private async apply(): Promise<void> {
    if (!this.active) return;
    const rules = this.service.rules;
    const wanted = this.wanted();
    const gone = [...this.watched].filter(([key]) => !wanted.has(key));
    for (const [key] of gone) this.watched.delete(key);
    if (wanted.size === 0) {
      this.watch?.dispose();
      this.watch = null;
      this.watched.clear();
    } else {
      if (gone.length > 0 && this.watch) await this.watch.remove(gone.map(([, path]) => path));
      const fresh = [...wanted].filter(([key]) => !this.watched.has(key) && !this.unwatchable.has(key));
      if (fresh.length > 0) {
        this.watch ??= this.service.host
          .service(WATCH)
          .watchFolders({ recursive: false }, (events) => this.onEvents(events));
        const watch = this.watch;
        const refused = new Set((await watch.add(fresh.map(([, path]) => path))).map((p) => rules.key(p)));
        if (!this.active || this.watch !== watch) return;
        const refresh: WorkspaceNode[] = [];
        for (const [key, path] of fresh) {
          if (refused.has(key)) {
            this.unwatchable.add(key);
            continue;
          }
          this.watched.set(key, path);
          for (const node of this.service.tree.findAll(path))
            if (node.isDir && node.entries !== null) refresh.push(node);
          for (const root of this.failedRoots()) {
            const parent = parentPath(root.path);
            if (parent !== null && rules.key(parent) === key) refresh.push(root);
          }
        }
        this.service.queueRefresh(refresh);
      }
    }
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (!this.active || this.retryTimer) return;
    if (this.failedRoots().length === 0) {
      this.retryDelay = FIRST_RETRY_MS;
      return;
    }
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      const failed = this.failedRoots();
      if (failed.length === 0) {
        this.retryDelay = FIRST_RETRY_MS;
        return;
      }
      this.retryDelay = Math.min(this.retryDelay * 2, MAX_RETRY_MS);
      for (const root of failed) {
        const parent = parentPath(root.path);
        if (parent !== null) this.unwatchable.delete(this.service.rules.key(parent));
      }
      void Promise.all(failed.map((root) => this.service.load(root))).then(() => {
        this.schedule();
        this.scheduleRetry();
      });
    }, this.retryDelay);
  }

  /** The current delay before the next retry of failed roots. */
  get nextRetryDelay(): number {
    return this.retryDelay;
  }

  onEvents(events: readonly FsEvent[]): void {
    if (!this.active) return;
    const { rules, tree } = this.service;
    const roots = tree.roots.map((r) => r.path);
    const failedParents = new Set(
      this.failedRoots()
        .map((r) => parentPath(r.path))
        .filter((p): p is string => p !== null)
        .map((p) => rules.key(p)),
    );
    const queue = new Set<WorkspaceNode>();
    let relevant = false;
    let recompute = false;
    for (const event of events) {
      if (event.kind === 'modify') continue;
      if (event.paths.length === 0) {
        relevant = true;
        continue;
      }
      for (const path of event.paths) {
        const parent = parentPath(path);
        const outside = rules.rootOf(path, roots) === null;
        if (
          outside &&
          (failedParents.has(rules.key(path)) || (parent !== null && failedParents.has(rules.key(parent))))
        )
          continue;
        relevant = true;
        for (const at of parent === null ? [path] : [path, parent]) {
          for (const node of tree.findAll(at)) if (node.isDir && node.entries !== null) queue.add(node);
        }
        const key = rules.key(path);
        if (this.watched.has(key)) {
          const watchedPath = this.watched.get(key)!;
          this.watched.delete(key);
          void this.watch?.remove([watchedPath]);
          recompute = true;
        }
      }
    }
    this.service.queueRefresh(queue);
    if (recompute) this.schedule();
    if (relevant) {
      const index = this.service.index;
      index.markStale();
      if (index.built) {
        if (this.indexTimer) clearTimeout(this.indexTimer);
        this.indexTimer = setTimeout(() => {
          this.indexTimer = null;
          index.rebuild();
        }, INDEX_REBUILD_DELAY_MS);
      }
    }
  }
}
