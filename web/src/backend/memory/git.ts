// The browser preview's git: the answers a test set for a file, else none.
import type { GitBlameInfo, GitFileInfo } from '../types';
import { normalizePath } from './memfs';

export interface GitFileAnswers {
  info: GitFileInfo | null;
  /** Blame answers by 1-based line. */
  blame?: Record<number, GitBlameInfo>;
}

export class MemoryGit {
  private readonly files = new Map<string, GitFileAnswers>();

  /** Sets the answers for a file; null forgets them. */
  set(path: string, answers: GitFileAnswers | null): void {
    const key = normalizePath(path);
    if (answers === null) this.files.delete(key);
    else this.files.set(key, structuredClone(answers));
  }

  fileInfo(path: string): GitFileInfo | null {
    const info = this.files.get(normalizePath(path))?.info;
    return info ? { ...info } : null;
  }

  blameLine(path: string, line: number): GitBlameInfo | null {
    const blame = this.files.get(normalizePath(path))?.blame?.[line];
    return blame ? { ...blame } : null;
  }
}
