// The plugin store's registry side: the registry's list read through the back end (with the last
// good copy kept in "pluginstore.json" for the days the registry cannot be reached), sorted
// against the installed plugins into what can be installed, updated or not run at all, and the
// daily update check; and the work on plugins: installs from the registry or a file, updates and
// uninstalls, each package checked before the back end may commit it.
import { Observable } from '../../base/events';
import type { ManifestPermissions } from '../../base/plugin-manifest/permissions';
import { mergeTranslations, parseLocaleFile, translationKey } from '../../base/plugin-manifest/translations';
import { compareSemver, parseSemver } from '../../base/plugin-manifest/versions';
import type { Manifest } from '../../base/plugin-manifest/manifest';
import type { App } from '../../services/app';
import { CONFIG, PLUGINS, WINDOW } from '../../services/backend-domains';
import type { PluginHostService, PluginSummary } from '../../services/points/plugins';
import { compatibility, incompatibilityKey, type Incompatibility } from './compatibility';
import type { ConsentFunction, ConsentRequest } from './consent';
import { ConsentDeclined, describe, StoreRefusal, type FailureDescription } from './failures';
import { readProgress, type DownloadProgress, type WorkKind } from './format';
import { checkListedPackage, validatePackage, type PreparedPackage } from './review';
import { isValidRegistryKey, parseIndex, type RegistryEntry } from './registry-index';
import { addedRequests, permissionRequests, type PermissionRequest } from '../../base/plugin-manifest/requests';

export interface RegistryState {
  status: 'idle' | 'loading' | 'ready' | 'error';
  url: string;
  entries: readonly RegistryEntry[];
  error: FailureDescription | null;
  /** The entries come from the saved copy after a failed read. */
  stale: boolean;
  signed: boolean;
  /** The back end's text about a missing or bad signature. */
  warning: string | null;
  fetchedAt: number | null;
  /** Why entries of the list were left out. */
  problems: readonly string[];
}

export const INITIAL_REGISTRY_STATE: RegistryState = {
  status: 'idle',
  url: '',
  entries: [],
  error: null,
  stale: false,
  signed: false,
  warning: null,
  fetchedAt: null,
  problems: [],
};

/** An installed plugin the host could not load, read from its own "plugin.json". */
export interface RefusedPlugin {
  id: string;
  version: string;
  permissions: ManifestPermissions;
  name: string;
  publisher: string;
  reason: Incompatibility | null;
  /** Locale code to file text, read only when the name needs translating. */
  locales: Record<string, string>;
}

export interface InstalledPlugin {
  id: string;
  version: string;
  permissions: ManifestPermissions;
}

export interface PluginUpdate {
  entry: RegistryEntry;
  installed: InstalledPlugin;
  /** What the new version asks for beyond what the installed one was granted. */
  changes: PermissionRequest[];
}

export interface IncompatiblePlugin {
  id: string;
  name: string;
  version: string;
  /** Empty when not known. */
  publisher: string;
  reason: Incompatibility;
  installed: boolean;
}

interface SavedIndex {
  url: string;
  key: string;
  text: string;
  signed: boolean;
  warning: string | null;
  fetchedAt: number | null;
}

interface StateFile {
  version: 1;
  lastCheck: number;
  index?: SavedIndex;
}

export const STATE_FILE = 'pluginstore.json';
export const FRESH_MS = 600_000;
export const CHECK_INTERVAL_MS = 86_400_000;
export const SCAN_DELAY_MS = 50;
const UPDATES_NOTICE_MS = 15_000;
const PACKAGE_FILTERS = ['vlp', 'zip'];

/** What a piece of work gets: its cancel signal and where download progress goes. */
interface WorkControl {
  signal: AbortSignal;
  onProgress(progress: unknown): void;
}

/** What the back end answers after a commit. */
interface Committed {
  id: string;
  version: string;
  previousVersion: string | null;
}

