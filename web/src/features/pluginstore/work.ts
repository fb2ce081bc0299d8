// The work on plugins: installs from the registry or a package file, updates and uninstalls, one
// at a time per plugin. Each package is checked (and the user asked) before the back end may
// commit it; a running install or update can be cancelled.
import type { InstallOutcome, InstallProgress } from '../../backend/domains/plugins';
import type { Manifest } from '../../base/plugin-manifest/manifest';
import { addedRequests, permissionRequests } from '../../base/plugin-manifest/requests';
import { PLUGINS, WINDOW } from '../../services/backend-domains';
import type { PluginSummary } from '../../services/points/plugins';
import { compatibility, incompatibilityKey } from './compatibility';
import type { ConsentFunction, ConsentRequest } from './consent';
import type { StoreContext } from './context';
import { ConsentDeclined, describe, StoreRefusal, type FailureDescription } from './failures';
import type { DownloadProgress, WorkKind } from './format';
import type { PluginLists } from './plugin-lists';
import type { RegistryEntry } from './registry-index';
import type { RegistryList } from './registry-list';
import { checkListedPackage, validatePackage, type PreparedPackage } from './review';

const PACKAGE_FILTERS = ['vlp', 'zip'];

/** What a piece of work gets: its cancel signal and where download progress goes. */
interface WorkControl {
  signal: AbortSignal;
  onProgress(progress: InstallProgress): void;
}

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export class PluginWork {
  /** Plugin id (or "file:<path>") → the work running on it. */
  readonly busy = new Map<string, WorkKind>();
  /** The last download progress of each running install or update. */
  readonly downloads = new Map<string, DownloadProgress>();
  private readonly cancels = new Map<string, AbortController>();

  constructor(
    private readonly context: StoreContext,
    private readonly registry: RegistryList,
    private readonly lists: PluginLists,
    /** Asks the user before a plugin is installed or updated. */
    private readonly consent: ConsentFunction,
  ) {}

  dispose(): void {
    for (const controller of this.cancels.values()) controller.abort();
  }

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

  private text(failure: FailureDescription): string {
    return this.context.app.t(failure.key, failure.vars);
  }

  private reserve(key: string, kind: WorkKind): boolean {
    if (this.busy.has(key)) return false;
    this.busy.set(key, kind);
    this.context.bump();
    return true;
  }

  private release(key: string): void {
    if (this.busy.delete(key)) this.context.bump();
  }

  /** Runs one piece of work on a key; a cancel or a declined consent ends it without a message. */
  private async run(
    key: string,
    kind: WorkKind,
    name: string,
    work: (control: WorkControl) => Promise<void>,
    reserved = false,
  ): Promise<boolean> {
    const { app } = this.context;
    const bump = () => this.context.bump();
    if (!reserved && !this.reserve(key, kind)) return false;
    const controller = new AbortController();
    if (kind !== 'uninstall') this.cancels.set(key, controller);
    bump();
    const onProgress = ({ received, total }: InstallProgress) => {
      if (controller.signal.aborted) return;
      this.downloads.set(key, { received, total });
      bump();
    };
    try {
      await work({ signal: controller.signal, onProgress });
      return true;
    } catch (error) {
      if (controller.signal.aborted || error instanceof ConsentDeclined) return false;
      app.notifications.error(app.t(`pluginstore:work.${kind}Failed`, { name }), this.text(describe(error)));
      return false;
    } finally {
      if (this.cancels.get(key) === controller) this.cancels.delete(key);
      this.downloads.delete(key);
      this.busy.delete(key);
      bump();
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
    const { app, host } = this.context;
    // The built-in plugins are known once the host has read them.
    await host.whenLoaded();
    return validatePackage(prepared, app.version, (id) =>
      host.list().some((plugin) => plugin.builtin && plugin.id === id),
    );
  }

  /** The review of a registry package: it must be what the list gives. */
  private async reviewRegistryPackage(prepared: PreparedPackage, entry: RegistryEntry): Promise<boolean> {
    const manifest = await this.validate(prepared);
    checkListedPackage(manifest, entry);
    this.context.host.markOwnChange(manifest.id);
    return true;
  }

  private installedRecord(id: string): PluginSummary | undefined {
    return this.context.host.list().find((plugin) => plugin.id === id && !plugin.builtin);
  }

  /** The installed plugin's display name, else `fallback`. */
  installedName(id: string, fallback: string): string {
    const record = this.installedRecord(id);
    return record ? this.context.host.displayName(record) : fallback;
  }

  /** Has the host read the committed folder and tells the user how that went. */
  private async afterInstall({ id, version, previousVersion }: InstallOutcome, previous: string | null): Promise<void> {
    const { app, host } = this.context;
    const before = previousVersion ?? previous;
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
    } else if (before) {
      app.notifications.success(app.t('pluginstore:installed.updated', { name, version, previous: before }));
    } else {
      app.notifications.success(app.t('pluginstore:installed.new', { name, version }));
    }
  }

  private async installEntry(entry: RegistryEntry, control: WorkControl, previous: string | null): Promise<void> {
    const outcome = await this.context.app.service(PLUGINS).installPlugin(
      { url: entry.download, sha256: entry.sha256 },
      {
        signal: control.signal,
        onProgress: control.onProgress,
        expectedId: entry.id,
        review: (prepared) => this.reviewRegistryPackage(prepared, entry),
      },
    );
    await this.afterInstall(outcome, previous);
  }

  private registryFailure(title: string): void {
    const { error } = this.registry.state.get();
    if (error) this.context.app.notifications.error(this.context.app.t(title), this.text(error));
  }

  /** Installs a plugin of the registry list, after the user's consent. */
  async install(id: string): Promise<boolean> {
    const { app, host } = this.context;
    await this.registry.refresh();
    const entry = this.registry.entry(id);
    if (!entry) {
      const { error } = this.registry.state.get();
      if (error) {
        app.notifications.error(app.t('pluginstore:list.failed'), this.text(error));
      } else {
        app.notifications.error(app.t('pluginstore:list.unknown', { id }));
      }
      return false;
    }
    if (this.busy.has(id)) return false;
    if (this.lists.isPresent(id)) {
      if (this.lists.updates().some((update) => update.entry.id === id)) return this.update(id);
      const record = this.installedRecord(id);
      const version = record?.manifest?.version ?? this.lists.refusedVersion(id) ?? '';
      const name = record ? host.displayName(record) : entry.name;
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
    const { app } = this.context;
    await this.registry.refresh();
    const state = this.registry.state.get();
    const update = this.lists.updates().find((candidate) => candidate.entry.id === id);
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
    const { app } = this.context;
    await this.registry.refresh();
    const state = this.registry.state.get();
    if (state.status !== 'ready') {
      this.registryFailure('pluginstore:updates.failed');
      return 0;
    }
    const updates = this.lists.updates();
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
    const { app } = this.context;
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
      const outcome = await app.service(PLUGINS).installPlugin(
        { path: source },
        {
          signal: control.signal,
          onProgress: control.onProgress,
          expectedId: null,
          review: (prepared) => this.reviewFile(prepared),
        },
      );
      await this.afterInstall(outcome, null);
    });
  }

  private async reviewFile(prepared: PreparedPackage): Promise<boolean> {
    const { host } = this.context;
    const manifest = await this.validate(prepared);
    const packageName = this.lists.packageName(manifest, prepared.locales);
    if (this.busy.has(manifest.id)) throw new StoreRefusal('pluginstore:refusal.busy', { name: packageName });
    const present = this.lists.isPresent(manifest.id);
    const installed = this.lists.installed().find((plugin) => plugin.id === manifest.id);
    const agreed = await this.consent({
      mode: present ? 'update' : 'install',
      name: this.installedName(manifest.id, packageName),
      version: manifest.version,
      publisher: manifest.publisher,
      requests: present
        ? addedRequests(installed?.permissions ?? {}, manifest.permissions)
        : permissionRequests(manifest.permissions),
      previousVersion: prepared.previousVersion,
      fromFile: true,
    });
    if (!agreed) throw new ConsentDeclined();
    host.markOwnChange(manifest.id);
    return true;
  }

  /** Removes an installed plugin's folder, asking first unless `confirm` is false. */
  async uninstall(id: string, options: { confirm?: boolean } = {}): Promise<boolean> {
    const { app, host } = this.context;
    const record =
      host.list().find((plugin) => plugin.id === id) ?? host.list().find((plugin) => plugin.id.startsWith(`${id}@`));
    if (!record || record.builtin) return false;
    const name = host.displayName(record);
    // An install or update that ran on would bring the plugin back: the user is told to wait for it or cancel it.
    const refuseBusy = () => {
      if (this.busy.get(record.id) !== 'uninstall') {
        app.notifications.error(
          app.t('pluginstore:work.uninstallFailed', { name }),
          app.t('pluginstore:refusal.busy', { name }),
        );
      }
      return false;
    };
    if (this.busy.has(record.id)) return refuseBusy();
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
    if (!this.reserve(record.id, 'uninstall')) return refuseBusy();
    return this.run(
      record.id,
      'uninstall',
      name,
      async () => {
        const folder = record.source.folder;
        await host.uninstall(record.id);
        // The host reports a folder it could not remove itself; only a folder that is gone is uninstalled.
        if ((await app.service(PLUGINS).pluginsList()).includes(folder)) return;
        this.lists.forgetRefused(id);
        app.notifications.success(app.t('pluginstore:work.uninstalled', { name }));
      },
      true,
    );
  }
}
