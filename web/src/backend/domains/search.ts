// Find in files: a search runs under an id and reports what it finds as events. Event
// records are type aliases, so they fit the event channel's generic record type as they are.
import { arg, replying, shape, type TypeOf } from '../contract';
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

/**
 * One match as the search reports it: 1-based line, column and length in UTF-16 units; `ranges`
 * are the matches' [start, end] in `text`.
 */
export const foundHitShape = shape.record('FoundHit', {
  line: shape.integer,
  col: shape.integer,
  len: shape.integer,
  text: shape.string,
  ranges: shape.array(shape.tuple(shape.integer, shape.integer)),
  lineText: shape.optional(shape.string),
});
export type FoundHit = TypeOf<typeof foundHitShape>;

export const foundFileShape = shape.record('FoundFile', {
  path: shape.string,
  encoding: shape.string,
  matches: shape.integer,
  hits: shape.array(foundHitShape),
});
export type FoundFile = TypeOf<typeof foundFileShape>;

const findSummaryFields = {
  filesSearched: shape.integer,
  filesMatched: shape.integer,
  matches: shape.integer,
  skipped: shape.integer,
  binary: shape.integer,
  cancelled: shape.boolean,
  truncated: shape.boolean,
  errors: shape.array(shape.record('FindError', { path: shape.string, message: shape.string })),
  errorCount: shape.integer,
} as const;
export type FindSummary = TypeOf<ReturnType<typeof shape.record<typeof findSummaryFields>>>;

/** "done" is the last event of every search. */
export const findInFilesEventShape = shape.variants(
  'FindInFilesEvent',
  shape.record('FindFiles', { type: shape.literal('files'), files: shape.array(foundFileShape) }),
  shape.record('FindProgress', { type: shape.literal('progress'), searched: shape.integer, current: shape.string }),
  shape.record('FindDone', { type: shape.literal('done'), ...findSummaryFields }),
);
export type FindInFilesEvent = TypeOf<typeof findInFilesEventShape>;

export interface SearchBackend {
  findInFiles(id: string, request: FindInFilesRequest, onEvent: (event: FindInFilesEvent) => void): Promise<void>;
  cancelFindInFiles(id: string): Promise<void>;
}

export const searchCommands = {
  /** Answers once the search has started; its events follow until "done". */
  find_in_files_start: replying(shape.null, findInFilesEventShape)(
    { id: arg.string, request: arg.value(findInFilesRequestShape), onEvent: arg.channel },
    { cancel: 'find_in_files_cancel' },
  ),
  find_in_files_cancel: replying(shape.null)({ id: arg.string }),
};
