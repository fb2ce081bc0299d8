// Installed plugins, their files and network access, and the plugin store.
import { arg, command, replying, shape, type TypeOf } from '../contract';
import type { ProgressOptions } from './common';
import { httpHeaderShape, type HttpResult } from './http';

/** A plugin's headers as name and value records, in order. */
const fetchHeadersShape = shape.array(httpHeaderShape);

/** Where a prepare takes the package from; a bytes source sends them as the body. */
const installSourceShape = shape.union(
  shape.record('InstallBytesSource', { kind: shape.literal('bytes') }),
  shape.record('InstallPathSource', { kind: shape.literal('path'), path: shape.string }),
);

export interface PluginFetchRequest {
  url: string;
  host: string;
  method: string;
  headers: TypeOf<typeof fetchHeadersShape>;
  timeoutMs: number;
  maxBytes: number;
  body?: Uint8Array | null;
}

export type PluginInstallSource = { url: string; sha256?: string } | { bytes: Uint8Array } | { path: string };

/** A package the back end has checked and staged, waiting under its token for a commit or a cancel. */
export const preparedInstallShape = shape.record('PreparedInstall', {
  token: shape.string,
  id: shape.string,
  version: shape.string,
  /** The text of its plugin.json. */
  manifest: shape.string,
  files: shape.integer,
  /** Unpacked bytes. */
  size: shape.integer,
  /** The version installed now, if any. */
  previousVersion: shape.nullable(shape.string),
  /** Locale code to the text of each locale file its manifest names. */
  locales: shape.map(shape.string),
});
export type PreparedInstall = TypeOf<typeof preparedInstallShape>;
/** What the review of an install sees of the staged package. */
export type PluginInstallReview = Omit<PreparedInstall, 'token'>;

/** A download's progress; `total` null while the length is not known. */
export const installProgressShape = shape.record('InstallProgress', {
  received: shape.integer,
  total: shape.nullable(shape.integer),
});
export type InstallProgress = TypeOf<typeof installProgressShape>;

/** What a commit installed, and the version it replaced. */
export const installOutcomeShape = shape.record('InstallOutcome', {
  id: shape.string,
  version: shape.string,
  previousVersion: shape.nullable(shape.string),
});
export type InstallOutcome = TypeOf<typeof installOutcomeShape>;

export interface PluginInstallOptions extends ProgressOptions<InstallProgress> {
  expectedId?: string | null;
  review?: (prepared: PluginInstallReview) => boolean | Promise<boolean>;
}

/** The registry's list as read, and what its signature check found. */
export const registryIndexShape = shape.record('RegistryIndex', {
  text: shape.string,
  signed: shape.boolean,
  /** Why an unsigned list was let through. */
  warning: shape.nullable(shape.string),
  trustedComment: shape.nullable(shape.string),
});
export type RegistryIndex = TypeOf<typeof registryIndexShape>;

/** One file of an installed plugin, sorted by path. */
export const pluginFileShape = shape.record('PluginFile', {
  /** Relative to the plugin's folder, "/"-separated; a linked folder gives its link's name. */
  path: shape.string,
  /** Bytes (of the link's target for a link). */
  size: shape.integer,
});
export type PluginFile = TypeOf<typeof pluginFileShape>;

export interface PluginRegistryRequest {
  url: string;
  publicKey: string;
  allowUnsigned: boolean;
}

export interface PluginsBackend {
  pluginsFolderPath(): Promise<string>;
  pluginsList(): Promise<string[]>;
  pluginFiles(id: string): Promise<PluginFile[]>;
  pluginRemove(id: string): Promise<null>;
  pluginReadFile(id: string, path: string): Promise<Uint8Array>;
  pluginRealPath(path: string): Promise<string>;
  pluginFetch(request: PluginFetchRequest): Promise<HttpResult>;
  installPlugin(source: PluginInstallSource, options?: PluginInstallOptions): Promise<InstallOutcome>;
  pluginRegistryFetch(request: PluginRegistryRequest, options?: { signal?: AbortSignal }): Promise<RegistryIndex>;
}

export const pluginsCommands = {
  /** Creates the plugins folder when it is missing. */
  plugins_folder: replying(shape.string)({}),
  /** The ids of the installed plugins in byte order. */
  plugins_list: replying(shape.array(shape.string))({}),
  plugin_files: replying(shape.array(pluginFileShape))({ id: arg.path }),
  plugin_remove: replying(shape.null)({ id: arg.path }),
  /** The file's bytes; `path` is relative to the plugin's folder. */
  plugin_read: command<Uint8Array>()({ id: arg.path, path: arg.path }, { reply: 'bytes' }),
  plugin_real_path: replying(shape.string)({ path: arg.path }),
  /** The body is the request's; the reply a byte frame: the response's head, then its body. */
  plugin_fetch: command<Uint8Array>()(
    {
      url: arg.string,
      host: arg.string,
      method: arg.string,
      headers: arg.value(fetchHeadersShape),
      timeoutMs: arg.u64,
      maxBytes: arg.u64,
    },
    { body: true, reply: 'bytes' },
  ),
  plugin_install_download: replying(preparedInstallShape, installProgressShape)(
    {
      job: arg.string,
      url: arg.string,
      sha256: arg.optional(arg.string),
      expectedId: arg.optional(arg.string),
      onProgress: arg.channel,
    },
    { cancel: 'plugin_install_abort' },
  ),
  /** The body is the package's bytes when the source is of the bytes kind. */
  plugin_install_prepare: replying(preparedInstallShape)(
    {
      source: arg.value(installSourceShape),
      expectedId: arg.optional(arg.string),
    },
    { body: true },
  ),
  plugin_install_commit: replying(installOutcomeShape)({ token: arg.string }),
  plugin_install_cancel: replying(shape.null)({ token: arg.string }),
  plugin_install_abort: replying(shape.null)({ job: arg.string }),
  plugin_registry_fetch: replying(registryIndexShape)(
    { job: arg.string, url: arg.string, publicKey: arg.string, allowUnsigned: arg.boolean },
    { cancel: 'plugin_install_abort' },
  ),
};