function committed(reply: unknown, fallbackId: string): Committed {
  const value = isObject(reply) ? reply : {};
  return {
    id: typeof value.id === 'string' ? value.id : fallbackId,
    version: typeof value.version === 'string' ? value.version : '',
    previousVersion: typeof value.previousVersion === 'string' ? value.previousVersion : null,
  };
}

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
const MAX_LOCALE_FILES = 64;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function savedIndex(value: unknown): SavedIndex | undefined {
  if (!isObject(value)) return undefined;
  const { url, key, text, signed, warning, fetchedAt } = value;
  if (typeof url !== 'string' || typeof key !== 'string' || typeof text !== 'string') return undefined;
  return {
    url,
    key,
    text,
    signed: signed === true,
    warning: typeof warning === 'string' ? warning : null,
    fetchedAt: typeof fetchedAt === 'number' ? fetchedAt : null,
  };
}

function registryReply(reply: unknown): { text: string; signed: boolean; warning: string | null } {
  const value = isObject(reply) ? reply : {};
  return {
    text: typeof value.text === 'string' ? value.text : '',
    signed: value.signed === true,
    warning: typeof value.warning === 'string' ? value.warning : null,
  };
}

function newer(candidate: string, than: string): boolean {
  const a = parseSemver(candidate);
  const b = parseSemver(than);
  return a !== null && b !== null && compareSemver(a, b) > 0;
}

export class PluginStore {
  readonly state = new Observable<RegistryState>(INITIAL_REGISTRY_STATE);
  /** Raised whenever the state or one of the lists may have changed. */
  readonly version = new Observable(0);
  /** Plugin id (or "file:<path>") → the work running on it. */
  readonly busy = new Map<string, WorkKind>();
  /** The last download progress of each running install or update. */
  readonly downloads = new Map<string, DownloadProgress>();
  private readonly cancels = new Map<string, AbortController>();
  private refused = new Map<string, RefusedPlugin>();
  private generation = 0;
  private running: Promise<void> | null = null;
  private settleRunning: () => void = () => undefined;
  private reading: AbortController | null = null;
  private scanTimer: ReturnType<typeof setTimeout> | null = null;
  private scans = 0;
  private disposed = false;
  private readonly stopWatchingHost: () => void;

  constructor(
    private readonly app: App,
    private readonly host: PluginHostService,
    /** Asks the user before a plugin is installed or updated. */
    readonly consent: ConsentFunction,
    private readonly now: () => number = Date.now,
  ) {
    this.stopWatchingHost = host.version.subscribe(() => {
      this.bump();
      this.scheduleScan();
    });
    this.scheduleScan();
  }

  dispose(): void {
    this.disposed = true;
    for (const controller of this.cancels.values()) controller.abort();
    this.stopWatchingHost();
    if (this.scanTimer) clearTimeout(this.scanTimer);
    this.scanTimer = null;
    // Whatever the aborted read answers lands nowhere; whoever waits for it is let go.
    this.generation += 1;
    this.reading?.abort();
    this.reading = null;
    this.running = null;
    this.settleRunning();
  }

  private bump(): void {
    this.version.update((n) => n + 1);
  }

  private setState(next: RegistryState): void {
    this.state.set(next);
    this.bump();
  }

  private setting(key: string): string {
    const value: unknown = this.app.settings.get(key);
    return typeof value === 'string' ? value.trim() : '';
  }

  private get allowUnsigned(): boolean {
    return this.app.settings.get('plugins.allowUnsignedRegistry') === true;
  }

  // ---- the registry list ----

  /** Brings the registry list up to date; settles when the newest refresh has finished. */
  refresh(options: { force?: boolean } = {}): Promise<void> {
    const force = options.force === true;
    if (this.running && !force) return this.running;
    const url = this.setting('plugins.registryUrl');
    const current = this.state.get();
    if (
      !force &&
      current.status === 'ready' &&
      !current.stale &&
      current.url === url &&
      current.fetchedAt !== null &&
      // A clock set back since the read does not keep the list fresh.
      this.now() - current.fetchedAt >= 0 &&
      this.now() - current.fetchedAt < FRESH_MS
    ) {
      return Promise.resolve();
    }
    const generation = ++this.generation;
    this.running ??= new Promise<void>((resolve) => {
      this.settleRunning = resolve;
    });
    const shared = this.running;
    void this.read(generation, url).finally(() => {
      if (generation !== this.generation) return;
      this.running = null;
      this.settleRunning();
    });
    return shared;
  }

