// Git answers that tests set per file.
import { MemoryGit, type GitFileAnswers } from '../git';
import { MemoryHttp } from './http';
import type * as T from '../../types';

export class MemoryGitDomain extends MemoryHttp implements T.GitBackend {
  private readonly git = new MemoryGit();
  async gitFileInfo(path: string) {
    this.record('gitFileInfo', path);
    return this.git.fileInfo(path);
  }
  async gitBlameLine(path: string, line: number) {
    this.record('gitBlameLine', path, line);
    return this.git.blameLine(path, line);
  }

  // ---- test hooks ----

  /** The git answers for a file; null forgets them. */
  setGitFile(path: string, answers: GitFileAnswers | null): void {
    this.git.set(path, answers);
  }
}
