// The plugin host: reads every plugin (built-in and installed), shows what is wrong with a broken
// one, registers the contributions of the enabled ones and starts a plugin's code in its worker
// only when an activation event, a command or a panel asks for it. Plugins switch off and on
// without a restart; a plugin erring in a loop or no longer answering is stopped.
import type { ReactNode } from 'react';
import { Observable, type Disposable } from '../../../base/events';
import { yieldToLoop } from '../../../base/yield';
import type { App } from '../../../services/app';
import { failureShown, isFailureShown } from '../../../services/commands/commands';
import { CONFIG, PLUGINS } from '../../../services/backend-domains';
import { THEME_REGISTRY } from '../../../services/points/themes';
import type { Document } from '../../../services/documents/document';
import { applyPluginContributions, type ContributionHost } from '../contributions/manifest';
import {
  validateManifest,
  type CommandAction,
  type CommandContribution,
  type PanelContribution,
} from '../../../base/plugin-manifest/manifest';
import { permissionPhraseKey, PluginPermissions, type PermissionName } from '../../../base/plugin-manifest/permissions';
import {
  displayName,
  localizedText,
  parseLocaleFile,
  pluginStrings,
  translatedText,
} from '../../../base/plugin-manifest/translations';
import { documentInfo, executeForPlugin, pluginRequests, type PluginApiRecord } from '../api/requests';
import { pluginPanelView } from '../panels/lazy-view';
import type { PanelEvent } from '../panels/messages';
import type { PanelTheme } from '../panels/prepare';
import { PanelQueues, type Deliver } from '../panels/queue';
import { PluginActivation, type RequestHandler } from './activation';
import { ErrorLimits } from './error-limits';
import { PluginRecord, type PluginSource } from './record';
import { InstalledPluginSource } from './sources';
import { readDisabled, writeDisabled } from './state-file';
import { TIMEOUT_SETTING } from '../namespace';
import { errorDisplayText, PermissionError, RpcError } from '../worker/rpc-error';
import { pluginWorkerFactory } from '../worker/factory';
import type { PluginWorkerFactory, PluginWorkerPort as PluginWorker } from '../worker/types';
import { codeOf, messageOf } from './error-fields';

const DEFAULT_TIMEOUT_SECONDS = 10;
const OWN_CHANGES_KEPT = 100;

export type { RequestHandler };

export interface PluginHostOptions {
  app: App;
  /** The shipped plugins, read before the installed ones. */
  builtinSources?: readonly PluginSource[];
  /** Makes the plugins' workers; the real sandboxed worker unless a test stands in. */
  workers?: PluginWorkerFactory;
  /** Answers the API requests of a plugin's code; the plugin API unless a test stands in. */
  requests?: RequestHandler;
  /** The view of a plugin's panel. */
  renderPanel?: (record: PluginRecord, panel: PanelContribution) => ReactNode;
  now?: () => number;
}

type HostEvent = 'documents.didOpen' | 'documents.didSave' | 'documents.didChangeActive';

export class PluginHost implements ContributionHost, Disposable {
  readonly app: App;
  /** Raised after every change of a record, for the views. */
  readonly version = new Observable(0);
  private readonly records = new Map<string, PluginRecord>();
  private disabled = new Set<string>();
  private loading: Promise<void> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private started = false;
  private readonly ownChanges = new Map<string, number>();
  private readonly subscriptions: Disposable[] = [];
  private readonly now: () => number;
  private apiRequests: RequestHandler | null = null;
  private readonly panelQueues = new PanelQueues();
  private readonly panelView: NonNullable<PluginHostOptions['renderPanel']>;
  private readonly limits: ErrorLimits;
  private readonly activation: PluginActivation;

