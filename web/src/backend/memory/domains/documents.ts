// Documents decoded and encoded over the in-memory file system.
import { digestHex } from '../../../base/digests';
import { BackendError, cancelled } from '../../errors';
import { decodeDocument, encodeDocument } from '../codec';
import { normalizePath } from '../memfs';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

const HASH_STEP = 1_048_576;
const HEAD_BYTES = 65_536;
const tick = () => new Promise<void>((ok) => setTimeout(ok, 0));

export type MemoryDocuments = ReturnType<typeof memoryDocuments>;

/** Where the whole lines of a text end: after its last LF, or after a last CR not ending it. */
function wholeLinesEnd(text: string): number {
  const cr = text.length >= 2 ? text.lastIndexOf('\r', text.length - 2) : -1;
  return Math.max(text.lastIndexOf('\n'), cr) + 1;
}

export function memoryDocuments({ fs, record }: MemoryContext) {
  const readable = (path: string, options: T.OpenOptions) => {
    const p = normalizePath(path);
    const file = fs.files.get(p);
    if (!file) throw new BackendError('notFound', `No such file: ${path}`, path);
    if (options.maxSize !== null && options.maxSize !== undefined && file.bytes.length > options.maxSize) {
      throw new BackendError('tooLarge', `file is ${file.bytes.length} bytes`, path);
    }
    return p;
  };
  return domainObject<T.DocumentsBackend>()({
    async openFile(path: string, options: T.OpenOptions = {}): Promise<T.OpenedFile> {
      record('openFile', path, options);
      const p = readable(path, options);
      const { text, meta } = decodeDocument(fs.files.get(p)!.bytes, options);
      return { path, text, meta, stat: fs.stat(p)! };
    },
    async openFileHead(path: string, options: T.OpenOptions = {}): Promise<T.OpenedFile> {
      record('openFileHead', path, options);
      const p = readable(path, options);
      const { bytes } = fs.files.get(p)!;
      if (bytes.length <= HEAD_BYTES) return { path, ...decodeDocument(bytes, options), stat: fs.stat(p)! };
      // Cut after a line feed byte, so that no character is cut in two.
      const start = bytes.subarray(0, bytes.lastIndexOf(10, HEAD_BYTES - 1) + 1);
      const { text, meta } = decodeDocument(start, options);
      return { path, text: text.slice(0, wholeLinesEnd(text)), meta, stat: fs.stat(p)! };
    },
    async saveFile(path: string, text: string, target: T.SaveTarget): Promise<T.SaveOutcome> {
      record('saveFile', path, target);
      const p = normalizePath(path);
      if (fs.files.get(p)?.readonly) throw new BackendError('permissionDenied', 'file is read-only', path);
      const encoded = encodeDocument(text, target);
      if ('unmappable' in encoded) return { kind: 'unmappable', unmappable: encoded.unmappable };
      return { kind: 'saved', stat: fs.writeFile(p, encoded.bytes) };
    },
    async stat(path: string) {
      return fs.stat(normalizePath(path));
    },
    async hashFiles(paths: string[], algorithm: T.HashAlgorithm, options: T.ProgressOptions<T.HashProgress> = {}) {
      record('hashFiles', paths, algorithm);
      await tick();
      const results: T.FileHash[] = [];
      for (let index = 0; index < paths.length; index++) {
        if (options.signal?.aborted) throw cancelled('hashing cancelled');
        const path = paths[index]!;
        const p = normalizePath(path);
        const file = fs.files.get(p);
        if (!file) {
          const error = fs.isFolder(p)
            ? { code: 'isDirectory', message: 'is a directory', path }
            : { code: 'notFound', message: `No such file: ${path}`, path };
          results.push({ path, error });
          continue;
        }
        const total = file.bytes.length;
        if (total <= HASH_STEP) {
          if (total > 0) options.onProgress?.({ index, path, done: total, total });
        } else {
          for (let done = Math.min(HASH_STEP, total); ; done = Math.min(done + HASH_STEP, total)) {
            options.onProgress?.({ index, path, done, total });
            await tick();
            if (options.signal?.aborted) throw cancelled('hashing cancelled');
            if (done === total) break;
          }
        }
        results.push({ path, hash: await digestHex(algorithm, file.bytes) });
      }
      return results;
    },
  });
}
