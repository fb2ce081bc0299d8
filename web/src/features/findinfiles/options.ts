// The tab's options, the action record and the back-end request built from them.
import type { JsonObject, OpenOptions } from '../../backend/types';
import type { SearchForm, SearchMode } from '../../base/search/query';

export const OPTIONS_SETTING = 'findInFiles.options';
export const MAX_SIZE_SETTING = 'findInFiles.maxFileSizeMB';
export const FILTERS_HISTORY = 'findInFiles.filtersHistory';
export const DIRECTORY_HISTORY = 'findInFiles.directoryHistory';

export interface FifOptions {
  filters: string;
  directory: string;
  followCurrentDoc: boolean;
  inSubfolders: boolean;
  inHiddenFolders: boolean;
  respectGitignore: boolean;
}
export const defaultFifOptions: FifOptions = {
  filters: '',
  directory: '',
  followCurrentDoc: false,
  inSubfolders: true,
  inHiddenFolders: false,
  respectGitignore: false,
};

export function readFifOptions(value: unknown): FifOptions {
  const v = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const out = { ...defaultFifOptions } as unknown as Record<string, unknown>;
  for (const [key, def] of Object.entries(defaultFifOptions)) if (typeof v[key] === typeof def) out[key] = v[key];
  return out as unknown as FifOptions;
}

export interface ActionRecord {
  action: 'findAll' | 'replace';
  search: string;
  replace: string;
  mode: SearchMode;
  matchCase: boolean;
  wholeWord: boolean;
  dotAll: boolean;
  directory: string;
  filters: string;
  inSubfolders: boolean;
  inHiddenFolders: boolean;
  respectGitignore: boolean;
}

export function buildAction(action: ActionRecord['action'], form: SearchForm, options: FifOptions): ActionRecord {
  return {
    action,
    search: form.search,
    replace: form.replace,
    mode: form.mode,
    matchCase: form.matchCase,
    wholeWord: form.wholeWord,
    dotAll: form.dotAll,
    directory: options.directory.trim(),
    filters: options.filters.trim(),
    inSubfolders: options.inSubfolders,
    inHiddenFolders: options.inHiddenFolders,
    respectGitignore: options.respectGitignore,
  };
}

/** Each key of the right type in the argument replaces the value built from the tab. */
export function mergeAction(base: ActionRecord, arg: unknown): ActionRecord {
  if (!arg || typeof arg !== 'object') return base;
  const a = arg as Record<string, unknown>;
  const out = { ...base } as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(base)) {
    const given = a[key];
    if (key === 'action') {
      if (given === 'findAll' || given === 'replace') out.action = given;
    } else if (key === 'mode') {
      if (given === 'normal' || given === 'extended' || given === 'regex') out.mode = given;
    } else if (typeof given === typeof value) out[key] = given;
  }
  return out as unknown as ActionRecord;
}

export function buildRequest(a: ActionRecord, maxFileSizeMB: unknown, maxHits: number, open: OpenOptions): JsonObject {
  const mb =
    typeof maxFileSizeMB === 'number' && Number.isFinite(maxFileSizeMB) && maxFileSizeMB > 0 ? maxFileSizeMB : 100;
  return {
    directory: a.directory,
    filters: a.filters,
    search: a.search,
    mode: a.mode,
    matchCase: a.matchCase,
    wholeWord: a.wholeWord,
    dotMatchesNewline: a.dotAll,
    inSubfolders: a.inSubfolders,
    inHiddenFolders: a.inHiddenFolders,
    respectGitignore: a.respectGitignore,
    maxFileSize: Math.round(mb * 1024 * 1024),
    maxHits,
    detect: (open.detect ?? {}) as JsonObject,
  };
}

/** Paths compared with backslashes as "/", without a trailing "/", and without case except on Linux. */
export const pathKey = (path: string, os: string): string => {
  const p = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return os === 'linux' ? p : p.toLowerCase();
};

export const comparePaths = (a: string, b: string): number => {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x < y ? -1 : x > y ? 1 : a < b ? -1 : a > b ? 1 : 0;
};
