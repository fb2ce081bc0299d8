// The file-type icon of the side panels' trees: chosen from an entry's name (by its extension or
// a well-known name), with folder, root, link and open states.
import './file-icons.css';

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

/** The icon kind of a file name: "code", "data", "text", … or "file". */
export function fileIconKind(name: string): string {
  const lower = name.toLowerCase();
  const byName = BY_NAME.get(lower);
  if (byName) return byName;
  const dot = lower.lastIndexOf('.');
  if (dot < 0) return 'file';
  return BY_EXT.get(lower.slice(dot + 1)) ?? 'file';
}

export interface FileIconEntry {
  name: string;
  isDir: boolean;
  isRoot?: boolean;
  isLink?: boolean;
  open?: boolean;
}

/** The icon's classes: its colour by kind and its shape by state. */
export function fileIconClass(entry: FileIconEntry): string {
  const kind = entry.isRoot ? 'root' : entry.isDir ? 'folder' : fileIconKind(entry.name);
  const glyph = entry.isRoot
    ? 'root'
    : entry.isDir
      ? entry.isLink
        ? 'folder-link'
        : entry.open
          ? 'folder-open'
          : 'folder'
      : entry.isLink
        ? 'link'
        : kind;
  return `vl-file-icon vl-file-icon-${kind} vl-file-glyph-${glyph}`;
}

export function FileTypeIcon(props: FileIconEntry & { className?: string }) {
  const extra = props.className ? ` ${props.className}` : '';
  return <span className={fileIconClass(props) + extra} aria-hidden="true" />;
}
