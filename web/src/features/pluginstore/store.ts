// The plugin store as its views and commands reach it, joined from its parts along the back
// end's conversation: the registry list with its saved copy (registry-list.ts), the lists sorted
// against the installed plugins (plugin-lists.ts), the update check (update-check.ts), and the
// install, update and uninstall flows (work.ts).
import { Observable } from '../../base/events';
import type { App } from '../../services/app';
import type { PluginHostService } from '../../services/points/plugins';
import type { ConsentFunction } from './consent';
import type { StoreContext } from './context';
import { describe, type FailureDescription } from './failures';
import type { DownloadProgress, WorkKind } from './format';
import {
  PluginLists,
  type IncompatiblePlugin,
  type InstalledPlugin,
  type PluginUpdate,
  type RefusedPlugin,
} from './plugin-lists';
import type { RegistryEntry } from './registry-index';
import { RegistryList, type RegistryState } from './registry-list';
import { UpdateCheck } from './update-check';
import { PluginWork } from './work';

export { FRESH_MS, INITIAL_REGISTRY_STATE, type RegistryState } from './registry-list';
export { SCAN_DELAY_MS, type IncompatiblePlugin, type InstalledPlugin, type PluginUpdate } from './plugin-lists';
export type { RefusedPlugin };
export { CHECK_INTERVAL_MS } from './update-check';
export { STATE_FILE } from './state-file';

export class PluginStore {
  /** Raised whenever the state or one of the lists may have changed. */
  readonly version = new Observable(0);
  readonly state: Observable<RegistryState>;
  /** Plugin id (or "file:<path>") → the work running on it. */
  readonly busy: Map<string, WorkKind>;
  /** The last download progress of each running install or update. */
  readonly downloads: Map<string, DownloadProgress>;
  private readonly registry: RegistryList;
  private readonly lists: PluginLists;
  private readonly updateCheck: UpdateCheck;
  private readonly work: PluginWork;
  private readonly stopWatchingHost: () => void;

  constructor(
    app: App,
    host: PluginHostService,
    /** Asks the user before a plugin is installed or updated. */
    readonly consent: ConsentFunction,
    now: () => number = Date.now,
  ) {
    const context: StoreContext = { app, host, now, bump: () => this.version.update((n) => n + 1) };
    this.registry = new RegistryList(context);
    this.lists = new PluginLists(context, this.registry);
    this.updateCheck = new UpdateCheck(context, this.registry, this.lists);
    this.work = new PluginWork(context, this.registry, this.lists, consent);
    this.state = this.registry.state;
    this.busy = this.work.busy;
    this.downloads = this.work.downloads;
    this.stopWatchingHost = host.version.subscribe(() => {
      context.bump();
      this.lists.scheduleScan();
    });
    this.lists.scheduleScan();
  }

  dispose(): void {
    this.work.dispose();
    this.stopWatchingHost();
    this.lists.dispose();
    this.registry.dispose();
  }

  // ---- the registry list ----

  /** Brings the registry list up to date; settles when the newest refresh has finished. */
  refresh(options: { force?: boolean } = {}): Promise<void> {
    return this.registry.refresh(options);
  }

  entry(id: string): RegistryEntry | undefined {
    return this.registry.entry(id);
  }

  // ---- the lists ----

  /** The name of a package before it is installed, translated from its own locale files when it is a key. */
  packageName(plugin: { id: string; name: string }, locales: Readonly<Record<string, string>> = {}): string {
    return this.lists.packageName(plugin, locales);
  }

  /** Installed under that id (also as a second plugin with a taken id), or refused by the host. */
  isPresent(id: string): boolean {
    return this.lists.isPresent(id);
  }

  available(): RegistryEntry[] {
    return this.lists.available();
  }

  installed(): InstalledPlugin[] {
    return this.lists.installed();
  }

  updates(): PluginUpdate[] {
    return this.lists.updates();
  }

  incompatible(): IncompatiblePlugin[] {
    return this.lists.incompatible();
  }

  // ---- the update check ----

  /** The number of updates, or null when the list could not be read. */
  checkForUpdates(options: { manual: boolean }): Promise<number | null> {
    return this.updateCheck.check(options);
  }

  /** The daily check at start-up: at most once in 24 hours, and only with a list it may read. */
  startupCheck(now: number): Promise<void> {
    return this.updateCheck.atStartup(now, () => this.checkForUpdates({ manual: false }));
  }

  // ---- work on plugins ----

  isBusy(key: string): boolean {
    return this.work.isBusy(key);
  }

  canCancel(key: string): boolean {
    return this.work.canCancel(key);
  }

  /** Aborts the running install or update of the key; true when there was one. */
  cancel(key: string): boolean {
    return this.work.cancel(key);
  }

  describe(error: unknown): FailureDescription {
    return describe(error);
  }

  /** The installed plugin's display name, else `fallback`. */
  installedName(id: string, fallback: string): string {
    return this.work.installedName(id, fallback);
  }

  /** Installs a plugin of the registry list, after the user's consent. */
  install(id: string): Promise<boolean> {
    return this.work.install(id);
  }

  /** Updates an installed plugin; asks again only when the new version asks for more. */
  update(id: string, options: { quiet?: boolean } = {}): Promise<boolean> {
    return this.work.update(id, options);
  }

  /** Updates every plugin with an update, one after another; the number updated. */
  updateAll(): Promise<number> {
    return this.work.updateAll();
  }

  /** Installs a package file; the consent comes after the back end has checked the package. */
  installFromFile(given?: string): Promise<boolean> {
    return this.work.installFromFile(given);
  }

  /** Removes an installed plugin's folder, asking first unless `confirm` is false. */
  uninstall(id: string, options: { confirm?: boolean } = {}): Promise<boolean> {
    return this.work.uninstall(id, options);
  }
}