  private async read(generation: number, url: string): Promise<void> {
    const current = () => generation === this.generation;
    this.setState({ ...this.state.get(), status: 'loading', url });
    const key = this.setting('plugins.registryPublicKey');
    const allowUnsigned = this.allowUnsigned;
    this.reading?.abort();
    const reading = new AbortController();
    this.reading = reading;
    try {
      // A plain http:// list can be swapped on the way: only developers who allow unsigned lists use one.
      const secure = /^https:\/\/\S+$/i.test(url) || (allowUnsigned && /^http:\/\/\S+$/i.test(url));
      if (!secure) throw new StoreRefusal('pluginstore:failure.badUrl', { url });
      if (!allowUnsigned && !isValidRegistryKey(key)) throw new StoreRefusal('pluginstore:failure.noKey');
      const reply = registryReply(
        await this.app
          .service(PLUGINS)
          .pluginRegistryFetch({ url, publicKey: key, allowUnsigned }, { signal: reading.signal }),
      );
      if (!current()) return;
      const { entries, problems } = parseIndex(reply.text);
      if (problems.length > 0) console.warn('[vantorel] plugin registry entries left out:', problems);
      const fetchedAt = this.now();
      this.setState({
        status: 'ready',
        url,
        entries,
        error: null,
        stale: false,
        signed: reply.signed,
        warning: reply.warning,
        fetchedAt,
        problems,
      });
      await this.saveState({
        index: { url, key, text: reply.text, signed: reply.signed, warning: reply.warning, fetchedAt },
      });
    } catch (error) {
      if (!current()) return;
      const failure = describe(error);
      const saved = (await this.readState()).index;
      if (!current()) return;
      const usable = saved && saved.url === url && saved.key === key && (saved.signed || allowUnsigned);
      if (usable) {
        try {
          const { entries, problems } = parseIndex(saved.text);
          this.setState({
            status: 'ready',
            url,
            entries,
            error: failure,
            stale: true,
            signed: saved.signed,
            warning: saved.warning,
            fetchedAt: saved.fetchedAt,
            problems,
          });
          return;
        } catch {
          // A saved list that no longer parses is no list.
        }
      }
      this.setState({ ...INITIAL_REGISTRY_STATE, status: 'error', url, error: failure });
    } finally {
      if (this.reading === reading) this.reading = null;
    }
  }

  private async readState(): Promise<StateFile> {
    try {
      const text = await this.app.service(CONFIG).configRead(STATE_FILE);
      const value: unknown = text === null ? null : JSON.parse(text);
      if (!isObject(value)) return { version: 1, lastCheck: 0 };
      const lastCheck = typeof value.lastCheck === 'number' ? value.lastCheck : 0;
      const index = savedIndex(value.index);
      return index ? { version: 1, lastCheck, index } : { version: 1, lastCheck };
    } catch {
      return { version: 1, lastCheck: 0 };
    }
  }

  /** Merges into what the file holds; a failure to write only costs the saved copy. */
  private async saveState(patch: Partial<StateFile>): Promise<void> {
    const config = this.app.service(CONFIG);
    let stored: Record<string, unknown> = {};
    try {
      const value: unknown = JSON.parse((await config.configRead(STATE_FILE)) ?? '{}');
      if (isObject(value)) stored = value;
    } catch {
      // Unreadable: written afresh.
    }
    try {
      await config.configWrite(STATE_FILE, `${JSON.stringify({ ...stored, ...patch, version: 1 }, null, 2)}\n`);
    } catch (error) {
      console.warn('[vantorel] the plugin store state could not be saved', error);
    }
  }

