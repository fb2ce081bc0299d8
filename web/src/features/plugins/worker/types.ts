// How the plugin host drives one plugin's worker, and what it hands the worker at the start.
import type { CallName, PluginReply } from '../api/protocol';
import type { RpcError } from './rpc-error';

export type PluginWorkerState = 'starting' | 'running' | 'crashed' | 'stopped' | 'unresponsive';

/** The calls the host makes on a worker. */
export type PluginCall = CallName;

/** The "init" data the worker gets once its script is defined. */
export interface PluginStartData {
  apiVersion: 1;
  plugin: { id: string; name: string; version: string };
  /** The plugin's own setting keys and their current values. */
  settings: Record<string, unknown>;
  /** The plugin's merged strings for the UI locale. */
  l10n: Record<string, string>;
  locale: string;
  /** Ids of the plugin's commands that have no declarative action. */
  commands: string[];
  panels: string[];
}

/**
 * Answers one plugin API request. Throws `RpcError` or `PermissionError` (or anything else, sent
 * as code "failed"); the worker gets the answer or the error.
 */
export type PluginRequestHandler = (method: string, params: unknown) => PluginReply | Promise<PluginReply>;

export interface PluginWorkerOptions {
  /** The plugin's display name, used in stop reasons and as the worker's name. */
  label: string;
  /** The whole worker source (`buildWorkerSource`). */
  source: string;
  data: PluginStartData;
  /** The time limit T in milliseconds. */
  timeoutMs: number;
  /** Answers one API request of the plugin. */
  onRequest: PluginRequestHandler;
  /** The watchdog stopped the worker; told once. */
  onUnresponsive(reason: RpcError): void;
  /** An uncaught error or rejection in plugin code, or a worker error after the start. */
  onPluginError(error: RpcError): void;
}

/** What the host sees of a running plugin. */
export interface PluginWorkerPort {
  readonly state: PluginWorkerState;
  /** Settles when the worker defined its script ("running") or failed to start. */
  readonly ready: Promise<void>;
  call(method: PluginCall, params?: unknown): Promise<unknown>;
  /** A notification without answer; sent only while running. */
  event(name: string, data: unknown): void;
  /** Changes T while starting or running. */
  setTimeoutMs(ms: number): void;
  /** Stops the worker ("<label> was stopped"); pending calls fail. */
  terminate(): void;
}

/** What makes a plugin's worker: its checked source from the main script, and the worker itself. */
export interface PluginWorkerFactory {
  /** Checks and wraps the main script; throws an `RpcError` when the code cannot run. */
  buildSource(pluginId: string, main: string, script: string): string;
  create(options: PluginWorkerOptions): PluginWorkerPort;
}
