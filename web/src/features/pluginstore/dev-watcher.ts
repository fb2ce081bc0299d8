// Development reload: while "plugins.devAutoReload" is on, a change in a plugin's folder below the
// plugins folder reads that plugin again, unless the store or the host made the change itself.
import type { App } from '../../services/app';
import type { FsEvent } from '../../backend/domains/watch';
import type { PluginHostService } from '../../services/points/plugins';

export const DEV_RELOAD_SETTING = 'plugins.devAutoReload';
export const DEBOUNCE_MS = 300;
/** Changes the app made this recently are its own, not the developer's. */
export const OWN_CHANGE_MS = 3000;

const PLUGIN_ID = /^[a-z0-9]+(?:[.-][a-z0-9]+)*$/;
const utf8 = new TextEncoder();

const isPluginId = (name: string) => {
  const bytes = utf8.encode(name).length;
  return bytes >= 2 && bytes <= 80 && PLUGIN_ID.test(name);
};

const normalize = (path: string) => path.replaceAll('\\', '/').replace(/\/+$/, '');

/** The plugin folders (first path parts below `root`) that the changed paths lie in. */
export function watchCandidates(root: string, paths: readonly string[], ignoreCase: boolean): string[] {
  const base = normalize(root);
  const prefix = `${ignoreCase ? base.toLowerCase() : base}/`;
  const found = new Set<string>();
  for (const raw of paths) {
    const path = normalize(raw);
    if (!(ignoreCase ? path.toLowerCase() : path).startsWith(prefix)) continue;
    const first = path.slice(prefix.length).split('/', 1)[0]!;
    if (isPluginId(first)) found.add(first);
  }
  return [...found];
}

export interface DevWatcherParts {
  app: App;
  host: PluginHostService;
  pluginsFolder(): Promise<string>;
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): () => void;
}

export class DevWatcher {
  private stopWatch: (() => void) | null = null;
  private starting = false;
  private disposed = false;
  private readonly pending = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private handling: Promise<void> = Promise.resolve();

  constructor(private readonly parts: DevWatcherParts) {}

  private get wanted(): boolean {
    return !this.disposed && this.parts.app.settings.get(DEV_RELOAD_SETTING) === true;
  }

  /** Starts or stops watching as the setting says. */
  sync(): void {
    if (!this.wanted) this.stop();
    else if (!this.stopWatch && !this.starting) void this.start();
  }

  dispose(): void {
    this.disposed = true;
    this.stop();
  }

  /** The work of the handled batches so far, for tests. */
  idle(): Promise<void> {
    return this.handling;
  }

  private async start(): Promise<void> {
    this.starting = true;
    let root: string;
    try {
      root = await this.parts.pluginsFolder();
    } catch (error) {
      console.warn('[vantorel] the plugins folder cannot be watched', error);
      return;
    } finally {
      this.starting = false;
    }
    if (!this.wanted || this.stopWatch) return;
    const ignoreCase = this.parts.app.platform === 'macos' || this.parts.app.platform === 'windows';
    this.stopWatch = this.parts.watch([root], { recursive: true }, (events) => {
      const folders = watchCandidates(
        root,
        events.flatMap((event) => event.paths),
        ignoreCase,
      );
      if (folders.length === 0) return;
      for (const folder of folders) this.pending.add(folder);
      if (this.timer) clearTimeout(this.timer);
      this.timer = setTimeout(() => this.flush(), DEBOUNCE_MS);
    });
  }

  private stop(): void {
    this.stopWatch?.();
    this.stopWatch = null;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending.clear();
  }

  private flush(): void {
    this.timer = null;
    const folders = [...this.pending];
    this.pending.clear();
    this.handling = this.handling.then(async () => {
      for (const folder of folders) {
        if (!this.stopWatch) return;
        try {
          await this.reload(folder);
        } catch (error) {
          console.warn('[vantorel] a plugin could not be reloaded', error);
        }
      }
    });
  }

  private async reload(folder: string): Promise<void> {
    const { app, host } = this.parts;
    if (host.changedByApp(folder, OWN_CHANGE_MS)) return;
    const record = await host.loadInstalled(folder);
    if (!record) {
      app.notifications.info(app.t('pluginstore:dev.removed', { name: folder }));
      return;
    }
    const name = host.displayName(record);
    if (record.status === 'error') {
      const problem = record.problems?.find((p) => p.kind === 'error');
      app.notifications.warn(
        app.t('pluginstore:dev.broken', { name }),
        problem ? app.t(problem.key, problem.vars) : undefined,
      );
      return;
    }
    app.notifications.info(app.t('pluginstore:dev.reloaded', { name }));
  }
}