  // ---- installed plugins the host refused ----

  private scheduleScan(): void {
    if (this.scanTimer) return;
    this.scanTimer = setTimeout(() => {
      this.scanTimer = null;
      void this.scan();
    }, SCAN_DELAY_MS);
  }

  private async scan(): Promise<void> {
    // A scan started later (the host changed meanwhile) has the newer view.
    const scan = ++this.scans;
    const found = new Map<string, RefusedPlugin>();
    const refused = this.host
      .list()
      .filter((plugin) => !plugin.builtin && plugin.manifest === null && plugin.status === 'error');
    for (const plugin of refused) {
      const info = await this.readRefused(plugin);
      if (info) found.set(info.id, info);
    }
    if (scan !== this.scans || this.disposed) return;
    const changed =
      found.size !== this.refused.size ||
      [...found].some(([id, info]) => JSON.stringify(info) !== JSON.stringify(this.refused.get(id)));
    if (!changed) return;
    this.refused = found;
    this.bump();
  }

  private async readRefused(plugin: PluginSummary): Promise<RefusedPlugin | null> {
    let manifest: unknown;
    try {
      manifest = JSON.parse(await plugin.source.readText('plugin.json'));
    } catch {
      return null;
    }
    if (!isObject(manifest)) return null;
    const id = typeof manifest.id === 'string' ? manifest.id : plugin.source.folder;
    const name = typeof manifest.name === 'string' ? manifest.name : id;
    const engines = isObject(manifest.engines) ? manifest.engines : {};
    const range = typeof engines.vantorel === 'string' ? engines.vantorel : '';
    const apiVersion = typeof manifest.apiVersion === 'number' ? manifest.apiVersion : -1;
    const locales: Record<string, string> = {};
    if (translationKey(name) !== null) {
      const contributes = isObject(manifest.contributes) ? manifest.contributes : {};
      const listed = isObject(contributes.locales) ? Object.entries(contributes.locales) : [];
      const files = listed.filter((pair): pair is [string, string] => typeof pair[1] === 'string');
      for (const [code, file] of files.slice(0, MAX_LOCALE_FILES)) {
        try {
          locales[code] = await plugin.source.readText(file);
        } catch {
          // An unreadable locale file only costs its translations.
        }
      }
    }
    return {
      id,
      version: typeof manifest.version === 'string' ? manifest.version : '0.0.0',
      permissions: isObject(manifest.permissions) ? (manifest.permissions as ManifestPermissions) : {},
      name,
      publisher: typeof manifest.publisher === 'string' ? manifest.publisher : '',
      reason: range !== '' ? compatibility({ apiVersion, engines: { vantorel: range } }, this.app.version) : null,
      locales,
    };
  }

  // ---- the lists ----

  /** The name of a package before it is installed, translated from its own locale files when it is a key. */
  packageName(plugin: { id: string; name: string }, locales: Readonly<Record<string, string>> = {}): string {
    const key = translationKey(plugin.name);
    if (key === null) return plugin.name;
    const tables: Record<string, Record<string, string>> = {};
    for (const [code, text] of Object.entries(locales)) {
      const strings = parseLocaleFile(text);
      if (strings) tables[code] = strings;
    }
    const strings = mergeTranslations(tables, this.app.i18n.locale);
    const name = Object.hasOwn(strings, key) ? strings[key]!.trim() : '';
    return name !== '' ? name : plugin.id;
  }

  entry(id: string): RegistryEntry | undefined {
    return this.state.get().entries.find((entry) => entry.id === id);
  }

  /** Installed under that id (also as a second plugin with a taken id), or refused by the host. */
  isPresent(id: string): boolean {
    return (
      this.refused.has(id) || this.host.list().some((plugin) => plugin.id === id || plugin.id.startsWith(`${id}@`))
    );
  }