  constructor(private readonly options: PluginHostOptions) {
    this.app = options.app;
    this.now = options.now ?? Date.now;
    this.panelView = options.renderPanel ?? pluginPanelView(this);
    this.limits = new ErrorLimits(this, this.now);
    this.activation = new PluginActivation(this, options.workers ?? pluginWorkerFactory, this.limits);
    const { app } = this;
    this.subscriptions.push(
      app.onDidStart(() => this.onStarted()),
      app.docs.onDidOpen((doc) => this.broadcast('documents.didOpen', doc)),
      app.docs.onDidSave((doc) => this.broadcast('documents.didSave', doc)),
      app.docs.onDidChangeActive(() => {
        this.broadcast('documents.didChangeActive', app.docs.active() ?? null);
        this.languageCheck();
      }),
      app.docs.onDidChangeMeta((doc) => {
        if (doc === app.docs.active()) this.languageCheck();
      }),
      app.settings.onDidChange(({ keys }) => this.settingsChanged(keys)),
      app.i18n.onDidChangeLocale(() => this.localeChanged()),
    );
  }

  // ---- records ----

  get(id: string): PluginRecord | undefined {
    return this.records.get(id);
  }

  /** The records by display name. */
  list(): PluginRecord[] {
    const collator = this.app.i18n.collator({ sensitivity: 'base' });
    return [...this.records.values()].sort((a, b) => collator.compare(this.displayName(a), this.displayName(b)));
  }

  enabledRecords(): PluginRecord[] {
    return [...this.records.values()].filter((r) => r.enabled && r.status !== 'error' && r.status !== 'disabled');
  }

  displayName(record: PluginRecord): string {
    return displayName(record, this.app.i18n.locale);
  }

  text(record: PluginRecord, s: string): string {
    return translatedText(record, s, this.app.i18n.locale);
  }

  localizedText(record: PluginRecord, s: string): string | null {
    return localizedText(record, s, this.app.i18n.locale);
  }

  /** The text shown for an error: its host text when it carries a valid one, else its message. */
  errorText(error: unknown): string {
    return errorDisplayText(error, (key, vars) => this.app.t(key, vars));
  }

  /** Raised after a record changed. */
  bump(): void {
    this.version.update((n) => n + 1);
    this.app.menus.invalidate();
  }

  // ---- loading ----

  /** Reads every plugin; the first call starts the load, later ones share it. */
  load(): Promise<void> {
    this.loading ??= this.loadAll();
    return this.loading;
  }

  private async loadAll(): Promise<void> {
    const { app } = this;
    this.disabled = await readDisabled(app.service(CONFIG));
    const sources: PluginSource[] = [...(this.options.builtinSources ?? [])];
    try {
      for (const id of await app.service(PLUGINS).pluginsList()) {
        sources.push(new InstalledPluginSource(app.service(PLUGINS), id));
      }
    } catch (error) {
      console.warn('[vantorel] cannot list the installed plugins', error);
    }
    // The files are read side by side; the checking and registering is paced, so that a hundred
    // plugins never hold the page for long. Records are stored in order: the first of two
    // plugins with one id keeps it.
    const manifests = await Promise.all(sources.map((source) => readManifest(source)));
    const pace = pacer();
    const records: PluginRecord[] = [];
    for (const [i, source] of sources.entries()) {
      records.push(this.check(source, manifests[i]!));
      await pace();
    }
    await Promise.all(records.map((record) => this.readExtras(record)));
    for (const record of records) this.store(record);
    const applied: Array<Promise<void>> = [];
    for (const record of records) {
      if (record.status === 'error') continue;
      applied.push(this.settle(record));
      await pace();
    }
    await Promise.all(applied);
    this.bump();
    if (this.started) this.activateOnStart(this.enabledRecords());
  }

  /** Stores a record; a second plugin with a taken id is kept apart, in error. */
  private store(record: PluginRecord): void {
    if (this.records.has(record.id)) {
      const id = record.id;
      record.id = `${id}@${record.source.folder}`;
      record.status = 'error';
      record.addProblem('error', 'plugins:problem.duplicate', { id });
    }
    this.records.set(record.id, record);
  }

  /** Applies an enabled record's contributions, or marks it disabled. */
  private settle(record: PluginRecord): Promise<void> {
    record.enabled = !this.disabled.has(record.id);
    if (record.enabled) return this.applyDeclarative(record);
    record.status = 'disabled';
    return Promise.resolve();
  }

