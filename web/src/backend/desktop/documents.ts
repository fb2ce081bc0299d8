// Opening, saving, stat and hashing of documents.
import type { DocumentsBackend } from '../domains/documents';
import { withAbort } from '../jobs';
import { utf8Bytes } from '../wire';
import { unpackText, type DesktopCaller } from './caller';

export function desktopDocuments(io: DesktopCaller): DocumentsBackend {
  return {
    openFile: async (path, options = {}) => unpackText(path, await io.call('file_open', { path, options })),
    openFileHead: async (path, options = {}) => unpackText(path, await io.call('file_open_head', { path, options })),
    saveFile: (path, text, target) => io.send('file_save', utf8Bytes(text), { path, target }),
    stat: (path) => io.call('file_stat', { path }),
    hashFiles: (paths, algorithm, options = {}) => {
      const id = io.ids.next('hash');
      return withAbort(
        options.signal,
        'hashing cancelled',
        () => io.call('hash_cancel', { id }),
        () =>
          io.withChannel(
            'hash_files',
            (progress) => options.onProgress?.(progress),
            (onProgress) => io.call('hash_files', { id, paths, algorithm, onProgress }),
          ),
      );
    },
  };
}
