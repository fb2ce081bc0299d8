// Installed plugins, their files and network access, and the plugin store.
import type { JsonObject } from './common';
import type { HttpResult } from './http';

export interface PluginFetchRequest {
  url: string;
  host: string;
  method: string;
  headers: JsonObject | Array<[string, string]> | Array<{ name: string; value: string }>;
  timeoutMs: number;
  maxBytes: number;
  body?: Uint8Array | null;
}

export type PluginInstallSource = { url: string; sha256?: string } | { bytes: Uint8Array } | { path: string };
export interface PluginInstallOptions {
  signal?: AbortSignal;
  onProgress?: (progress: unknown) => void;
  expectedId?: string | null;
  review?: (prepared: JsonObject) => boolean | Promise<boolean>;
}

export interface PluginRegistryRequest {
  url: string;
  publicKey: string;
  allowUnsigned: boolean;
}

export interface PluginsBackend {
  pluginsFolderPath(): Promise<string>;
  pluginsList(): Promise<unknown>;
  pluginFiles(id: string): Promise<unknown>;
  pluginRemove(id: string): Promise<unknown>;
  pluginReadFile(id: string, path: string): Promise<Uint8Array>;
  pluginRealPath(path: string): Promise<string>;
  pluginFetch(request: PluginFetchRequest): Promise<HttpResult>;
  installPlugin(source: PluginInstallSource, options?: PluginInstallOptions): Promise<unknown>;
  pluginRegistryFetch(request: PluginRegistryRequest, options?: { signal?: AbortSignal }): Promise<unknown>;
}
