// "recent.json" and how a recent path is shown in the menus.

export const RECENT_MAX_DEFAULT = 10;
const MAX_PATH = 4096;
export type RecentDisplay = 'fullPath' | 'fileName' | 'custom';

/** "recentFiles.max" rounded down and clamped to 0 ... 100; 10 when it is not a number. */
export function recentMax(setting: unknown): number {
  if (typeof setting !== 'number' || !Number.isFinite(setting)) return RECENT_MAX_DEFAULT;
  return Math.min(100, Math.max(0, Math.floor(setting)));
}

/** Backslashes as "/", no trailing "/" (a lone "/" stays), without case except on Linux. */
export function recentKey(path: string, os: string): string {
  let key = path.replace(/\\/g, '/');
  while (key.length > 1 && key.endsWith('/')) key = key.slice(0, -1);
  return os === 'linux' ? key : key.toLowerCase();
}

/** Keeps strings of 1 to 4,096 characters, drops repeats and cuts to `max`. */
export function cleanRecent(list: readonly unknown[], max: number, os: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const item of list) {
    if (out.length >= max) break;
    if (typeof item !== 'string' || item.length === 0 || item.length > MAX_PATH) continue;
    const key = recentKey(item, os);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(item);
  }
  return out;
}

/** The list in a "recent.json" text; the object form or a bare array. Throws on bad JSON. */
export function parseRecent(text: string, max: number, os: string): string[] {
  const value: unknown = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  if (Array.isArray(value)) return cleanRecent(value, max, os);
  if (value !== null && typeof value === 'object' && Array.isArray((value as { files?: unknown }).files)) {
    return cleanRecent((value as { files: unknown[] }).files, max, os);
  }
  return [];
}

export function serialiseRecent(files: readonly string[]): string {
  return `${JSON.stringify({ version: 1, files }, null, 2)}\n`;
}

function trimSeparators(path: string): string {
  let end = path.length;
  while (end > 0 && (path[end - 1] === '/' || path[end - 1] === '\\')) end--;
  return path.slice(0, end);
}

/** The last segment, trailing separators ignored; the whole path when that is empty. */
export function lastSegment(path: string): string {
  const trimmed = trimSeparators(path);
  const name = trimmed.slice(Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\')) + 1);
  return name === '' ? path : name;
}

/** A path cut to at most `maxLength` (at least 10) characters around its last segment. */
export function shortenPath(path: string, maxLength: number): string {
  const n = Math.max(10, Number.isFinite(maxLength) ? Math.floor(maxLength) : 60);
  if (path.length <= n) return path;
  const separator = path.includes('\\') && !path.includes('/') ? '\\' : '/';
  const name = lastSegment(path);
  const tail = `...${separator}${name}`;
  if (tail.length > n) return `...${name.slice(-(n - 3))}`;
  const cut = path.slice(0, n - tail.length).lastIndexOf(separator);
  return cut < 0 ? tail : path.slice(0, cut + 1) + tail;
}

export function displayPath(path: string, mode: unknown, maxLength: unknown): string {
  if (mode === 'fileName') return lastSegment(path);
  if (mode === 'custom') return shortenPath(path, typeof maxLength === 'number' ? maxLength : 60);
  return path;
}

/** "1: path", the first "&" before a word character doubled so it is not a mnemonic. */
export function recentLabel(index: number, shown: string): string {
  return `${index + 1}: ${shown.replace(/&(?=\w)/, '&&')}`;
}
