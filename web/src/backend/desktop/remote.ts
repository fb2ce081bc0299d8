// Files on remote sites and transfers to and from them.
import type { RemoteBackend, TransferOptions } from '../domains/remote';
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import { unpackText, type Channel, type DesktopCaller } from './caller';

export function desktopRemote(io: DesktopCaller): RemoteBackend {
  const transfer = <R>(
    name: 'remote_download' | 'remote_upload',
    run: (id: string, onEvent: Channel) => Promise<R>,
    options: TransferOptions,
  ): Promise<R> => {
    const id = io.ids.nextTransfer();
    return withAbort(
      options.signal,
      'transfer cancelled',
      () => io.call('remote_cancel', { id }),
      () =>
        io.withChannel(
          name,
          (progress) => options.onProgress?.(progress.done, progress.total),
          (onEvent) => run(id, onEvent),
        ),
    );
  };
  return {
    remoteConnect: (request) => io.call('remote_connect', { request }),
    remoteDisconnect: async (siteId) => {
      await io.call('remote_disconnect', { siteId });
    },
    remoteForgetSecret: async (siteId) => {
      await io.call('remote_forget_secret', { siteId });
    },
    remoteTrustHost: async (hostKey) => {
      await io.call('remote_trust_host', { hostKey });
    },
    remoteForgetHost: (host, port) => io.call('remote_forget_host', { host, port }),
    remoteList: (siteId, path) => io.call('remote_list', { siteId, path }),
    remoteStat: (siteId, path) => io.call('remote_stat', { siteId, path }),
    remoteMkdir: (siteId, path) => io.call('remote_mkdir', { siteId, path }),
    remoteCreateFile: (siteId, path) => io.call('remote_create_file', { siteId, path }),
    remoteReadText: (siteId, path, options = {}, cancel = {}) => {
      const id = io.ids.nextTransfer();
      return withAbort(
        cancel.signal,
        'transfer cancelled',
        () => io.call('remote_cancel', { id }),
        async () => unpackText(path, await io.call('remote_read_text', { siteId, path, options, id })),
      );
    },
    remoteWriteText: (siteId, path, text, target, cancel = {}) => {
      const id = io.ids.nextTransfer();
      return withAbort(
        cancel.signal,
        'transfer cancelled',
        () => io.call('remote_cancel', { id }),
        () => io.send('remote_write_text', utf8Bytes(text), { siteId, path, target, id }),
      );
    },
    remoteRename: async (siteId, from, to) => {
      await io.call('remote_rename', { siteId, from, to });
    },
    remoteDelete: async (siteId, path, recursive) => {
      await io.call('remote_delete', { siteId, path, recursive });
    },
    remoteChmod: async (siteId, path, mode) => {
      await io.call('remote_chmod', { siteId, path, mode });
    },
    remoteDownload: async (siteId, remotePath, localPath, options = {}) => {
      await transfer(
        'remote_download',
        (id, onEvent) => io.call('remote_download', { siteId, remotePath, localPath, id, onEvent }),
        options,
      );
    },
    remoteUpload: (siteId, localPath, remotePath, options = {}) =>
      transfer(
        'remote_upload',
        (id, onEvent) => io.call('remote_upload', { siteId, localPath, remotePath, id, onEvent }),
        options,
      ),
  };
}