  private byName<T extends { name: string }>(list: T[]): T[] {
    const collator = this.app.i18n.collator({ sensitivity: 'base' });
    return list.sort((a, b) => collator.compare(a.name, b.name));
  }

  available(): RegistryEntry[] {
    return this.byName(
      this.state.get().entries.filter((entry) => !this.isPresent(entry.id) && !compatibility(entry, this.app.version)),
    );
  }

  installed(): InstalledPlugin[] {
    const list: InstalledPlugin[] = [];
    for (const plugin of this.host.list()) {
      const { manifest } = plugin;
      if (plugin.builtin || !manifest || plugin.id !== manifest.id) continue;
      list.push({ id: plugin.id, version: manifest.version, permissions: manifest.permissions ?? {} });
    }
    for (const refused of this.refused.values()) {
      if (!list.some((plugin) => plugin.id === refused.id)) {
        list.push({ id: refused.id, version: refused.version, permissions: refused.permissions });
      }
    }
    return list;
  }

  updates(): PluginUpdate[] {
    const updates: PluginUpdate[] = [];
    for (const installed of this.installed()) {
      const entry = this.entry(installed.id);
      if (!entry || !newer(entry.version, installed.version) || compatibility(entry, this.app.version)) continue;
      updates.push({ entry, installed, changes: addedRequests(installed.permissions, entry.permissions) });
    }
    return updates;
  }

  incompatible(): IncompatiblePlugin[] {
    const list: IncompatiblePlugin[] = [];
    for (const refused of this.refused.values()) {
      if (!refused.reason) continue;
      const name = this.packageName(refused, refused.locales);
      list.push({
        id: refused.id,
        name,
        version: refused.version,
        publisher: refused.publisher,
        reason: refused.reason,
        installed: true,
      });
    }
    for (const entry of this.state.get().entries) {
      const reason = compatibility(entry, this.app.version);
      if (!reason || list.some((plugin) => plugin.id === entry.id)) continue;
      list.push({
        id: entry.id,
        name: entry.name,
        version: entry.version,
        publisher: entry.publisher,
        reason,
        installed: false,
      });
    }
    return this.byName(list);
  }

  // ---- the update check ----

  /** The number of updates, or null when the list could not be read. */
  async checkForUpdates({ manual }: { manual: boolean }): Promise<number | null> {
    const { t, notifications } = this.app;
    await this.refresh({ force: true });
    const state = this.state.get();
    if (state.status !== 'ready' || state.stale) {
      if (manual && state.error) {
        notifications.error(t('pluginstore:updates.failed'), t(state.error.key, state.error.vars));
      }
      return null;
    }
    await this.saveState({ lastCheck: this.now() });
    const count = this.updates().length;
    if (count > 0) {
      notifications.show({
        kind: 'info',
        message: t('pluginstore:updates.available', { count }),
        actions: [
          {
            label: t('pluginstore:updates.show'),
            run: () => void this.app.commands.execute('plugins.admin', { tab: 'updates' }),
          },
        ],
        timeout: UPDATES_NOTICE_MS,
      });
    } else if (manual) {
      notifications.success(t('pluginstore:updates.none'));
    }
    return count;
  }

  /** The daily check at start-up: at most once in 24 hours, and only with a list it may read. */
  async startupCheck(now: number): Promise<void> {
    if (this.app.settings.get('plugins.checkUpdates') !== true) return;
    if (!this.allowUnsigned && !isValidRegistryKey(this.setting('plugins.registryPublicKey'))) return;
    const { lastCheck } = await this.readState();
    const since = now - lastCheck;
    if (since >= 0 && since < CHECK_INTERVAL_MS) return;
    // Saved first: a check that fails or hangs is not repeated at every start.
    await this.saveState({ lastCheck: now });
    try {
      await this.checkForUpdates({ manual: false });
    } catch (error) {
      console.warn('[vantorel] plugin update check failed', error);
    }
  }

  // ---- work on plugins ----

  isBusy(key: string): boolean {
    return this.busy.has(key);
  }