  private async read(source: PluginSource): Promise<PluginRecord> {
    const record = this.check(source, await readManifest(source));
    await this.readExtras(record);
    return record;
  }

  /** A record from the manifest's text: validated, or in error with every problem found. */
  private check(source: PluginSource, text: ManifestText): PluginRecord {
    const record = new PluginRecord(source.folder, source);
    if ('error' in text) {
      record.addProblem('error', 'plugins:problem.noManifest', { detail: messageOf(text.error) });
      record.status = 'error';
      return record;
    }
    const check = validateManifest(text.text, this.app.version);
    if (!check.manifest) {
      for (const detail of check.errors) record.addProblem('error', 'plugins:problem.manifest', { detail });
      record.status = 'error';
      return record;
    }
    const manifest = check.manifest;
    record.manifest = manifest;
    record.id = manifest.id;
    if (!source.builtin && source.folder !== manifest.id) {
      record.addProblem('error', 'plugins:problem.folder', { folder: source.folder, id: manifest.id });
      record.status = 'error';
    }
    return record;
  }

  /** What a valid manifest sends the host to read: that its main file is there, and its translations. */
  private async readExtras(record: PluginRecord): Promise<void> {
    const manifest = record.manifest;
    if (!manifest) return;
    if (manifest.main !== undefined && !(await hasFile(record.source, manifest.main))) {
      record.addProblem('error', 'plugins:problem.missingFile', { file: manifest.main });
      record.status = 'error';
    }
    if (record.hasErrors) return;
    record.permissions = new PluginPermissions(manifest.permissions);
    await this.readLocales(record);
  }

  private async readLocales(record: PluginRecord): Promise<void> {
    const locales = Object.entries(record.manifest?.contributes?.locales ?? {});
    const tables = await Promise.all(
      locales.map(async ([, file]) => {
        try {
          const strings = parseLocaleFile(await record.source.readText(file));
          if (strings) return strings;
          record.addProblem('warning', 'plugins:problem.file', { file, detail: 'not a JSON object' }, 'load');
        } catch (error) {
          record.addProblem('warning', 'plugins:problem.file', { file, detail: messageOf(error) }, 'load');
        }
        return null;
      }),
    );
    locales.forEach(([locale], i) => {
      const strings = tables[i];
      if (strings) record.l10n[locale] = strings;
    });
    record.l10nCache = null;
  }

  /** Registers the contributions again from scratch; resolves once their files are applied. */
  private applyDeclarative(record: PluginRecord): Promise<void> {
    record.problems = record.problems.filter((problem) => problem.kind === 'error' || problem.origin === 'load');
    record.status = 'inactive';
    try {
      const applied = applyPluginContributions(this, record);
      record.contributions = applied;
      return applied.ready;
    } catch (error) {
      record.status = 'error';
      record.addProblem('error', 'plugins:problem.part', { part: 'contributions', detail: messageOf(error) });
      return Promise.resolve();
    }
  }

  private disposeContributions(record: PluginRecord): void {
    const contributions = record.contributions;
    record.contributions = null;
    contributions?.dispose();
  }

  // ---- activation ----

  private hasEvent(record: PluginRecord, event: string): boolean {
    if (record.manifest?.activationEvents?.includes(event)) return true;
    return event.startsWith('onCommand:') && record.codeCommands().includes(event.slice('onCommand:'.length));
  }

  private onStarted(): void {
    this.started = true;
    this.activateOnStart(this.enabledRecords());
  }

  private activateOnStart(records: PluginRecord[]): void {
    for (const record of records) if (this.hasEvent(record, 'onStartup')) void this.tryActivate(record);
    this.languageCheck();
  }

  /** Starts the plugins waiting for the active document's language. */
  private languageCheck(): void {
    if (!this.started) return;
    const language = this.app.docs.active()?.meta.languageId;
    if (language === undefined) return;
    for (const record of this.enabledRecords()) {
      if (record.status === 'inactive' && this.hasEvent(record, `onLanguage:${language}`))
        void this.tryActivate(record);
    }
  }

