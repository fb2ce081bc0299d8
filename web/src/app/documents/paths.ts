// Path helpers of the document manager: URI recognition, comparison keys and name parts.

const URI = /^([A-Za-z][A-Za-z0-9+.-]+):\/\//;

/** The lower-case scheme of a URI path ("sftp"), or null for a local path. */
export function uriScheme(path: string): string | null {
  const match = URI.exec(path);
  return match ? match[1]!.toLowerCase() : null;
}

export function isUri(path: string): boolean {
  return URI.test(path);
}

/**
 * The key two paths are compared by: backslashes as "/", no trailing "/", and local paths
 * folded to lower case where the file system ignores case (not on Linux).
 */
export function pathKey(path: string, os: string): string {
  let key = path.replace(/\\/g, '/');
  while (key.length > 1 && key.endsWith('/')) key = key.slice(0, -1);
  if (os !== 'linux' && !isUri(path)) key = key.toLowerCase();
  return key;
}

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

export function fileNameOf(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

export function directoryOf(path: string | null): string | null {
  if (path === null) return null;
  const at = lastSeparator(path);
  if (at < 0) return null;
  return at === 0 ? '/' : path.slice(0, at);
}

/** Appends ".txt" to a title that has no extension. */
export function withTextExtension(title: string): string {
  return /\.[\w-]+$/.test(title) ? title : `${title}.txt`;
}

export interface EncodingEntry {
  id: string;
  group: string;
}

const loggedAnsi = new Set<string>();

/** The legacy encoding handed to detection, from "files.ansiEncoding" and the UI language. */
export function resolveAnsiEncoding(setting: unknown, locale: string, catalogue: readonly EncodingEntry[]): string {
  const fallback = /^tr(?:[-_]|$)/i.test(locale) ? 'windows-1254' : 'windows-1252';
  const raw = typeof setting === 'string' ? setting.trim().toLowerCase() : '';
  if (raw === '' || raw === 'auto' || raw.startsWith('utf')) return fallback;
  const legacy = catalogue.filter((e) => e.group !== 'unicode').map((e) => e.id.toLowerCase());
  if (legacy.includes(raw)) return raw;
  const codePage = /^(?:cp|win|windows)[-_ ]?(\d+)$/.exec(raw)?.[1] ?? null;
  if (codePage !== null) {
    const n = Number(codePage);
    if ((n >= 1250 && n <= 1259) || n === 874) {
      const id = `windows-${n}`;
      if (legacy.includes(id)) return id;
    }
  }
  const written = String(setting);
  if (!loggedAnsi.has(written)) {
    loggedAnsi.add(written);
    console.warn(`[vantorel] files.ansiEncoding: unknown encoding "${written}", using ${fallback}`);
  }
  return fallback;
}
