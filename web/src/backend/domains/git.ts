// What git knows about the files the editor shows.
import { arg, replying, shape, type TypeOf } from '../contract';

/** What git knows about one file (`git_file_info`). */
export const gitFileInfoShape = shape.record('GitFileInfo', {
  repoRoot: shape.string,
  branch: shape.string,
  relativePath: shape.string,
  tracked: shape.boolean,
  /** The text at HEAD; null when untracked, not in HEAD, binary, over 4 MiB or not UTF-8. */
  headText: shape.nullable(shape.string),
});
export type GitFileInfo = TypeOf<typeof gitFileInfoShape>;

/** Who last changed one line (`git_blame_line`). */
export const gitBlameInfoShape = shape.record('GitBlameInfo', {
  commit: shape.string,
  shortCommit: shape.string,
  author: shape.string,
  authorTime: shape.integer,
  summary: shape.string,
  uncommitted: shape.boolean,
});
export type GitBlameInfo = TypeOf<typeof gitBlameInfoShape>;

export interface GitBackend {
  /** Null outside a repository. */
  gitFileInfo(path: string): Promise<GitFileInfo | null>;
  /** Null when the line has no change git can name. */
  gitBlameLine(path: string, line: number): Promise<GitBlameInfo | null>;
}

export const gitCommands = {
  git_file_info: replying(shape.nullable(gitFileInfoShape))({ path: arg.path }),
  git_blame_line: replying(shape.nullable(gitBlameInfoShape))({ path: arg.path, line: arg.u32 }),
};
