// Opening, decoding, saving and hashing documents.
import { arg, command, replying, shape, type TextFrame, type TypeOf } from '../contract';
import type { ProgressOptions } from './common';

/** A file to open, from the command line or another instance; unset and false fields are left out. */
export const openRequestShape = shape.record('OpenRequest', {
  path: shape.string,
  line: shape.optional(shape.integer),
  column: shape.optional(shape.integer),
  readOnly: shape.optional(shape.boolean),
  language: shape.optional(shape.string),
  monitor: shape.optional(shape.boolean),
  diffWith: shape.optional(shape.string),
  hex: shape.optional(shape.boolean),
  inlineText: shape.optional(shape.string),
});
export type OpenRequest = TypeOf<typeof openRequestShape>;

/** A file's size, modification time (ms, with its fraction) and whether it can be written; `isDir` only when true. */
export const fileStatShape = shape.record('FileStat', {
  size: shape.integer,
  mtimeMs: shape.number,
  readonly: shape.boolean,
  isDir: shape.optional(shape.boolean),
});
export type FileStat = TypeOf<typeof fileStatShape>;

export const eolShape = shape.literal('crlf', 'lf', 'cr');
export type Eol = TypeOf<typeof eolShape>;

export const detectOptionsShape = shape.record('DetectOptions', {
  sampleLimit: shape.optional(shape.nullable(shape.integer)),
  ansi: shape.optional(shape.nullable(shape.string)),
  localeHint: shape.optional(shape.nullable(shape.string)),
  asciiAsAnsi: shape.optional(shape.boolean),
});
export type DetectOptions = TypeOf<typeof detectOptionsShape>;

export const openOptionsShape = shape.record('OpenOptions', {
  encoding: shape.optional(shape.nullable(shape.string)),
  detect: shape.optional(detectOptionsShape),
  maxSize: shape.optional(shape.nullable(shape.integer)),
  preserveMixedEol: shape.optional(shape.boolean),
  defaultEol: shape.optional(shape.nullable(eolShape)),
});
export type OpenOptions = TypeOf<typeof openOptionsShape>;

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

export const saveTargetShape = shape.record('SaveTarget', {
  encoding: shape.string,
  bom: shape.boolean,
  eol: eolShape,
  preserveEol: shape.optional(shape.boolean),
  replaceUnmappable: shape.optional(shape.boolean),
});
export type SaveTarget = TypeOf<typeof saveTargetShape>;

/** The first character the target encoding cannot hold, and how many there are. */
export const unmappableShape = shape.record('Unmappable', {
  line: shape.integer,
  column: shape.integer,
  ch: shape.string,
  count: shape.integer,
});
export type Unmappable = TypeOf<typeof unmappableShape>;

/** A save's outcome: the file's new stat, or the text left unwritten because of an unmappable character. */
export const saveOutcomeShape = shape.variants(
  'SaveOutcome',
  shape.record('Saved', { kind: shape.literal('saved'), stat: fileStatShape }),
  shape.record('SaveRefused', { kind: shape.literal('unmappable'), unmappable: unmappableShape }),
);
export type SaveOutcome = TypeOf<typeof saveOutcomeShape>;

import type { HashAlgorithm } from '../../base/digests';
export type { HashAlgorithm };
export const hashProgressShape = shape.record('HashProgress', {
  index: shape.integer,
  path: shape.string,
  done: shape.integer,
  total: shape.integer,
});
export type HashProgress = TypeOf<typeof hashProgressShape>;
/** A file's digest, or why it has none. */
export const fileHashShape = shape.record('FileHash', {
  path: shape.string,
  hash: shape.optional(shape.string),
  error: shape.optional(
    shape.record('FileHashError', { code: shape.string, message: shape.string, path: shape.optional(shape.string) }),
  ),
});
export type FileHash = TypeOf<typeof fileHashShape>;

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
    { path: arg.path, options: arg.optional(arg.value(openOptionsShape)) },
    { reply: 'textFrame' },
  ),
  /** A text frame: {meta, stat} and the whole lines of the file's start. */
  file_open_head: command<TextFrame>()(
    { path: arg.path, options: arg.optional(arg.value(openOptionsShape)) },
    { reply: 'textFrame' },
  ),
  /** The body is the text in UTF-8. */
  file_save: replying(saveOutcomeShape)({ path: arg.path, target: arg.record(saveTargetShape) }, { body: true }),
  file_stat: replying(shape.nullable(fileStatShape))({ path: arg.path }),
  hash_files: replying(shape.array(fileHashShape), hashProgressShape)(
    { id: arg.string, paths: arg.paths, algorithm: arg.string, onProgress: arg.channel },
    { cancel: 'hash_cancel' },
  ),
  hash_cancel: replying(shape.null)({ id: arg.string }),
};
