// What git knows about the files the editor shows.
import { arg, command } from '../contract';

/** What git knows about one file (`git_file_info`). */
export interface GitFileInfo {
  repoRoot: string;
  branch: string;
  relativePath: string;
  tracked: boolean;
  /** The text at HEAD; null when untracked, not in HEAD, binary, over 4 MiB or not UTF-8. */
  headText: string | null;
}

/** Who last changed one line (`git_blame_line`). */
export interface GitBlameInfo {
  commit: string;
  shortCommit: string;
  author: string;
  authorTime: number;
  summary: string;
  uncommitted: boolean;
}

export interface GitBackend {
  /** Null outside a repository. */
  gitFileInfo(path: string): Promise<GitFileInfo | null>;
  /** Null when the line has no change git can name. */
  gitBlameLine(path: string, line: number): Promise<GitBlameInfo | null>;
}

export const gitCommands = {
  git_file_info: command<GitFileInfo | null>()({ path: arg.path }),
  git_blame_line: command<GitBlameInfo | null>()({ path: arg.path, line: arg.u32 }),
};
