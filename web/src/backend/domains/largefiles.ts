// Files too large to load: an index built in the back end, read a window at a time.
import type { JsonObject, ProgressOptions } from './common';

export interface LargeFilesBackend {
  largeFileOpen(path: string, options: JsonObject, onProgress: (progress: unknown) => void): Promise<JsonObject>;
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number): Promise<unknown>;
  /** The last lines, read back from the end before the index reaches them: {start (null until the index is complete), lines, progress}. */
  largeFileReadTail(id: number, count: number, maxChars: number): Promise<unknown>;
  largeFileSearch(id: number, query: JsonObject, options?: ProgressOptions<unknown>): Promise<JsonObject>;
  largeFileCount(id: number, query: JsonObject, options?: ProgressOptions<unknown>): Promise<JsonObject>;
  largeFileRefresh(id: number): Promise<unknown>;
  largeFileClose(id: number): Promise<void>;
}