  // ---- panels ----

  /** Starts a panel's plugin when the panel is first shown. */
  panelShown(record: PluginRecord, panelId: string): void {
    if (record.status === 'inactive' && this.hasEvent(record, `onView:${panelId}`)) void this.tryActivate(record);
  }

  /** Records a ready frame's delivery and hands it the updates that waited for it. */
  panelReady(record: PluginRecord, panelId: string, deliver: Deliver): Disposable {
    return this.panelQueues.ready(record.id, panelId, deliver);
  }

  /** Delivers checked updates to one of the plugin's panels, or keeps them until its frame is ready. */
  postToPanel(record: PluginApiRecord, panelId: string, updates: unknown): void {
    if (!(record.manifest?.contributes?.panels ?? []).some((panel) => panel.id === panelId)) {
      throw new RpcError(`"${panelId}" is not one of the plugin's panels`, 'invalid', {
        key: 'unknownPanel',
        vars: { panel: panelId },
      });
    }
    this.panelQueues.post(record.id, panelId, updates);
  }

  panelTheme(): PanelTheme {
    const theme = this.app.service(THEME_REGISTRY)?.active();
    return { vars: { ...(theme?.vars ?? {}) }, kind: theme?.kind === 'dark' ? 'dark' : 'light' };
  }

  onThemeApplied(listener: () => void): Disposable {
    return this.app.service(THEME_REGISTRY)?.onDidApply(listener) ?? { dispose: () => undefined };
  }

  /** Passes what the user did in a panel to the plugin's code, starting it when needed. */
  async messageFromPanel(record: PluginRecord, panelId: string, event: PanelEvent): Promise<void> {
    if (!record.enabled || record.status === 'unresponsive' || record.manifest?.main === undefined) return;
    if (!(await this.tryActivate(record))) return;
    record.worker?.event('panels.message', { panelId, message: event });
  }

  timeoutMs(): number {
    const value = Number(this.app.settings.get<unknown>(TIMEOUT_SETTING));
    const seconds = Number.isFinite(value) ? Math.min(300, Math.max(1, value)) : DEFAULT_TIMEOUT_SECONDS;
    return Math.round(seconds * 1000);
  }

  /** Answers the API requests of every plugin's code: the plugin API unless a test stands in. */
  requests(): RequestHandler {
    return this.options.requests ?? (this.apiRequests ??= pluginRequests(this.app, this));
  }

  /** Starts the plugin's code once; nothing for a plugin without code or one that is off or broken. */
  activate(record: PluginRecord): Promise<void> {
    return this.activation.activate(record);
  }

  /** Starts the plugin; a failure is shown (unless it already was) and answers false. */
  tryActivate(record: PluginRecord): Promise<boolean> {
    return this.activation.tryActivate(record);
  }

  /** Takes the record's worker away from it (to be ended). */
  forgetWorker(record: PluginRecord): PluginWorker | null {
    return this.activation.forgetWorker(record);
  }

  /** Stops the plugin's code, giving a running worker a moment to clean up. */
  deactivate(record: PluginRecord): Promise<void> {
    return this.activation.deactivate(record);
  }

  restart(record: PluginRecord): Promise<void> {
    return this.activation.restart(record);
  }

  // ---- commands ----

  /**
   * Runs one of the plugin's commands. A failure is shown once, here or where it happened, and the
   * command fails with it (marked as shown), so that a macro or a chain of commands stops there.
   */
  async runCommand(record: PluginRecord, command: CommandContribution, args: unknown): Promise<unknown> {
    try {
      if (command.action) return await this.runAction(record, command.action);
      const halted = this.haltedError(record);
      if (halted) {
        // Shown again, with Restart and Disable, rather than starting the plugin behind the user's back.
        if (record.status === 'unresponsive') this.limits.showNotResponding(record);
        else if (record.status === 'stopped') this.limits.showStopped(record);
        throw halted;
      }
      await this.activate(record);
      const worker = record.worker;
      if (!worker) throw this.haltedError(record) ?? new RpcError(this.app.t('plugins:notify.notRunning'));
      return await worker.call('command.run', { id: command.id, args });
    } catch (error) {
      throw this.commandFailed(record, command, error);
    }
  }