  canCancel(key: string): boolean {
    return this.cancels.has(key);
  }

  /** Aborts the running install or update of the key; true when there was one. */
  cancel(key: string): boolean {
    const controller = this.cancels.get(key);
    if (!controller) return false;
    controller.abort();
    return true;
  }

  describe(error: unknown): FailureDescription {
    return describe(error);
  }

  private text(failure: FailureDescription): string {
    return this.app.t(failure.key, failure.vars);
  }

  private reserve(key: string, kind: WorkKind): boolean {
    if (this.busy.has(key)) return false;
    this.busy.set(key, kind);
    this.bump();
    return true;
  }

  private release(key: string): void {
    if (this.busy.delete(key)) this.bump();
  }

  /** Runs one piece of work on a key; a cancel or a declined consent ends it without a message. */
  private async run(
    key: string,
    kind: WorkKind,
    name: string,
    work: (control: WorkControl) => Promise<void>,
    reserved = false,
  ): Promise<boolean> {
    if (!reserved && !this.reserve(key, kind)) return false;
    const controller = new AbortController();
    if (kind !== 'uninstall') this.cancels.set(key, controller);
    this.bump();
    const onProgress = (value: unknown) => {
      const progress = readProgress(value);
      if (!progress || controller.signal.aborted) return;
      this.downloads.set(key, progress);
      this.bump();
    };
    try {
      await work({ signal: controller.signal, onProgress });
      return true;
    } catch (error) {
      if (controller.signal.aborted || error instanceof ConsentDeclined) return false;
      this.app.notifications.error(this.app.t(`pluginstore:work.${kind}Failed`, { name }), this.text(describe(error)));
      return false;
    } finally {
      if (this.cancels.get(key) === controller) this.cancels.delete(key);
      this.downloads.delete(key);
      this.busy.delete(key);
      this.bump();
    }
  }

  /** Asks for consent; a no (or a dialog that fails) frees the key. */
  private async ask(key: string, request: ConsentRequest): Promise<boolean> {
    let answer = false;
    try {
      answer = await this.consent(request);
    } catch (error) {
      console.warn('[vantorel] the consent dialog failed', error);
    }
    if (!answer) this.release(key);
    return answer;
  }

  /** The staged package's manifest, checked as the host will read it. */
  private async validate(prepared: PreparedPackage): Promise<Manifest> {
    // The built-in plugins are known once the host has read them.
    await this.host.whenLoaded();
    return validatePackage(prepared, this.app.version, (id) =>
      this.host.list().some((plugin) => plugin.builtin && plugin.id === id),
    );
  }

  /** The review of a registry package: it must be what the list gives. */
  private async reviewRegistryPackage(prepared: PreparedPackage, entry: RegistryEntry): Promise<boolean> {
    const manifest = await this.validate(prepared);
    checkListedPackage(manifest, entry);
    this.host.markOwnChange(manifest.id);
    return true;
  }

  private installedRecord(id: string): PluginSummary | undefined {
    return this.host.list().find((plugin) => plugin.id === id && !plugin.builtin);
  }

  /** The installed plugin's display name, else `fallback`. */
  installedName(id: string, fallback: string): string {
    const record = this.installedRecord(id);
    return record ? this.host.displayName(record) : fallback;
  }

  /** Has the host read the committed folder and tells the user how that went. */
  private async afterInstall(id: string, version: string, previous: string | null): Promise<void> {
    const { app, host } = this;
    host.markOwnChange(id);
    let record: PluginSummary | null;
    try {
      record = await host.loadInstalled(id);
    } finally {
      host.markOwnChange(id);
    }
    const name = record ? host.displayName(record) : id;
    if (record?.status === 'error') {
      const problem = record.problems?.find((p) => p.kind === 'error');
      app.notifications.warn(
        app.t('pluginstore:installed.broken', { name }),
        problem ? app.t(problem.key, problem.vars) : undefined,
      );
    } else if (previous) {
      app.notifications.success(app.t('pluginstore:installed.updated', { name, version, previous }));
    } else {
      app.notifications.success(app.t('pluginstore:installed.new', { name, version }));
    }
  }

