// Watchers on the in-memory file system, and reads of what a file appended.
import { BackendError } from '../../errors';
import { resolveEncoding } from '../codec';
import { normalizePath } from '../memfs';
import { readTailBytes } from '../tail';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryWatch = ReturnType<typeof memoryWatch>;

export function memoryWatch({ fs, record }: MemoryContext) {
  return domainObject<T.WatchBackend>()({
    watch(paths: string[], options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void) {
      record('watch', paths, options);
      const watcher = fs.addWatcher(paths, options.recursive, onEvent);
      return () => fs.removeWatcher(watcher);
    },
    watchFolders(options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void): T.FolderWatch {
      const watcher = fs.addWatcher([], options.recursive, onEvent);
      let disposed = false;
      return {
        add: async (paths) => {
          if (disposed) return [];
          const refused: string[] = [];
          for (const path of paths) {
            const p = normalizePath(path);
            if (fs.isFolder(p)) watcher.paths.add(p);
            else refused.push(path);
          }
          return refused;
        },
        remove: async (paths) => {
          for (const path of paths) watcher.paths.delete(normalizePath(path));
        },
        dispose: () => {
          if (disposed) return;
          disposed = true;
          watcher.paths.clear();
          fs.removeWatcher(watcher);
        },
      };
    },
    async readTail(path: string, offset: number, encoding: string, maxBytes?: number) {
      const p = normalizePath(path);
      const resolved = resolveEncoding(encoding);
      if (resolved === null) throw new BackendError('unsupportedEncoding', `unsupported encoding: ${encoding}`, path);
      const file = fs.files.get(p);
      if (!file) {
        if (fs.isFolder(p)) throw new BackendError('isDirectory', 'path is a directory', path);
        throw new BackendError('notFound', `No such file: ${path}`, path);
      }
      return readTailBytes(file.bytes, offset, resolved, maxBytes);
    },
  });
}
