// Files on remote sites (SFTP, FTP): connections, listings, text and transfers.
import { arg, command, replying, shape, type TextFrame, type TypeOf } from '../contract';
import {
  openOptionsShape,
  saveOutcomeShape,
  saveTargetShape,
  fileStatShape,
  type FileStat,
  type OpenedFile,
  type OpenOptions,
  type SaveOutcome,
  type SaveTarget,
} from './documents';

export interface TransferOptions {
  signal?: AbortSignal;
  /** Bytes moved so far, and the size once known. */
  onProgress?: (done: number, total: number | null) => void;
}

/** A site as the page saved it; the connect sends it whole. */
export const remoteSiteShape = shape.record('RemoteSite', {
  id: shape.string,
  name: shape.string,
  protocol: shape.literal('sftp', 'ftp', 'ftpsExplicit', 'ftpsImplicit'),
  host: shape.string,
  port: shape.integer,
  user: shape.string,
  auth: shape.literal('password', 'keyFile', 'agent'),
  keyPath: shape.optional(shape.nullable(shape.string)),
  initialDir: shape.optional(shape.nullable(shape.string)),
  passive: shape.optional(shape.boolean),
  nameEncoding: shape.optional(shape.string),
  savePassword: shape.optional(shape.boolean),
});
export type RemoteSiteRecord = TypeOf<typeof remoteSiteShape>;

/** `secret` is what the user just typed; `remember` stores it in the keychain. */
export const remoteConnectRequestShape = shape.record('RemoteConnectRequest', {
  site: remoteSiteShape,
  secret: shape.optional(shape.nullable(shape.string)),
  remember: shape.optional(shape.boolean),
});
export type RemoteConnectRequest = TypeOf<typeof remoteConnectRequestShape>;

/** A key (or an FTPS certificate) a server presented; `fingerprint` is "SHA256:" and Base64. */
export const remoteHostKeyShape = shape.record('RemoteHostKey', {
  host: shape.string,
  port: shape.integer,
  keyType: shape.string,
  fingerprint: shape.string,
});
export type RemoteHostKey = TypeOf<typeof remoteHostKeyShape>;

/** A text read or save that the signal can cancel, as a transfer is. */
export interface CancelOptions {
  signal?: AbortSignal;
}

/** What a connect answers, by its "kind". */
export const remoteConnectOutcomeShape = shape.variants(
  'RemoteConnectOutcome',
  shape.record('RemoteConnected', {
    kind: shape.literal('connected'),
    home: shape.string,
    keychain: shape.literal('none', 'used', 'saved', 'unavailable'),
  }),
  shape.record('RemoteHostKeyUnknown', { kind: shape.literal('hostKeyUnknown'), hostKey: remoteHostKeyShape }),
  shape.record('RemoteHostKeyChanged', {
    kind: shape.literal('hostKeyChanged'),
    hostKey: remoteHostKeyShape,
    knownFingerprint: shape.string,
  }),
  shape.record('RemoteNeedSecret', {
    kind: shape.literal('needSecret'),
    secret: shape.literal('password', 'passphrase'),
    rejected: shape.boolean,
  }),
);
export type RemoteConnectOutcome = TypeOf<typeof remoteConnectOutcomeShape>;

/** One row of a remote folder listing; every key is present, an unknown value null. */
export const remoteEntryShape = shape.record('RemoteEntry', {
  name: shape.string,
  path: shape.string,
  kind: shape.literal('file', 'dir', 'symlink', 'other'),
  size: shape.integer,
  mtimeMs: shape.nullable(shape.number),
  permissions: shape.nullable(shape.string),
  mode: shape.nullable(shape.integer),
  linkTarget: shape.nullable(shape.string),
  targetIsDir: shape.boolean,
});
export type RemoteEntry = TypeOf<typeof remoteEntryShape>;

/** A transfer's progress on its channel: bytes moved so far, and the size once known. */
export const transferProgressShape = shape.record('RemoteTransferEvent', {
  type: shape.literal('progress'),
  done: shape.integer,
  total: shape.nullable(shape.integer),
});
export type TransferProgress = TypeOf<typeof transferProgressShape>;

export interface RemoteBackend {
  remoteConnect(request: RemoteConnectRequest): Promise<RemoteConnectOutcome>;
  remoteDisconnect(siteId: string): Promise<void>;
  remoteForgetSecret(siteId: string): Promise<void>;
  remoteTrustHost(hostKey: RemoteHostKey): Promise<void>;
  /** True when trusted keys of that server were removed. */
  remoteForgetHost(host: string, port: number): Promise<boolean>;
  remoteList(siteId: string, path: string): Promise<RemoteEntry[]>;
  remoteStat(siteId: string, path: string): Promise<FileStat | null>;
  remoteMkdir(siteId: string, path: string): Promise<null>;
  remoteCreateFile(siteId: string, path: string): Promise<null>;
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
  remoteDownload(siteId: string, remotePath: string, localPath: string, options?: TransferOptions): Promise<void>;
  remoteUpload(siteId: string, localPath: string, remotePath: string, options?: TransferOptions): Promise<FileStat>;
}

const site = { siteId: arg.string, path: arg.string };

export const remoteCommands = {
  remote_connect: replying(remoteConnectOutcomeShape)({ request: arg.record(remoteConnectRequestShape) }),
  remote_disconnect: replying(shape.null)({ siteId: arg.string }),
  remote_forget_secret: replying(shape.null)({ siteId: arg.string }),
  remote_trust_host: replying(shape.null)({ hostKey: arg.record(remoteHostKeyShape) }),
  remote_forget_host: replying(shape.boolean)({ host: arg.string, port: arg.integer }),
  remote_list: replying(shape.array(remoteEntryShape))(site),
  remote_stat: replying(shape.nullable(fileStatShape))(site),
  remote_mkdir: replying(shape.null)(site),
  remote_create_file: replying(shape.null)(site),
  /** A text frame: {meta, stat} and the text. "id" names the read for `remote_cancel`. */
  remote_read_text: command<TextFrame>()(
    { ...site, options: arg.optional(arg.value(openOptionsShape)), id: arg.optional(arg.string) },
    { reply: 'textFrame', cancel: 'remote_cancel' },
  ),
  /** The body is the text in UTF-8. "id" names the save for `remote_cancel`. */
  remote_write_text: replying(saveOutcomeShape)(
    { ...site, target: arg.record(saveTargetShape), id: arg.optional(arg.string) },
    { body: true, cancel: 'remote_cancel' },
  ),
  remote_rename: replying(shape.null)({ siteId: arg.string, from: arg.string, to: arg.string }),
  remote_delete: replying(shape.null)({ ...site, recursive: arg.boolean }),
  remote_chmod: replying(shape.null)({ ...site, mode: arg.u32 }),
  remote_download: replying(shape.null, transferProgressShape)(
    { id: arg.string, siteId: arg.string, remotePath: arg.string, localPath: arg.path, onEvent: arg.channel },
    { cancel: 'remote_cancel' },
  ),
  remote_upload: replying(fileStatShape, transferProgressShape)(
    { id: arg.string, siteId: arg.string, localPath: arg.path, remotePath: arg.string, onEvent: arg.channel },
    { cancel: 'remote_cancel' },
  ),
  remote_cancel: replying(shape.null)({ id: arg.string }),
};
