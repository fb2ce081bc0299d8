// Files too large to load: an index built in the back end, read a window at a time.
import type { JsonObject, ProgressOptions } from './common';

/** The index's progress, sent on the open call's channel until the handle closes. */
export type LargeFileProgress = {
  lines: number;
  bytes: number;
  size: number;
  done: boolean;
  /** Counts rebuilds of the index after the file changed. */
  generation: number;
  seq: number;
};

/** A search's or count's progress through the file. */
export type LargeFileScanProgress = {
  bytes: number;
  total: number;
  count: number;
  done: boolean;
};

export interface LargeFilesBackend {
  largeFileOpen(
    path: string,
    options: JsonObject,
    onProgress: (progress: LargeFileProgress) => void,
  ): Promise<JsonObject>;
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number): Promise<unknown>;
  /** The last lines, read back from the end before the index reaches them: {start (null until the index is complete), lines, progress}. */
  largeFileReadTail(id: number, count: number, maxChars: number): Promise<unknown>;
  largeFileSearch(
    id: number,
    query: JsonObject,
    options?: ProgressOptions<LargeFileScanProgress>,
  ): Promise<JsonObject | null>;
  largeFileCount(id: number, query: JsonObject, options?: ProgressOptions<LargeFileScanProgress>): Promise<number>;
  largeFileRefresh(id: number): Promise<unknown>;
  largeFileClose(id: number): Promise<void>;
}