  /** Why no command of the plugin can run now (turned off, stopped, not responding), or null. */
  private haltedError(record: PluginRecord): RpcError | null {
    const name = this.displayName(record);
    if (!record.enabled || record.status === 'disabled') {
      return new RpcError(`${name} is turned off`, 'cancelled', { key: 'plugins:hostError.off', vars: { name } });
    }
    if (record.status === 'stopped') {
      return new RpcError(`${name} was stopped`, 'cancelled', { key: 'plugins:hostError.stopped', vars: { name } });
    }
    if (record.status === 'unresponsive') {
      return new RpcError(`${name} is not responding`, 'notResponding', {
        key: 'plugins:hostError.notResponding',
        vars: { name },
      });
    }
    return null;
  }

  /** Shows a failed command once (unless that was done already) and gives the error it fails with. */
  private commandFailed(record: PluginRecord, command: CommandContribution, caught: unknown): Error {
    if (isFailureShown(caught)) return caught as Error;
    let error = caught instanceof Error ? caught : new Error(String(caught));
    const code = codeOf(error);
    if (code === 'timeout') record.versions.cancel();
    // A run cut short by the plugin being turned off, stopped or found unresponsive fails with that
    // state; the stop and the verdict were shown when they happened.
    const halted = code === 'cancelled' || code === 'notResponding' ? this.haltedError(record) : null;
    if (halted) {
      if (record.status === 'stopped' || record.status === 'unresponsive') return failureShown(halted);
      error = halted;
    }
    this.reportCommandFailure(record, command, error);
    return failureShown(error);
  }

  private reportCommandFailure(record: PluginRecord, command: CommandContribution, error: unknown): void {
    const code = codeOf(error);
    if (error instanceof PermissionError || code === 'permission' || code === 'notResponding') return;
    const detail =
      code === 'timeout'
        ? this.app.t('plugins:notify.timeoutDetail', { seconds: Math.round(this.timeoutMs() / 1000) })
        : this.errorText(error);
    this.app.notifications.error(
      this.app.t('plugins:notify.commandFailed', {
        name: this.displayName(record),
        command: this.text(record, command.title),
      }),
      detail,
    );
  }

