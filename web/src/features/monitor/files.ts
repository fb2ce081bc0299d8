// Path and file-status helpers shared by the change detector and the tail monitor.
import type { FileStat } from '../../backend/types';
import { isUri, pathKey } from '../../services/documents/paths';
import { parentFolder } from '../../frame/open-requests';

export { pathKey, parentFolder };

/** A path this feature checks: a local file (no scheme such as "sftp://"). */
export function isLocalPath(path: string | null): path is string {
  return path !== null && path !== '' && !isUri(path);
}

/** The name of a path: everything after its last separator. */
export function nameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** Two statuses are the same when both exist with equal size and modification time. */
export function sameStatus(a: FileStat | null | undefined, b: FileStat | null | undefined): boolean {
  return !!a && !!b && a.size === b.size && a.mtimeMs === b.mtimeMs;
}

/**
 * The file's status, null when it does not exist, or undefined when the back end gave no
 * answer (every failure counts as none: the step is skipped and a later check tries again).
 */
export async function statOrNothing(
  stat: (path: string) => Promise<FileStat | null>,
  path: string,
): Promise<FileStat | null | undefined> {
  try {
    return await stat(path);
  } catch {
    return undefined;
  }
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
