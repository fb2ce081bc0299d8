// Checks a name typed for a new file, a new folder or a rename. Answers a text key (with its
// values) or null when the name can be used.

export interface NameProblem {
  key: string;
  values?: Record<string, string>;
}

const WINDOWS_FORBIDDEN = /[<>:"|?*]/;
const CONTROL = /[\u0000-\u001f]/;
const WINDOWS_RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i;

export interface NameCheck {
  os: string;
  /** Names listed in the folder now. */
  siblings: readonly string[];
  /** For a rename: the current name, which may change its case only. */
  current?: string;
}

export function validateName(raw: string, check: NameCheck): NameProblem | null {
  const name = raw.trim();
  const windows = check.os === 'windows';
  if (name === '') return { key: 'workspace:names.empty' };
  if (name.includes('/') || name.includes('\\')) return { key: 'workspace:names.separator' };
  if (name === '.' || name === '..') return { key: 'workspace:names.dots' };
  if (CONTROL.test(name) || (windows && WINDOWS_FORBIDDEN.test(name))) return { key: 'workspace:names.characters' };
  if (windows && WINDOWS_RESERVED.test(name)) return { key: 'workspace:names.reserved' };
  if (windows && /[ .]$/.test(name)) return { key: 'workspace:names.trailing' };
  const folding = check.os === 'macos' || windows;
  const fold = (s: string) => (folding ? s.toLowerCase() : s);
  const wanted = fold(name);
  for (const sibling of check.siblings) {
    if (fold(sibling) !== wanted) continue;
    // Renaming an entry onto its own name in another case is allowed.
    if (check.current !== undefined && fold(check.current) === wanted && sibling === check.current) continue;
    return { key: 'workspace:names.exists', values: { name } };
  }
  return null;
}
