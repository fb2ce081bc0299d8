// Rules for the names typed in the panel and for the local names it proposes.

export interface NameProblem {
  key: string;
  values?: Record<string, string>;
}

/** What is wrong with a new name in a folder holding `taken`, or null; the first rule that fails wins. */
export function nameProblem(name: string, taken: ReadonlySet<string>): NameProblem | null {
  if (name === '') return { key: 'remote:name.empty' };
  if (name.includes('/') || name.includes('\0')) return { key: 'remote:name.separator' };
  if (name === '.' || name === '..') return { key: 'remote:name.dots' };
  if (taken.has(name)) return { key: 'remote:name.exists', values: { name } };
  return null;
}

/**
 * The local file name proposed for a download. The name comes from the server, so only its last
 * segment is used, without NUL: a name such as "../../.profile" must not point outside the
 * chosen folder. Null when nothing usable is left.
 */
export function downloadFileName(remoteName: string): string | null {
  const last = remoteName.slice(remoteName.lastIndexOf('/') + 1).replaceAll('\0', '');
  return last === '' || last === '.' || last === '..' ? null : last;
}

/** The name of a chosen local file: the text after its last "/" or backslash. */
export function localFileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
