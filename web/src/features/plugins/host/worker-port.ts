// What the host needs of a plugin's worker and of the answers to its requests: the worker runs
// the plugin's code in a thread of its own and talks to the host only through these calls.

/** An error that crosses between the host and a worker: a message, a code and an optional host text. */
export class RpcError extends Error {
  override readonly name = 'RpcError';
  readonly code: string;
  readonly i18n?: { key: string; vars?: Record<string, string> };

  constructor(message: string, code = 'failed', i18n?: { key: string; vars?: Record<string, string> }) {
    super(message);
    this.code = code;
    if (i18n) this.i18n = i18n;
  }
}

/** An error reported by the plugin's code itself. */
export interface PluginErrorReport {
  message: string;
  code?: string;
  stack?: string;
  i18n?: { key: string; vars?: Record<string, string> };
}

/** The start data a worker gets once its script was defined. */
export interface PluginInitData {
  apiVersion: 1;
  plugin: { id: string; name: string; version: string };
  settings: Record<string, unknown>;
  l10n: Record<string, string>;
  locale: string;
  commands: string[];
  panels: string[];
}

export type PluginWorkerState = 'starting' | 'running' | 'crashed' | 'stopped' | 'unresponsive';

export interface PluginWorker {
  readonly state: PluginWorkerState;
  /** Settles when the script was defined (or rejects when it could not start). */
  readonly ready: Promise<void>;
  /** Calls "activate", "deactivate" or "command.run" in the worker. */
  call(method: string, params?: unknown): Promise<unknown>;
  /** Posts a host event while the worker runs. */
  event(name: string, data: unknown): void;
  /** Changes the time limit of calls and pings. */
  setTimeoutMs(ms: number): void;
  terminate(): void;
}

export interface PluginWorkerOptions {
  /** The plugin's display name; names the worker and its errors. */
  label: string;
  /** The whole worker source (prelude and the plugin's script). */
  source: string;
  data: PluginInitData;
  timeoutMs: number;
  /** Answers one API request of the plugin. */
  onRequest(method: string, params: unknown): Promise<unknown>;
  /** The watchdog found the worker not answering; the worker has been stopped. */
  onUnresponsive(): void;
  onPluginError(error: PluginErrorReport): void;
}

/** What makes a plugin's worker: its source from the main script, and the worker itself. */
export interface PluginWorkerFactory {
  /** Checks and wraps the main script; throws an `RpcError` when the code cannot be checked. */
  buildSource(pluginId: string, main: string, script: string): string;
  create(options: PluginWorkerOptions): PluginWorker;
}

/** The document versions handed to one plugin (the API's version checks). */
export interface DocumentVersionsPort {
  /** Refuses every change based on a version handed out so far. */
  cancel(): void;
}
