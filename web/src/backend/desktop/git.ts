// What git knows about a file and a line.
import { DesktopHttp } from './http';
import type * as T from '../types';

export class DesktopGit extends DesktopHttp implements T.GitBackend {
  gitFileInfo(path: string) {
    return this.call<T.GitFileInfo | null>('git_file_info', { path });
  }
  gitBlameLine(path: string, line: number) {
    return this.call<T.GitBlameInfo | null>('git_blame_line', { path, line });
  }
}
