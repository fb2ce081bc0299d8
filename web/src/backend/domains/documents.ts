// Opening, decoding, saving and hashing documents.
import { arg, command, type TextFrame } from '../contract';
import type { ProgressOptions } from './common';

export interface OpenRequest {
  path: string;
  line?: number;
  column?: number;
  readOnly?: boolean;
  language?: string;
  monitor?: boolean;
  diffWith?: string;
  hex?: boolean;
  inlineText?: string;
}

export interface FileStat {
  size: number;
  mtimeMs: number;
  readonly: boolean;
  isDir?: boolean;
  [key: string]: unknown;
}

export type Eol = 'crlf' | 'lf' | 'cr';

export interface DetectOptions {
  sampleLimit?: number | null;
  ansi?: string | null;
  localeHint?: string | null;
  asciiAsAnsi?: boolean;
}

export interface OpenOptions {
  encoding?: string | null;
  detect?: DetectOptions;
  maxSize?: number | null;
  preserveMixedEol?: boolean;
  defaultEol?: Eol | null;
}

export interface TextMeta {
  encoding: string;
  bom: boolean;
  eol: Eol;
  eolStats: { crlf: number; lf: number; cr: number };
  mixedEol: boolean;
  eolPreserved: boolean;
  lossy: boolean;
  binary: boolean;
  detectedBy: string;
}

export interface OpenedFile {
  path: string;
  text: string;
  meta: TextMeta;
  stat: FileStat;
}

export interface SaveTarget {
  encoding: string;
  bom: boolean;
  eol: Eol;
  preserveEol?: boolean;
  replaceUnmappable?: boolean;
}

export interface Unmappable {
  line: number;
  column: number;
  ch: string;
  count: number;
}

export type SaveOutcome = { kind: 'saved'; stat: FileStat } | { kind: 'unmappable'; unmappable: Unmappable };

import type { HashAlgorithm } from '../../base/digests';
export type { HashAlgorithm };
export interface HashProgress {
  index: number;
  path: string;
  done: number;
  total: number;
}
export interface FileHash {
  path: string;
  hash?: string;
  error?: { code: string; message: string; path?: string };
}

export interface DocumentsBackend {
  openFile(path: string, options?: OpenOptions): Promise<OpenedFile>;
  /**
   * The file's start as whole lines (all of it when it is short), decoded by the rules of a whole
   * open applied to that start: its text and verdicts may differ from the whole file's.
   */
  openFileHead(path: string, options?: OpenOptions): Promise<OpenedFile>;
  saveFile(path: string, text: string, target: SaveTarget): Promise<SaveOutcome>;
  stat(path: string): Promise<FileStat | null>;
  hashFiles(paths: string[], algorithm: HashAlgorithm, options?: ProgressOptions<HashProgress>): Promise<FileHash[]>;
}

export const documentsCommands = {
  /** A text frame: {meta, stat} and the text. */
  file_open: command<TextFrame>()(
    { path: arg.path, options: arg.optional(arg.any<OpenOptions>()) },
    { reply: 'textFrame' },
  ),
  /** A text frame: {meta, stat} and the whole lines of the file's start. */
  file_open_head: command<TextFrame>()(
    { path: arg.path, options: arg.optional(arg.any<OpenOptions>()) },
    { reply: 'textFrame' },
  ),
  /** The body is the text in UTF-8. */
  file_save: command<SaveOutcome>()({ path: arg.path, target: arg.object<SaveTarget>() }, { body: true }),
  file_stat: command<FileStat | null>()({ path: arg.path }),
  hash_files: command<FileHash[], HashProgress>()(
    { id: arg.string, paths: arg.paths, algorithm: arg.string, onProgress: arg.channel },
    { cancel: 'hash_cancel' },
  ),
  hash_cancel: command<null>()({ id: arg.string }),
};
