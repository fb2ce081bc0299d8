// Which listed entries the tree shows, in which order, and with which icon.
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

const ICON_TABLE: Record<string, { ext: string; names?: string }> = {
  code: {
    ext: 'js mjs cjs jsx ts mts cts tsx py pyw rb php java kt kts c h cc cpp cxx hpp hh cs go rs swift m mm scala lua pl pm r dart vue svelte html htm xhtml css scss sass less sql hs elm ex exs erl clj fs fsx vb asm s zig nim jl groovy gradle',
  },
  data: { ext: 'json jsonc json5 xml yaml yml svg geojson ndjson plist' },
  text: { ext: 'txt text md markdown rst adoc log nfo rtf tex', names: 'license readme' },
  image: { ext: 'png jpg jpeg gif bmp ico icns webp tif tiff heic avif psd' },
  archive: { ext: 'zip gz tgz bz2 xz 7z rar tar zst jar war dmg iso deb rpm' },
  audio: { ext: 'mp3 wav flac ogg m4a aac opus aiff mid midi' },
  video: { ext: 'mp4 mov avi mkv webm wmv m4v flv' },
  sheet: { ext: 'csv tsv xls xlsx ods numbers' },
  shell: { ext: 'sh bash zsh fish ksh bat cmd ps1 psm1 command', names: 'makefile' },
  config: {
    ext: 'ini cfg conf config toml properties env editorconfig gitignore gitattributes npmrc nvmrc reg',
    names: 'dockerfile .gitignore .gitattributes .editorconfig .env',
  },
  lock: { ext: 'lock', names: 'package-lock.json yarn.lock cargo.lock' },
  key: { ext: 'pem key crt cer der p12 pfx pub asc gpg' },
  font: { ext: 'ttf otf woff woff2 eot' },
};

const BY_NAME = new Map<string, string>();
const BY_EXT = new Map<string, string>();
for (const [kind, { ext, names }] of Object.entries(ICON_TABLE)) {
  for (const e of ext.split(' ')) BY_EXT.set(e, kind);
  for (const n of names?.split(' ') ?? []) BY_NAME.set(n, kind);
}

export function fileIconKind(name: string): string {
  const lower = name.toLowerCase();
  const byName = BY_NAME.get(lower);
  if (byName) return byName;
  const dot = lower.lastIndexOf('.');
  if (dot < 0) return 'file';
  return BY_EXT.get(lower.slice(dot + 1)) ?? 'file';
}
