// Starting and stopping a plugin's code: its worker made with the start data, the activation shared
// by everyone who asks while it runs, a failed start kept as the record's failure, and a stop that
// gives a running worker a moment to clean up.
import type { App } from '../../../services/app';
import { pluginStrings } from '../../../base/plugin-manifest/translations';
import { RpcError } from '../worker/rpc-error';
import type { PluginReply } from '../api/protocol';
import type { PluginStartData, PluginWorkerFactory, PluginWorkerPort as PluginWorker } from '../worker/types';
import type { ErrorLimits } from './error-limits';
import { freshErrorState, type PluginRecord, type PluginStatus } from './record';
import { codeOf, messageOf } from './error-fields';

const DEACTIVATE_GRACE_MS = 2000;
/** Statuses a deactivation returns to "inactive" (or "disabled"). */
const RUN_STATES: readonly PluginStatus[] = ['active', 'activating', 'unresponsive', 'failed', 'stopped'];

/** A request of the plugin's code the host answers, given the record it comes from. */
export type RequestHandler = (record: PluginRecord, method: string, params: unknown) => Promise<PluginReply>;

/** What activation needs of the host. */
export interface ActivationHost {
  readonly app: App;
  displayName(record: PluginRecord): string;
  errorText(error: unknown): string;
  timeoutMs(): number;
  /** Raised after a record changed. */
  bump(): void;
  /** Answers the API requests of every plugin's code. */
  requests(): RequestHandler;
}

export class PluginActivation {
  constructor(
    private readonly host: ActivationHost,
    private readonly workers: PluginWorkerFactory,
    private readonly limits: ErrorLimits,
  ) {}

  private initData(record: PluginRecord): PluginStartData {
    const manifest = record.manifest!;
    const locale = this.host.app.i18n.locale;
    return {
      apiVersion: 1,
      plugin: { id: manifest.id, name: this.host.displayName(record), version: manifest.version },
      settings: Object.fromEntries(record.ownSettings.map((key) => [key, this.host.app.settings.get<unknown>(key)])),
      l10n: { ...pluginStrings(record, locale) },
      locale,
      commands: record.codeCommands(),
      panels: (manifest.contributes?.panels ?? []).map((panel) => panel.id),
    };
  }

  /** Starts the plugin's code once; nothing for a plugin without code or one that is off or broken. */
  activate(record: PluginRecord): Promise<void> {
    const main = record.manifest?.main;
    if (main === undefined || !record.enabled || record.status === 'error' || record.status === 'disabled') {
      return Promise.resolve();
    }
    if (record.activation) return record.activation;
    const activation: Promise<void> = this.startWorker(record, main).catch((error: unknown) => {
      if (record.activation === activation) {
        record.activation = null;
        if (record.status !== 'unresponsive') {
          record.worker?.terminate();
          record.worker = null;
          record.registered.clear();
          record.subscriptions.clear();
          record.status = 'failed';
          record.failure = this.host.errorText(error);
        }
        this.host.bump();
      }
      throw error;
    });
    record.activation = activation;
    return activation;
  }

  private async startWorker(record: PluginRecord, main: string): Promise<void> {
    const generation = record.generation;
    const name = this.host.displayName(record);
    record.status = 'activating';
    record.failure = null;
    this.host.bump();
    let script: string;
    try {
      script = await record.source.readText(main);
    } catch (error) {
      const detail = messageOf(error);
      throw new RpcError(`${main} could not be read: ${detail}`, 'failed', {
        key: 'plugins:hostError.scriptRead',
        vars: { file: main, detail },
      });
    }
    if (record.generation !== generation) {
      throw new RpcError(`${name} was stopped`, 'cancelled', { key: 'plugins:hostError.stopped', vars: { name } });
    }
    const workers = this.workers;
    const requests = this.host.requests();
    const source = workers.buildSource(record.manifest!.id, main, script);
    const worker: PluginWorker = workers.create({
      label: name,
      source,
      data: this.initData(record),
      timeoutMs: this.host.timeoutMs(),
      onRequest: (method, params) => requests(record, method, params),
      onUnresponsive: () => this.limits.onUnresponsive(record, worker),
      onPluginError: (error) => this.limits.onPluginError(record, worker, error),
    });
    record.worker = worker;
    await worker.call('activate');
    if (record.worker === worker && worker.state === 'running') {
      record.status = 'active';
      this.host.bump();
    }
  }

  /** Starts the plugin; a failure is shown (unless it already was) and answers false. */
  async tryActivate(record: PluginRecord): Promise<boolean> {
    try {
      await this.activate(record);
      return true;
    } catch (error) {
      if (codeOf(error) !== 'notResponding') {
        this.host.app.notifications.error(
          this.host.app.t('plugins:notify.couldNotStart', { name: this.host.displayName(record) }),
          this.host.errorText(error),
        );
      }
      return false;
    }
  }

  /** Takes the record's worker away from it, with its error count, registrations and subscriptions. */
  forgetWorker(record: PluginRecord): PluginWorker | null {
    const worker = record.worker;
    if (record.errors.timer) clearTimeout(record.errors.timer);
    record.errors = freshErrorState();
    record.generation++;
    record.activation = null;
    record.worker = null;
    record.registered.clear();
    record.subscriptions.clear();
    return worker;
  }

  /** Stops the plugin's code, giving a running worker a moment to clean up. */
  async deactivate(record: PluginRecord): Promise<void> {
    const worker = this.forgetWorker(record);
    if (worker) {
      if (worker.state === 'running') {
        let timer: ReturnType<typeof setTimeout> | undefined;
        await Promise.race([
          worker.call('deactivate').catch(() => undefined),
          new Promise<void>((resolve) => {
            timer = setTimeout(resolve, DEACTIVATE_GRACE_MS);
          }),
        ]);
        clearTimeout(timer);
      }
      worker.terminate();
    }
    if (RUN_STATES.includes(record.status)) record.status = record.enabled ? 'inactive' : 'disabled';
    this.host.bump();
  }

  async restart(record: PluginRecord): Promise<void> {
    await this.deactivate(record);
    if (!record.enabled || record.status === 'error') return;
    record.status = 'inactive';
    await this.tryActivate(record);
  }
}
