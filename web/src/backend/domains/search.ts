// Find in files: a search runs under an id and reports what it finds as events. Event
// records are type aliases so they still pass where a loose JsonObject is taken.
import { arg, command, replying, shape, type TypeOf } from '../contract';
import { detectOptionsShape } from './documents';

/** What a search looks for and where; every field may be left out. */
export const findInFilesRequestShape = shape.record('FindInFilesRequest', {
  directory: shape.optional(shape.string),
  filters: shape.optional(shape.string),
  search: shape.optional(shape.string),
  mode: shape.optional(shape.literal('normal', 'extended', 'regex')),
  matchCase: shape.optional(shape.boolean),
  wholeWord: shape.optional(shape.boolean),
  dotMatchesNewline: shape.optional(shape.boolean),
  inSubfolders: shape.optional(shape.boolean),
  inHiddenFolders: shape.optional(shape.boolean),
  respectGitignore: shape.optional(shape.boolean),
  maxFileSize: shape.optional(shape.integer),
  maxHits: shape.optional(shape.integer),
  detect: shape.optional(detectOptionsShape),
});
export type FindInFilesRequest = TypeOf<typeof findInFilesRequestShape>;

/** One match as the search reports it: 1-based line, column and length in UTF-16 units. */
export type FoundHit = {
  line: number;
  col: number;
  len: number;
  text: string;
  ranges: [number, number][];
  lineText?: string;
};

export type FoundFile = {
  path: string;
  encoding: string;
  matches: number;
  hits: FoundHit[];
};

export type FindSummary = {
  filesSearched: number;
  filesMatched: number;
  matches: number;
  skipped: number;
  binary: number;
  cancelled: boolean;
  truncated: boolean;
  errors: { path: string; message: string }[];
  errorCount: number;
};

/** "done" is the last event of every search. */
export type FindInFilesEvent =
  | { type: 'files'; files: FoundFile[] }
  | { type: 'progress'; searched: number; current: string }
  | ({ type: 'done' } & FindSummary);

export interface SearchBackend {
  findInFiles(id: string, request: FindInFilesRequest, onEvent: (event: FindInFilesEvent) => void): Promise<void>;
  cancelFindInFiles(id: string): Promise<void>;
}

export const searchCommands = {
  /** Answers once the search has started; its events follow until "done". */
  find_in_files_start: command<null, FindInFilesEvent>()(
    { id: arg.string, request: arg.value(findInFilesRequestShape), onEvent: arg.channel },
    { cancel: 'find_in_files_cancel' },
  ),
  find_in_files_cancel: replying(shape.null)({ id: arg.string }),
};
