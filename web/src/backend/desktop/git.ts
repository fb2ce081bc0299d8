// What git knows about a file and a line.
import type { GitBackend } from '../domains/git';
import type { DesktopCaller } from './caller';

export function desktopGit(io: DesktopCaller): GitBackend {
  return {
    gitFileInfo: (path) => io.call('git_file_info', { path }),
    gitBlameLine: (path, line) => io.call('git_blame_line', { path, line }),
  };
}
