// Find in files: a search runs under an id and reports what it finds as events. Event
// records are type aliases so they still pass where a loose JsonObject is taken.
import { arg, command } from '../contract';
import type { JsonObject } from './common';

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
  findInFiles(id: string, request: JsonObject, onEvent: (event: FindInFilesEvent) => void): Promise<void>;
  cancelFindInFiles(id: string): Promise<void>;
}

export const searchCommands = {
  /** Answers once the search has started; its events follow until "done". */
  find_in_files_start: command<null, FindInFilesEvent>()(
    { id: arg.string, request: arg.any<JsonObject>(), onEvent: arg.channel },
    { cancel: 'find_in_files_cancel' },
  ),
  find_in_files_cancel: command<null>()({ id: arg.string }),
};
