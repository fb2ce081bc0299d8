// Files on remote sites (SFTP, FTP): connections, listings, text and transfers.
import type { JsonObject } from './common';
import type { FileStat, OpenedFile, OpenOptions, SaveOutcome, SaveTarget } from './documents';

export interface TransferOptions {
  signal?: AbortSignal;
  onProgress?: (done: number, total: number) => void;
}

export interface RemoteBackend {
  remoteConnect(request: JsonObject): Promise<unknown>;
  remoteDisconnect(siteId: string): Promise<void>;
  remoteForgetSecret(siteId: string): Promise<void>;
  remoteTrustHost(hostKey: JsonObject): Promise<void>;
  remoteForgetHost(host: string, port: number): Promise<void>;
  remoteList(siteId: string, path: string): Promise<unknown>;
  remoteStat(siteId: string, path: string): Promise<unknown>;
  remoteMkdir(siteId: string, path: string): Promise<unknown>;
  remoteCreateFile(siteId: string, path: string): Promise<unknown>;
  remoteReadText(siteId: string, path: string, options?: OpenOptions): Promise<OpenedFile>;
  remoteWriteText(siteId: string, path: string, text: string, target: SaveTarget): Promise<SaveOutcome>;
  remoteRename(siteId: string, from: string, to: string): Promise<void>;
  remoteDelete(siteId: string, path: string, recursive: boolean): Promise<void>;
  remoteChmod(siteId: string, path: string, mode: number): Promise<void>;
  remoteDownload(siteId: string, remotePath: string, localPath: string, options?: TransferOptions): Promise<unknown>;
  remoteUpload(siteId: string, localPath: string, remotePath: string, options?: TransferOptions): Promise<FileStat>;
}
