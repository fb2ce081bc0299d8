// Files on remote sites (SFTP, FTP): connections, listings, text and transfers.
import { arg, command, type TextFrame } from '../contract';
import type { JsonObject } from './common';
import type { FileStat, OpenedFile, OpenOptions, SaveOutcome, SaveTarget } from './documents';

export interface TransferOptions {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

/** A text read or save that the signal can cancel, as a transfer is. */
export interface CancelOptions {
  signal?: AbortSignal;
}

/** What a connect answers, by its "kind". */
export type RemoteConnectOutcome =
  | { kind: 'connected'; home: string; keychain: 'none' | 'used' | 'saved' | 'unavailable' }
  | { kind: 'hostKeyUnknown'; hostKey: JsonObject }
  | { kind: 'hostKeyChanged'; hostKey: JsonObject; knownFingerprint: string }
  | { kind: 'needSecret'; secret: 'password' | 'passphrase'; rejected: boolean };

/** One row of a remote folder listing; every key is present, an unknown value null. */
export type RemoteEntry = {
  name: string;
  path: string;
  kind: 'file' | 'dir' | 'symlink' | 'other';
  size: number;
  mtimeMs: number | null;
  permissions: string | null;
  mode: number | null;
  linkTarget: string | null;
  targetIsDir: boolean;
};

/** A transfer's progress on its channel. */
export type TransferProgress = { done: number; total: number };

export interface RemoteBackend {
  remoteConnect(request: JsonObject): Promise<RemoteConnectOutcome>;
  remoteDisconnect(siteId: string): Promise<void>;
  remoteForgetSecret(siteId: string): Promise<void>;
  remoteTrustHost(hostKey: JsonObject): Promise<void>;
  /** True when trusted keys of that server were removed. */
  remoteForgetHost(host: string, port: number): Promise<boolean>;
  remoteList(siteId: string, path: string): Promise<RemoteEntry[]>;
  remoteStat(siteId: string, path: string): Promise<FileStat | null>;
  remoteMkdir(siteId: string, path: string): Promise<unknown>;
  remoteCreateFile(siteId: string, path: string): Promise<unknown>;
  remoteReadText(siteId: string, path: string, options?: OpenOptions, cancel?: CancelOptions): Promise<OpenedFile>;
  remoteWriteText(
    siteId: string,
    path: string,
    text: string,
    target: SaveTarget,
    cancel?: CancelOptions,
  ): Promise<SaveOutcome>;
  remoteRename(siteId: string, from: string, to: string): Promise<void>;
  remoteDelete(siteId: string, path: string, recursive: boolean): Promise<void>;
  remoteChmod(siteId: string, path: string, mode: number): Promise<void>;
  remoteDownload(siteId: string, remotePath: string, localPath: string, options?: TransferOptions): Promise<unknown>;
  remoteUpload(siteId: string, localPath: string, remotePath: string, options?: TransferOptions): Promise<FileStat>;
}

const site = { siteId: arg.string, path: arg.string };

export const remoteCommands = {
  remote_connect: command<RemoteConnectOutcome>()({ request: arg.object<JsonObject>() }),
  remote_disconnect: command<unknown>()({ siteId: arg.string }),
  remote_forget_secret: command<unknown>()({ siteId: arg.string }),
  remote_trust_host: command<unknown>()({ hostKey: arg.object<JsonObject>() }),
  remote_forget_host: command<boolean>()({ host: arg.string, port: arg.integer }),
  remote_list: command<RemoteEntry[]>()(site),
  remote_stat: command<FileStat | null>()(site),
  remote_mkdir: command<unknown>()(site),
  remote_create_file: command<unknown>()(site),
  /** A text frame: {meta, stat} and the text. "id" names the read for `remote_cancel`. */
  remote_read_text: command<TextFrame>()(
    { ...site, options: arg.optional(arg.any<OpenOptions>()), id: arg.optional(arg.string) },
    { reply: 'textFrame', cancel: 'remote_cancel' },
  ),
  /** The body is the text in UTF-8. "id" names the save for `remote_cancel`. */
  remote_write_text: command<SaveOutcome>()(
    { ...site, target: arg.object<SaveTarget>(), id: arg.optional(arg.string) },
    { body: true, cancel: 'remote_cancel' },
  ),
  remote_rename: command<unknown>()({ siteId: arg.string, from: arg.string, to: arg.string }),
  remote_delete: command<unknown>()({ ...site, recursive: arg.boolean }),
  remote_chmod: command<unknown>()({ ...site, mode: arg.u32 }),
  remote_download: command<unknown, TransferProgress>()(
    { id: arg.string, siteId: arg.string, remotePath: arg.string, localPath: arg.path, onEvent: arg.channel },
    { cancel: 'remote_cancel' },
  ),
  remote_upload: command<FileStat, TransferProgress>()(
    { id: arg.string, siteId: arg.string, localPath: arg.path, remotePath: arg.string, onEvent: arg.channel },
    { cancel: 'remote_cancel' },
  ),
  remote_cancel: command<null>()({ id: arg.string }),
};
