// The parts that read an owner's files, entry by entry: a failing entry is the problem of its file.
import type { ContributionOwner } from './point';
import { messageOf } from './point';

export async function eachFile<E>(
  owner: ContributionOwner,
  entries: readonly E[],
  fileOf: (entry: E) => string,
  work: (entry: E) => Promise<void>,
): Promise<void> {
  for (const entry of entries) {
    if (owner.gone()) return;
    try {
      await work(entry);
    } catch (error) {
      owner.warn('file', { file: fileOf(entry), detail: messageOf(error) });
    }
  }
}

/** A file of the owner's, or an error when it has no files. */
export function readText(owner: ContributionOwner, path: string): Promise<string> {
  if (!owner.readText) return Promise.reject(new Error('no files to read from'));
  return owner.readText(path);
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}
