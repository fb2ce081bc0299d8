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
