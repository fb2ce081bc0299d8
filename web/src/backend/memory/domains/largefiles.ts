// Large files, indexed in slices as the desktop does.
import { MemoryLargeFiles, type LargeFileHandleRecord } from '../large-files';
import { MemorySearch } from './search';
import type * as T from '../../types';

export class MemoryLargeFilesDomain extends MemorySearch implements T.LargeFilesBackend {
  private readonly largeFiles = new MemoryLargeFiles(this.fs);
  largeFileOpen(path: string, options: T.JsonObject, onProgress: (progress: T.LargeFileProgress) => void) {
    this.record('largeFileOpen', path, options);
    return this.largeFiles.open(path, options, onProgress);
  }
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number) {
    return this.largeFiles.readLines(id, start, count, maxChars, maxTotal);
  }
  largeFileReadTail(id: number, count: number, maxChars: number) {
    return this.largeFiles.readTail(id, count, maxChars);
  }
  largeFileSearch(id: number, query: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress> = {}) {
    this.record('largeFileSearch', id, query);
    return this.largeFiles.search(id, query, options);
  }
  largeFileCount(id: number, query: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress> = {}) {
    this.record('largeFileCount', id, query);
    return this.largeFiles.count(id, query, options);
  }
  largeFileRefresh(id: number) {
    this.record('largeFileRefresh', id);
    return this.largeFiles.refresh(id);
  }
  async largeFileClose(id: number) {
    this.record('largeFileClose', id);
    this.largeFiles.close(id);
  }

  // ---- test hooks ----

  /** Holds every large-file index after its current slice until released. */
  largeFileHoldIndexing(hold: boolean): void {
    this.largeFiles.holdIndexing(hold);
  }
  largeFileHandles(): LargeFileHandleRecord[] {
    return this.largeFiles.handles();
  }
}
