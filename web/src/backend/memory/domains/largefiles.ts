// Large files, indexed in slices as the desktop does.
import { MemoryLargeFiles, type LargeFileHandleRecord } from '../large-files';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryLargeFilesDomain = ReturnType<typeof memoryLargeFiles>;

export function memoryLargeFiles({ fs, record }: MemoryContext) {
  const largeFiles = new MemoryLargeFiles(fs);
  return domainObject<T.LargeFilesBackend>()({
    largeFileOpen(path: string, options: T.JsonObject, onProgress: (progress: T.LargeFileProgress) => void) {
      record('largeFileOpen', path, options);
      return largeFiles.open(path, options, onProgress);
    },
    largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number) {
      return largeFiles.readLines(id, start, count, maxChars, maxTotal);
    },
    largeFileReadTail(id: number, count: number, maxChars: number) {
      return largeFiles.readTail(id, count, maxChars);
    },
    largeFileSearch(id: number, query: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress> = {}) {
      record('largeFileSearch', id, query);
      return largeFiles.search(id, query, options);
    },
    largeFileCount(id: number, query: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress> = {}) {
      record('largeFileCount', id, query);
      return largeFiles.count(id, query, options);
    },
    largeFileRefresh(id: number) {
      record('largeFileRefresh', id);
      return largeFiles.refresh(id);
    },
    async largeFileClose(id: number) {
      record('largeFileClose', id);
      largeFiles.close(id);
    },

    // ---- test hooks ----

    /** Holds every large-file index after its current slice (or once it has `fromLines` lines) until released. */
    largeFileHoldIndexing(hold: boolean, fromLines?: number): void {
      largeFiles.holdIndexing(hold, fromLines);
    },
    largeFileHandles(): LargeFileHandleRecord[] {
      return largeFiles.handles();
    },
  });
}
