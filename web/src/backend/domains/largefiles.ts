// Files too large to load: an index built in the back end, read a window at a time.
import { arg, command, shape, type TypeOf } from '../contract';
import type { ProgressOptions } from './common';
import { detectOptionsShape, type Eol, type FileStat } from './documents';

/** How an open decodes the file: `encoding` absent to detect it. */
export const largeFileOpenOptionsShape = shape.record('LargeFileOpenOptions', {
  encoding: shape.optional(shape.nullable(shape.string)),
  detect: shape.optional(detectOptionsShape),
});
export type LargeFileOpenOptions = TypeOf<typeof largeFileOpenOptionsShape>;

/** A search or count: from a 0-based line and UTF-16 column, forwards or backwards. */
export const largeFileQueryShape = shape.record('LargeFileQuery', {
  query: shape.optional(shape.string),
  mode: shape.optional(shape.literal('normal', 'regex')),
  matchCase: shape.optional(shape.boolean),
  wholeWord: shape.optional(shape.boolean),
  fromLine: shape.optional(shape.integer),
  fromColumn: shape.optional(shape.integer),
  backwards: shape.optional(shape.boolean),
});
export type LargeFileQuery = TypeOf<typeof largeFileQueryShape>;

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

/** The open file's handle and what was detected in its first block. */
export type LargeFileInfo = {
  id: number;
  path: string;
  size: number;
  encoding: string;
  bom: boolean;
  eol: Eol;
  detectedBy: string;
  binary: boolean;
  stat: FileStat;
};

/** One line as read: its first characters, and how many more it has (`moreApprox` when only estimated). */
export type LargeFileLine = {
  text: string;
  more: number;
  moreApprox: boolean;
};

export type LargeFileLines = {
  start: number;
  lines: LargeFileLine[];
  progress: LargeFileProgress;
};

/** The last lines of the file; `start` is the first one's number once the index is complete. */
export type LargeFileTail = {
  start: number | null;
  lines: LargeFileLine[];
  progress: LargeFileProgress;
};

/** A match: 0-based line, column and length in UTF-16 units. */
export type LargeFileMatch = {
  line: number;
  column: number;
  length: number;
};

export interface LargeFilesBackend {
  largeFileOpen(
    path: string,
    options: LargeFileOpenOptions,
    onProgress: (progress: LargeFileProgress) => void,
  ): Promise<LargeFileInfo>;
  largeFileReadLines(
    id: number,
    start: number,
    count: number,
    maxChars: number,
    maxTotal?: number,
  ): Promise<LargeFileLines>;
  /** The last lines, read back from the end before the index reaches them. */
  largeFileReadTail(id: number, count: number, maxChars: number): Promise<LargeFileTail>;
  largeFileSearch(
    id: number,
    query: LargeFileQuery,
    options?: ProgressOptions<LargeFileScanProgress>,
  ): Promise<LargeFileMatch | null>;
  largeFileCount(id: number, query: LargeFileQuery, options?: ProgressOptions<LargeFileScanProgress>): Promise<number>;
  largeFileRefresh(id: number): Promise<LargeFileProgress>;
  largeFileClose(id: number): Promise<void>;
}

const scanArgs = { id: arg.u64, scanId: arg.string, query: arg.value(largeFileQueryShape), onProgress: arg.channel };

export const largeFilesCommands = {
  largefile_open: command<LargeFileInfo, LargeFileProgress>()({
    path: arg.path,
    options: arg.optional(arg.value(largeFileOpenOptionsShape)),
    onProgress: arg.channel,
  }),
  largefile_read_lines: command<LargeFileLines>()({
    id: arg.u64,
    start: arg.u64,
    count: arg.u64,
    maxChars: arg.optional(arg.u32),
    maxTotal: arg.optional(arg.u64),
  }),
  largefile_read_tail: command<LargeFileTail>()({
    id: arg.u64,
    count: arg.u64,
    maxChars: arg.optional(arg.u32),
    maxTotal: arg.optional(arg.u64),
  }),
  largefile_search: command<LargeFileMatch | null, LargeFileScanProgress>()(scanArgs, { cancel: 'largefile_cancel' }),
  largefile_count: command<number, LargeFileScanProgress>()(scanArgs, { cancel: 'largefile_cancel' }),
  largefile_refresh: command<LargeFileProgress>()({ id: arg.u64 }),
  largefile_close: command<null>()({ id: arg.u64 }),
  largefile_cancel: command<null>()({ scanId: arg.string }),
};
