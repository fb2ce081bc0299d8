// What the host does when a plugin's code errs or stops answering: errors shown at most one toast
// every few seconds (the rest counted into the next), a plugin erring in a loop stopped, and a
// stopped or unresponsive plugin offered a restart or to be turned off.
import type { App } from '../../../services/app';
import type { RpcError } from '../worker/rpc-error';
import type { PluginWorkerPort as PluginWorker } from '../worker/types';
import type { PluginRecord } from './record';

const ERROR_WINDOW_MS = 60_000;
const MAX_ERRORS = 30;
const ERROR_TOAST_GAP_MS = 5000;

/** What the error limits need of the host. */
export interface ErrorLimitsHost {
  readonly app: App;
  displayName(record: PluginRecord): string;
  errorText(error: unknown): string;
  timeoutMs(): number;
  /** Raised after a record changed. */
  bump(): void;
  /** Takes the record's worker away from it (to be ended). */
  forgetWorker(record: PluginRecord): PluginWorker | null;
  restart(record: PluginRecord): Promise<void>;
  setEnabled(id: string, enabled: boolean): Promise<void>;
}

export class ErrorLimits {
  constructor(
    private readonly host: ErrorLimitsHost,
    private readonly now: () => number,
  ) {}

  private restartActions(record: PluginRecord) {
    return [
      { label: this.host.app.t('plugins:notify.restart'), run: () => void this.host.restart(record) },
      { label: this.host.app.t('plugins:notify.disable'), run: () => void this.host.setEnabled(record.id, false) },
    ];
  }

  onPluginError(record: PluginRecord, worker: PluginWorker, error: RpcError): void {
    if (record.worker !== worker) return;
    const now = this.now();
    const state = record.errors;
    state.times = state.times.filter((time) => now - time < ERROR_WINDOW_MS);
    state.times.push(now);
    if (state.times.length > MAX_ERRORS) {
      this.stopForErrors(record);
      return;
    }
    const text = this.host.errorText(error);
    const name = this.host.displayName(record);
    if (state.lastToast !== null && now - state.lastToast < ERROR_TOAST_GAP_MS) {
      state.suppressed++;
      state.last = text;
      state.timer ??= setTimeout(() => this.flushErrors(record, state), state.lastToast + ERROR_TOAST_GAP_MS - now);
      return;
    }
    state.lastToast = now;
    this.host.app.notifications.error(this.host.app.t('plugins:notify.errorIn', { name }), text);
  }

  private flushErrors(record: PluginRecord, state: PluginRecord['errors']): void {
    state.timer = null;
    if (record.errors !== state || state.suppressed === 0) return;
    const count = state.suppressed;
    state.suppressed = 0;
    state.lastToast = this.now();
    this.host.app.notifications.error(
      this.host.app.t('plugins:notify.moreErrors', { name: this.host.displayName(record), count }),
      state.last,
    );
  }

  private stopForErrors(record: PluginRecord): void {
    this.host.forgetWorker(record)?.terminate();
    record.status = 'stopped';
    record.failure = this.host.app.t('plugins:notify.tooManyErrors', { count: MAX_ERRORS });
    this.showStopped(record);
    this.host.bump();
  }

  showStopped(record: PluginRecord): void {
    this.host.app.notifications.error(
      this.host.app.t('plugins:notify.stopped', { name: this.host.displayName(record) }),
      record.failure ?? undefined,
      this.restartActions(record),
    );
  }

  onUnresponsive(record: PluginRecord, worker: PluginWorker): void {
    if (record.worker !== worker) return;
    record.status = 'unresponsive';
    record.activation = null;
    record.registered.clear();
    record.subscriptions.clear();
    this.showNotResponding(record);
    this.host.bump();
  }

  showNotResponding(record: PluginRecord): void {
    this.host.app.notifications.error(
      this.host.app.t('plugins:notify.notResponding', { name: this.host.displayName(record) }),
      this.host.app.t('plugins:notify.notRespondingDetail', { seconds: Math.round(this.host.timeoutMs() / 1000) }),
      this.restartActions(record),
    );
  }
}
