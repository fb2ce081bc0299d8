// Opening, saving, stat and hashing of documents.
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import { DesktopConfig } from './config';
import type * as T from '../types';

export class DesktopDocuments extends DesktopConfig implements T.DocumentsBackend {
  async openFile(path: string, options: T.OpenOptions = {}) {
    return this.unpackText(path, await this.callTextFrame('file_open', { path, options }));
  }
  saveFile(path: string, text: string, target: T.SaveTarget) {
    return this.callRaw<T.SaveOutcome>('file_save', utf8Bytes(text), { path, target });
  }
  stat(path: string) {
    return this.call<T.FileStat | null>('file_stat', { path });
  }
  hashFiles(paths: string[], algorithm: T.HashAlgorithm, options: T.ProgressOptions<T.HashProgress> = {}) {
    const id = this.ids.next('hash');
    return withAbort(
      options.signal,
      'hashing cancelled',
      () => this.call('hash_cancel', { id }),
      () =>
        this.withChannel(
          (m) => options.onProgress?.(m as T.HashProgress),
          (onProgress) => this.call<T.FileHash[]>('hash_files', { id, paths, algorithm, onProgress }),
        ),
    );
  }
}
