// Files too large to load: an index built in the back end, read a window at a time.
import { arg, replying, shape, type TypeOf } from '../contract';
import type { ProgressOptions } from './common';
import { detectOptionsShape, eolShape, fileStatShape } from './documents';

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
export const largeFileProgressShape = shape.record('LargeFileProgress', {
  lines: shape.integer,
  bytes: shape.integer,
  size: shape.integer,
  done: shape.boolean,
  /** Counts rebuilds of the index after the file changed. */
  generation: shape.integer,
  seq: shape.integer,
});
export type LargeFileProgress = TypeOf<typeof largeFileProgressShape>;

/** A search's or count's progress through the file. */
export const largeFileScanProgressShape = shape.record('LargeFileScanProgress', {
  bytes: shape.integer,
  total: shape.integer,
  count: shape.integer,
  done: shape.boolean,
});
export type LargeFileScanProgress = TypeOf<typeof largeFileScanProgressShape>;

/** The open file's handle and what was detected in its first block. */
export const largeFileInfoShape = shape.record('LargeFileInfo', {
  id: shape.integer,
  path: shape.string,
  size: shape.integer,
  encoding: shape.string,
  bom: shape.boolean,
  eol: eolShape,
  detectedBy: shape.string,
  binary: shape.boolean,
  stat: fileStatShape,
});
export type LargeFileInfo = TypeOf<typeof largeFileInfoShape>;

/** One line as read: its first characters, and how many more it has (`moreApprox` when only estimated). */
const largeFileLineShape = shape.record('LargeFileLine', {
  text: shape.string,
  more: shape.integer,
  moreApprox: shape.boolean,
});
export type LargeFileLine = TypeOf<typeof largeFileLineShape>;

export const largeFileLinesShape = shape.record('LargeFileLines', {
  start: shape.integer,
  lines: shape.array(largeFileLineShape),
  progress: largeFileProgressShape,
});
export type LargeFileLines = TypeOf<typeof largeFileLinesShape>;

/** The last lines of the file; `start` is the first one's number once the index is complete. */
export const largeFileTailShape = shape.record('LargeFileTail', {
  start: shape.nullable(shape.integer),
  lines: shape.array(largeFileLineShape),
  progress: largeFileProgressShape,
});
export type LargeFileTail = TypeOf<typeof largeFileTailShape>;

/** A match: 0-based line, column and length in UTF-16 units. */
export const largeFileMatchShape = shape.record('LargeFileMatch', {
  line: shape.integer,
  column: shape.integer,
  length: shape.integer,
});
export type LargeFileMatch = TypeOf<typeof largeFileMatchShape>;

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
  largefile_open: replying(
    largeFileInfoShape,
    largeFileProgressShape,
  )({
    path: arg.path,
    options: arg.optional(arg.value(largeFileOpenOptionsShape)),
    onProgress: arg.channel,
  }),
  largefile_read_lines: replying(largeFileLinesShape)({
    id: arg.u64,
    start: arg.u64,
    count: arg.u64,
    maxChars: arg.optional(arg.u32),
    maxTotal: arg.optional(arg.u64),
  }),
  largefile_read_tail: replying(largeFileTailShape)({
    id: arg.u64,
    count: arg.u64,
    maxChars: arg.optional(arg.u32),
    maxTotal: arg.optional(arg.u64),
  }),
  largefile_search: replying(shape.nullable(largeFileMatchShape), largeFileScanProgressShape)(scanArgs, {
    cancel: 'largefile_cancel',
  }),
  largefile_count: replying(shape.integer, largeFileScanProgressShape)(scanArgs, { cancel: 'largefile_cancel' }),
  largefile_refresh: replying(largeFileProgressShape)({ id: arg.u64 }),
  largefile_close: replying(shape.null)({ id: arg.u64 }),
  largefile_cancel: replying(shape.null)({ scanId: arg.string }),
};
