// Remote sites have no simulation in the browser preview yet.
import { notInPreview } from './base';
import { MemoryPreviews } from './previews';
import type * as T from '../../types';

export class MemoryRemote extends MemoryPreviews implements T.RemoteBackend {
  remoteConnect() {
    return notInPreview('remoteConnect');
  }
  remoteDisconnect() {
    return notInPreview('remoteDisconnect');
  }
  remoteForgetSecret() {
    return notInPreview('remoteForgetSecret');
  }
  remoteTrustHost() {
    return notInPreview('remoteTrustHost');
  }
  remoteForgetHost() {
    return notInPreview('remoteForgetHost');
  }
  remoteList() {
    return notInPreview('remoteList');
  }
  remoteStat() {
    return notInPreview('remoteStat');
  }
  remoteMkdir() {
    return notInPreview('remoteMkdir');
  }
  remoteCreateFile() {
    return notInPreview('remoteCreateFile');
  }
  remoteReadText() {
    return notInPreview('remoteReadText');
  }
  remoteWriteText() {
    return notInPreview('remoteWriteText');
  }
  remoteRename() {
    return notInPreview('remoteRename');
  }
  remoteDelete() {
    return notInPreview('remoteDelete');
  }
  remoteChmod() {
    return notInPreview('remoteChmod');
  }
  remoteDownload() {
    return notInPreview('remoteDownload');
  }
  remoteUpload() {
    return notInPreview('remoteUpload');
  }
}
