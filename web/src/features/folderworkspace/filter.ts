// Which listed entries the tree shows and in which order; the icon kind is the panels' shared one.
import { globRegExp, type GlobDialect } from '../../base/glob';
import type { DirEntry } from '../../backend/types';

/** Workspace excludes: "{a}" is a group of one, and a negated class never matches "/". */
const WORKSPACE: GlobDialect = { slashInClass: 'keep' };

export interface ExcludePattern {
  regex: RegExp;
  /** Matched against the path relative to the root when true, else against the name. */
  byPath: boolean;
  dirOnly: boolean;
}

export function compileExcludes(patterns: readonly unknown[], caseInsensitive: boolean): ExcludePattern[] {
  const out: ExcludePattern[] = [];
  for (const raw of patterns) {
    if (typeof raw !== 'string') continue;
    let p = raw.trim().replace(/\\/g, '/');
    const dirOnly = p.endsWith('/');
    p = p.replace(/^\/+/, '').replace(/\/+$/, '');
    if (p === '') continue;
    out.push({ regex: globRegExp(p, WORKSPACE, caseInsensitive ? 'is' : 's'), byPath: p.includes('/'), dirOnly });
  }
  return out;
}

export interface EntryFilter {
  showHidden: boolean;
  excludes: readonly ExcludePattern[];
}

/** Whether an entry is shown; `rel` is its path relative to its root with "/". */
export function isEntryShown(
  filter: EntryFilter,
  entry: { name: string; hidden: boolean },
  rel: string,
  isDir: boolean,
): boolean {
  if (entry.hidden && !filter.showHidden) return false;
  for (const pattern of filter.excludes) {
    if (pattern.dirOnly && !isDir) continue;
    if (pattern.regex.test(pattern.byPath ? rel : entry.name)) return false;
  }
  return true;
}

export function isDirEntry(entry: Pick<DirEntry, 'kind' | 'targetKind'>): boolean {
  return entry.kind === 'dir' || (entry.kind === 'symlink' && entry.targetKind === 'dir');
}

/** Folders first, then the UI locale's numeric collation, then code units. */
export function childComparator(collator: Intl.Collator) {
  return (a: { name: string; isDir: boolean }, b: { name: string; isDir: boolean }): number => {
    if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
    const c = collator.compare(a.name, b.name);
    if (c !== 0) return c;
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  };
}

export function workspaceCollator(locale: string): Intl.Collator {
  return new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
}

export { fileIconKind } from '../../services/ui/react/file-icons';
