// Files on remote sites and transfers to and from them.
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import { DesktopPreviews } from './previews';
import type * as T from '../types';

export class DesktopRemote extends DesktopPreviews implements T.RemoteBackend {
  remoteConnect(request: T.JsonObject) {
    return this.call('remote_connect', { request });
  }
  async remoteDisconnect(siteId: string) {
    await this.call('remote_disconnect', { siteId });
  }
  async remoteForgetSecret(siteId: string) {
    await this.call('remote_forget_secret', { siteId });
  }
  async remoteTrustHost(hostKey: T.JsonObject) {
    await this.call('remote_trust_host', { hostKey });
  }
  async remoteForgetHost(host: string, port: number) {
    await this.call('remote_forget_host', { host, port });
  }
  remoteList(siteId: string, path: string) {
    return this.call('remote_list', { siteId, path });
  }
  remoteStat(siteId: string, path: string) {
    return this.call('remote_stat', { siteId, path });
  }
  remoteMkdir(siteId: string, path: string) {
    return this.call('remote_mkdir', { siteId, path });
  }
  remoteCreateFile(siteId: string, path: string) {
    return this.call('remote_create_file', { siteId, path });
  }
  async remoteReadText(siteId: string, path: string, options: T.OpenOptions = {}) {
    return this.unpackText(path, await this.callTextFrame('remote_read_text', { siteId, path, options }));
  }
  remoteWriteText(siteId: string, path: string, text: string, target: T.SaveTarget) {
    return this.callRaw<T.SaveOutcome>('remote_write_text', utf8Bytes(text), { siteId, path, target });
  }
  async remoteRename(siteId: string, from: string, to: string) {
    await this.call('remote_rename', { siteId, from, to });
  }
  async remoteDelete(siteId: string, path: string, recursive: boolean) {
    await this.call('remote_delete', { siteId, path, recursive });
  }
  async remoteChmod(siteId: string, path: string, mode: number) {
    await this.call('remote_chmod', { siteId, path, mode });
  }
  private transfer<R>(
    command: string,
    args: T.JsonObject,
    options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
  ) {
    const id = this.ids.nextTransfer();
    return withAbort(
      options.signal,
      'transfer cancelled',
      () => this.call('remote_cancel', { id }),
      () =>
        this.withChannel(
          (m) => {
            const p = m as { done: number; total: number };
            options.onProgress?.(p.done, p.total);
          },
          (onEvent) => this.call<R>(command, { ...args, id, onEvent }),
        ),
    );
  }
  remoteDownload(
    siteId: string,
    remotePath: string,
    localPath: string,
    options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void } = {},
  ) {
    return this.transfer<unknown>('remote_download', { siteId, remotePath, localPath }, options);
  }
  remoteUpload(
    siteId: string,
    localPath: string,
    remotePath: string,
    options: { signal?: AbortSignal; onProgress?: (done: number, total: number) => void } = {},
  ) {
    return this.transfer<T.FileStat>('remote_upload', { siteId, localPath, remotePath }, options);
  }
}