  private async installEntry(entry: RegistryEntry, control: WorkControl, previous: string | null): Promise<void> {
    const reply = committed(
      await this.app.service(PLUGINS).installPlugin(
        { url: entry.download, sha256: entry.sha256 },
        {
          signal: control.signal,
          onProgress: control.onProgress,
          expectedId: entry.id,
          review: (prepared) => this.reviewRegistryPackage(prepared, entry),
        },
      ),
      entry.id,
    );
    await this.afterInstall(reply.id, reply.version, reply.previousVersion ?? previous);
  }

  private registryFailure(title: string): void {
    const { error } = this.state.get();
    if (error) this.app.notifications.error(this.app.t(title), this.text(error));
  }

  /** Installs a plugin of the registry list, after the user's consent. */
  async install(id: string): Promise<boolean> {
    const { app } = this;
    await this.refresh();
    const entry = this.entry(id);
    if (!entry) {
      const { error } = this.state.get();
      if (error) {
        app.notifications.error(app.t('pluginstore:list.failed'), this.text(error));
      } else {
        app.notifications.error(app.t('pluginstore:list.unknown', { id }));
      }
      return false;
    }
    if (this.busy.has(id)) return false;
    if (this.isPresent(id)) {
      if (this.updates().some((update) => update.entry.id === id)) return this.update(id);
      const record = this.installedRecord(id);
      const version = record?.manifest?.version ?? this.refused.get(id)?.version ?? '';
      const name = record ? this.host.displayName(record) : entry.name;
      app.notifications.info(app.t('pluginstore:list.present', { name, version }));
      return false;
    }
    const reason = compatibility(entry, app.version);
    if (reason) {
      app.notifications.error(
        app.t('pluginstore:work.installFailed', { name: entry.name }),
        app.t(incompatibilityKey(reason.reason), reason.vars),
      );
      return false;
    }
    this.reserve(id, 'install');
    const agreed = await this.ask(id, {
      mode: 'install',
      name: entry.name,
      version: entry.version,
      publisher: entry.publisher,
      requests: permissionRequests(entry.permissions),
      previousVersion: null,
      fromFile: false,
    });
    if (!agreed) return false;
    return this.run(id, 'install', entry.name, (control) => this.installEntry(entry, control, null), true);
  }

  /** Updates an installed plugin; asks again only when the new version asks for more. */
  async update(id: string, options: { quiet?: boolean } = {}): Promise<boolean> {
    const { app } = this;
    await this.refresh();
    const state = this.state.get();
    const update = this.updates().find((candidate) => candidate.entry.id === id);
    if (!update) {
      if (options.quiet) return false;
      if (state.status === 'ready' && !state.stale) {
        app.notifications.info(app.t('pluginstore:updates.noneFor', { id }));
      } else {
        this.registryFailure('pluginstore:updates.failed');
      }
      return false;
    }
    const { entry, installed, changes } = update;
    const name = this.installedName(id, entry.name);
    if (!this.reserve(id, 'update')) return false;
    if (changes.length > 0) {
      const agreed = await this.ask(id, {
        mode: 'update',
        name,
        version: entry.version,
        publisher: entry.publisher,
        requests: changes,
        previousVersion: installed.version,
        fromFile: false,
      });
      if (!agreed) return false;
    }
    return this.run(id, 'update', name, (control) => this.installEntry(entry, control, installed.version), true);
  }

  /** Updates every plugin with an update, one after another; the number updated. */
  async updateAll(): Promise<number> {
    const { app } = this;
    await this.refresh();
    const state = this.state.get();
    if (state.status !== 'ready') {
      this.registryFailure('pluginstore:updates.failed');
      return 0;
    }
    const updates = this.updates();
    if (updates.length === 0) {
      if (state.stale) this.registryFailure('pluginstore:updates.failed');
      else app.notifications.info(app.t('pluginstore:updates.none'));
      return 0;
    }
    let done = 0;
    for (const { entry } of updates) {
      if (await this.update(entry.id, { quiet: true })) done += 1;
    }
    return done;
  }

