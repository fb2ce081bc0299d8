// Git answers that tests set per file.
import { MemoryGit, type GitFileAnswers } from '../git';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryGitDomain = ReturnType<typeof memoryGit>;

export function memoryGit({ record }: MemoryContext) {
  const git = new MemoryGit();
  return domainObject<T.GitBackend>()({
    async gitFileInfo(path: string) {
      record('gitFileInfo', path);
      return git.fileInfo(path);
    },
    async gitBlameLine(path: string, line: number) {
      record('gitBlameLine', path, line);
      return git.blameLine(path, line);
    },

    // ---- test hooks ----

    /** The git answers for a file; null forgets them. */
    setGitFile(path: string, answers: GitFileAnswers | null): void {
      git.set(path, answers);
    },
  });
}