  /** An action's text: translated when it is a key, then the plugin's own settings filled in. */
  private expand(record: PluginRecord, text: string): string {
    return this.text(record, text).replace(/\$\{setting:([^}]*)\}/g, (whole, key: string) => {
      if (!record.ownSettings.includes(key)) return whole;
      const value = this.app.settings.get<unknown>(key);
      return value === undefined || value === null ? '' : String(value);
    });
  }

  private async runAction(record: PluginRecord, action: CommandAction): Promise<unknown> {
    switch (action.type) {
      case 'insertText': {
        if (!record.permissions.has('editor.write')) throw this.refuse(record, 'editor.write');
        await this.insertText(this.expand(record, action.text));
        return undefined;
      }
      case 'showMessage': {
        if (!record.permissions.has('notifications')) throw this.refuse(record, 'notifications');
        this.app.notifications.show({
          kind: action.kind === 'warning' || action.kind === 'error' ? action.kind : 'info',
          message: this.expand(record, action.message),
          detail: this.displayName(record),
        });
        return undefined;
      }
      case 'command':
        return executeForPlugin(this.app, this, record, action.command, action.args);
    }
  }

  /** Replaces every selection of the active document with `text`, as one undo step. */
  private async insertText(text: string): Promise<void> {
    const doc = this.app.docs.active();
    if (!doc) throw new RpcError('no document is open', 'noEditor', { key: 'plugins:hostError.noEditor' });
    if (doc.paged) {
      throw new RpcError('the document is too large for plugins (it is shown in pages)', 'tooLarge', {
        key: 'plugins:hostError.tooLarge',
      });
    }
    if (doc.isReadOnly())
      throw new RpcError('the document is read-only', 'readOnly', { key: 'plugins:hostError.readOnly' });
    const [{ EditorSelection }, { isolateHistory }] = await Promise.all([
      import('@codemirror/state'),
      import('@codemirror/commands'),
    ]);
    const changes = doc.state.changeByRange((range) => ({
      changes: { from: range.from, to: range.to, insert: text },
      range: range.empty
        ? EditorSelection.cursor(range.from + text.length)
        : EditorSelection.range(range.from, range.from + text.length),
    }));
    doc.dispatch({
      ...changes,
      userEvent: 'input.plugin',
      scrollIntoView: true,
      annotations: isolateHistory.of('full'),
    });
  }

  // ---- refusals and errors ----

  /** Tells the user once per permission that the plugin was refused; gives the error to throw. */
  refuse(record: PluginRecord, permission: PermissionName): PermissionError {
    const name = this.displayName(record);
    if (!record.refused.has(permission)) {
      record.refused.add(permission);
      this.app.notifications.warn(
        this.app.t('plugins:notify.refused', { name, action: this.app.t(permissionPhraseKey(permission)) }),
        this.app.t('plugins:notify.refusedDetail', { permission }),
      );
    }
    return new PermissionError(name, permission);
  }

  // ---- switching plugins on and off, reloading, installing, removing ----

  private async saveDisabled(): Promise<void> {
    try {
      await writeDisabled(this.app.service(CONFIG), this.disabled);
    } catch (error) {
      this.app.notifications.error(this.app.t('plugins:notify.saveFailed'), messageOf(error));
    }
  }

  async setEnabled(id: string, enabled: boolean): Promise<void> {
    const record = this.records.get(id);
    if (!record || record.status === 'error' || record.enabled === enabled) return;
    record.enabled = enabled;
    if (enabled) this.disabled.delete(id);
    else this.disabled.add(id);
    const saved = this.saveDisabled();
    if (enabled) {
      const applied = this.applyDeclarative(record);
      this.bump();
      await applied;
      if (this.started && record.enabled && this.hasEvent(record, 'onStartup')) void this.tryActivate(record);
      this.languageCheck();
    } else {
      await this.deactivate(record);
      this.disposeContributions(record);
      record.status = 'disabled';
      this.bump();
    }
    await saved;
  }

  /** Runs `work` after the first load and after every earlier reload, install or removal. */
  private serialized<T>(work: () => Promise<T>): Promise<T> {
    const run = this.queue.then(() => this.load()).then(work);
    this.queue = run.catch(() => undefined);
    return run;
  }

  private async unload(record: PluginRecord): Promise<void> {
    await this.deactivate(record);
    this.disposeContributions(record);
    this.panelQueues.forget(record.id);
    if (this.records.get(record.id) === record) this.records.delete(record.id);
  }

  /** Reads every plugin again. */
  reload(): Promise<void> {
    return this.serialized(async () => {
      for (const record of [...this.records.values()]) await this.unload(record);
      this.records.clear();
      this.loading = this.loadAll();
      await this.loading;
    });
  }

  /** Reads one installed plugin folder again (after an install or update); null when it is gone. */
  loadInstalled(folder: string): Promise<PluginRecord | null> {
    return this.serialized(async () => {
      for (const record of [...this.records.values()]) {
        if (!record.builtin && record.source.folder === folder) await this.unload(record);
      }
      const plugins = this.app.service(PLUGINS);
      let listed = true;
      try {
        listed = (await plugins.pluginsList()).includes(folder);
      } catch (error) {
        console.warn('[vantorel] cannot list the installed plugins', error);
      }
      if (!listed) {
        this.bump();
        return null;
      }
      const record = await this.read(new InstalledPluginSource(plugins, folder));
      this.store(record);
      if (record.status !== 'error') await this.settle(record);
      this.bump();
      if (this.started && record.enabled && record.status === 'inactive' && this.records.get(record.id) === record) {
        this.activateOnStart([record]);
      }
      return record;
    });
  }

  /** Removes an installed plugin and its folder. */
  uninstall(id: string): Promise<void> {
    return this.serialized(async () => {
      const record = this.records.get(id);
      if (!record || record.builtin) return;
      await this.unload(record);
      this.disabled.delete(id);
      await this.saveDisabled();
      const folder = record.source.folder;
      this.markOwnChange(folder);
      try {
        await this.app.service(PLUGINS).pluginRemove(folder);
      } catch (error) {
        this.app.notifications.error(
          this.app.t('plugins:notify.uninstallFailed', { name: this.displayName(record) }),
          messageOf(error),
        );
      }
      this.markOwnChange(folder);
      this.bump();
    });
  }

  /** Remembers that the host itself changed a plugin folder just now. */
  markOwnChange(folder: string): void {
    this.ownChanges.delete(folder);
    this.ownChanges.set(folder, this.now());
    while (this.ownChanges.size > OWN_CHANGES_KEPT) this.ownChanges.delete(this.ownChanges.keys().next().value!);
  }

  /** Whether the host changed the folder less than `ms` ago. */
  changedByApp(folder: string, ms: number): boolean {
    const at = this.ownChanges.get(folder);
    return at !== undefined && this.now() - at < ms;
  }

  // ---- events to running plugins ----

  private running(): Array<[PluginRecord, PluginWorker]> {
    const list: Array<[PluginRecord, PluginWorker]> = [];
    for (const record of this.records.values()) {
      if (record.worker?.state === 'running') list.push([record, record.worker]);
    }
    return list;
  }

  private broadcast(event: HostEvent, doc: Document | null): void {
    const listeners = this.running().filter(([record]) => record.subscriptions.has(event));
    if (listeners.length === 0) return;
    const info = doc ? documentInfo(this.app, doc) : null;
    for (const [, worker] of listeners) worker.event(event, info);
  }

  private settingsChanged(keys: readonly string[]): void {
    const running = this.running();
    if (keys.includes(TIMEOUT_SETTING)) for (const [, worker] of running) worker.setTimeoutMs(this.timeoutMs());
    for (const [record, worker] of running) {
      for (const key of keys) {
        if (record.ownSettings.includes(key))
          worker.event('settings.didChange', { key, value: this.app.settings.get(key) });
      }
    }
  }

  private localeChanged(): void {
    const locale = this.app.i18n.locale;
    for (const [record, worker] of this.running()) {
      worker.event('l10n.didChange', { l10n: { ...pluginStrings(record, locale) }, locale });
    }
    this.bump();
  }

  renderPanel(record: PluginRecord, panel: PanelContribution): ReactNode {
    return this.panelView(record, panel);
  }

  /** Ends every plugin's worker at once (the app is quitting). */
  stopWorkers(): void {
    for (const record of this.records.values()) this.forgetWorker(record)?.terminate();
  }

  dispose(): void {
    this.stopWorkers();
    for (const record of this.records.values()) this.disposeContributions(record);
    for (const subscription of this.subscriptions.splice(0)) subscription.dispose();
  }
}

type ManifestText = { text: string } | { error: unknown };

function readManifest(source: PluginSource): Promise<ManifestText> {
  return source.readText('plugin.json').then(
    (text) => ({ text }),
    (error: unknown) => ({ error }),
  );
}

const PACE_SLICE_MS = 16;
const clock = () => (typeof performance === 'undefined' ? Date.now() : performance.now());

/** Gives the page a turn whenever the work since the last turn took more than a slice. */
function pacer(): () => Promise<void> {
  let start = clock();
  return async () => {
    if (clock() - start < PACE_SLICE_MS) return;
    await yieldToLoop();
    start = clock();
  };
}

/**
 * Whether a file a manifest names is among the plugin's files: also when the listing fails, when
 * a segment begins with "." (the listing leaves such names out) and when only the case differs.
 */
async function hasFile(source: PluginSource, path: string): Promise<boolean> {
  let files: string[];
  try {
    files = await source.files();
  } catch {
    return true;
  }
  if (files.includes(path) || path.split('/').some((segment) => segment.startsWith('.'))) return true;
  const lower = path.toLowerCase();
  return files.some((file) => file.toLowerCase() === lower);
}
