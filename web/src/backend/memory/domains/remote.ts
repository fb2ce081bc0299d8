// Remote sites have no simulation in the browser preview yet.
import { domainObject, notInPreview } from './context';
import type * as T from '../../types';

export type MemoryRemote = ReturnType<typeof memoryRemote>;

export function memoryRemote() {
  return domainObject<T.RemoteBackend>()({
    remoteConnect: () => notInPreview('remoteConnect'),
    remoteDisconnect: () => notInPreview('remoteDisconnect'),
    remoteForgetSecret: () => notInPreview('remoteForgetSecret'),
    remoteTrustHost: () => notInPreview('remoteTrustHost'),
    remoteForgetHost: () => notInPreview('remoteForgetHost'),
    remoteList: () => notInPreview('remoteList'),
    remoteStat: () => notInPreview('remoteStat'),
    remoteMkdir: () => notInPreview('remoteMkdir'),
    remoteCreateFile: () => notInPreview('remoteCreateFile'),
    remoteReadText: () => notInPreview('remoteReadText'),
    remoteWriteText: () => notInPreview('remoteWriteText'),
    remoteRename: () => notInPreview('remoteRename'),
    remoteDelete: () => notInPreview('remoteDelete'),
    remoteChmod: () => notInPreview('remoteChmod'),
    remoteDownload: () => notInPreview('remoteDownload'),
    remoteUpload: () => notInPreview('remoteUpload'),
  });
}
