// Watching files and folders for changes, and reading what a growing file appended.
import { arg, command, replying, shape, type TypeOf } from '../contract';

export const fsEventShape = shape.record('FsEvent', {
  kind: shape.literal('create', 'modify', 'remove', 'rename', 'other'),
  paths: shape.array(shape.string),
});
export type FsEvent = TypeOf<typeof fsEventShape>;
export type FsEventKind = FsEvent['kind'];

export interface FolderWatch {
  /** Resolves to the paths that could not be watched. */
  add(paths: string[]): Promise<string[]>;
  remove(paths: string[]): Promise<void>;
  dispose(): void;
}

export interface TailResult {
  text: string;
  newOffset: number;
  size: number;
  truncated: boolean;
  lossy: boolean;
}

export interface WatchBackend {
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): () => void;
  watchFolders(options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): FolderWatch;
  readTail(path: string, offset: number, encoding: string, maxBytes?: number): Promise<TailResult>;
}

export const watchCommands = {
  /** The paths that could not be watched; the changes follow as events. */
  watch_start: replying(
    shape.array(shape.string),
    shape.array(fsEventShape),
  )({
    id: arg.string,
    paths: arg.paths,
    recursive: arg.boolean,
    onEvent: arg.channel,
  }),
  /** The paths that could not be watched. */
  watch_add: replying(shape.array(shape.string))({ id: arg.string, paths: arg.paths, recursive: arg.boolean }),
  watch_remove: replying(shape.null)({ id: arg.string, paths: arg.paths }),
  watch_stop: replying(shape.null)({ id: arg.string }),
  /** A byte frame: the TailResult's fields but the text, then the text in UTF-8. */
  tail_read: command<Uint8Array>()(
    { path: arg.path, offset: arg.u64, encoding: arg.string, maxBytes: arg.optional(arg.u64) },
    { reply: 'bytes' },
  ),
};