  /** Installs a package file; the consent comes after the back end has checked the package. */
  async installFromFile(given?: string): Promise<boolean> {
    const { app } = this;
    let path = given;
    if (!path) {
      const chosen = await app.service(WINDOW).showOpenDialog({
        title: app.t('pluginstore:file.title'),
        ...(app.lastDirectory() ? { defaultPath: app.lastDirectory()! } : {}),
        filters: [
          { name: app.t('pluginstore:file.filter'), extensions: PACKAGE_FILTERS },
          { name: app.t('pluginstore:file.all'), extensions: ['*'] },
        ],
      });
      path = chosen?.[0];
      if (!path) return false;
      app.rememberDirectory(path);
    }
    const source = path;
    return this.run(`file:${source}`, 'install', fileName(source), async (control) => {
      const reply = committed(
        await app.service(PLUGINS).installPlugin(
          { path: source },
          {
            signal: control.signal,
            onProgress: control.onProgress,
            expectedId: null,
            review: (prepared) => this.reviewFile(prepared),
          },
        ),
        '',
      );
      await this.afterInstall(reply.id, reply.version, reply.previousVersion);
    });
  }

  private async reviewFile(prepared: PreparedPackage): Promise<boolean> {
    const manifest = await this.validate(prepared);
    const locales = isObject(prepared.locales)
      ? (Object.fromEntries(Object.entries(prepared.locales).filter((pair) => typeof pair[1] === 'string')) as Record<
          string,
          string
        >)
      : {};
    const packageName = this.packageName(manifest, locales);
    if (this.busy.has(manifest.id)) throw new StoreRefusal('pluginstore:refusal.busy', { name: packageName });
    const present = this.isPresent(manifest.id);
    const installed = this.installed().find((plugin) => plugin.id === manifest.id);
    const agreed = await this.consent({
      mode: present ? 'update' : 'install',
      name: this.installedName(manifest.id, packageName),
      version: manifest.version,
      publisher: manifest.publisher,
      requests: present
        ? addedRequests(installed?.permissions ?? {}, manifest.permissions)
        : permissionRequests(manifest.permissions),
      previousVersion: typeof prepared.previousVersion === 'string' ? prepared.previousVersion : null,
      fromFile: true,
    });
    if (!agreed) throw new ConsentDeclined();
    this.host.markOwnChange(manifest.id);
    return true;
  }

  /** Removes an installed plugin's folder, asking first unless `confirm` is false. */
  async uninstall(id: string, options: { confirm?: boolean } = {}): Promise<boolean> {
    const { app, host } = this;
    const record =
      host.list().find((plugin) => plugin.id === id) ?? host.list().find((plugin) => plugin.id.startsWith(`${id}@`));
    if (!record || record.builtin) return false;
    const name = host.displayName(record);
    if (options.confirm !== false) {
      const answer = await app.dialogs.message({
        kind: 'warning',
        title: app.t('plugins:admin.uninstallTitle'),
        message: app.t('plugins:admin.uninstallQuestion', { name }),
        buttons: [
          { id: 'uninstall', label: app.t('plugins:admin.uninstall'), danger: true },
          { id: 'cancel', label: app.t('plugins:admin.cancel'), primary: true },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'uninstall') return false;
    }
    return this.run(record.id, 'uninstall', name, async () => {
      const folder = record.source.folder;
      await host.uninstall(record.id);
      // The host reports a folder it could not remove itself; only a folder that is gone is uninstalled.
      if ((await app.service(PLUGINS).pluginsList()).includes(folder)) return;
      this.refused.delete(id);
      app.notifications.success(app.t('pluginstore:work.uninstalled', { name }));
    });
  }
}
