// Where a preview image comes from: a data URL, a remote address, or a file (local or on a
// network share), resolved against the document's folder. The web view never loads any of
// them by itself; the loaders below read or fetch them and show a checked data URL.

export const IMAGE_EXTENSIONS: ReadonlySet<string> = new Set([
  'png',
  'apng',
  'jpg',
  'jpeg',
  'jpe',
  'jfif',
  'pjpeg',
  'pjp',
  'gif',
  'webp',
  'bmp',
  'dib',
  'ico',
  'cur',
  'avif',
  'svg',
]);

const DATA_IMAGE = /^data:image\/(png|apng|jpeg|jpg|pjpeg|gif|webp|bmp|x-icon|vnd\.microsoft\.icon|avif|svg\+xml)[;,]/i;

/** Why a source cannot be shown; each has its own label. */
export type ImageSourceProblem = 'notFound' | 'unsupportedAddress' | 'needsSave' | 'unsupportedType';

export type ImageSource =
  | { kind: 'data'; url: string }
  | { kind: 'remote'; url: string }
  | { kind: 'file'; path: string; network: boolean }
  | { kind: 'problem'; problem: ImageSourceProblem };

const problem = (p: ImageSourceProblem): ImageSource => ({ kind: 'problem', problem: p });

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function withoutQuery(text: string): string {
  const cut = text.search(/[?#]/);
  return cut < 0 ? text : text.slice(0, cut);
}

const isDrivePath = (p: string) => /^[A-Za-z]:([\\/]|$)/.test(p);
const isAbsolute = (p: string) => p.startsWith('/') || p.startsWith('\\') || isDrivePath(p);

/** "." and ".." removed; a network share keeps its two leading slashes. */
export function normalizeImagePath(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  let head = '';
  let rest = slashed;
  if (slashed.startsWith('//')) {
    head = '//';
    rest = slashed.slice(2);
  } else if (slashed.startsWith('/')) {
    head = '/';
    rest = slashed.slice(1);
  } else if (isDrivePath(slashed)) {
    head = slashed.slice(0, 2) + '/';
    rest = slashed.slice(3);
  }
  const parts: string[] = [];
  for (const part of rest.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return head + parts.join('/');
}

/** «//server/share» of a network path, lower-cased; null for any other path. */
function shareOf(path: string | null): string | null {
  if (!path) return null;
  const m = /^\/\/([^/]+)\/([^/]+)/.exec(path.replace(/\\/g, '/'));
  return m ? `//${m[1]!.toLowerCase()}/${m[2]!.toLowerCase()}` : null;
}

/** A file URL as a path: another host than "localhost" makes a network path. */
function fileUrlPath(src: string): string | null {
  let url: URL;
  try {
    url = new URL(src);
  } catch {
    return null;
  }
  let path = decode(url.pathname);
  if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  const host = url.hostname.toLowerCase();
  return host && host !== 'localhost' ? `//${url.hostname}${path}` : path;
}

/** A resource address in a document: its data URL, remote address or file (resolved), or why not. */
export type ResolvedResource =
  | { kind: 'data'; url: string }
  | { kind: 'remote'; url: string }
  | { kind: 'file'; path: string; network: boolean }
  | { kind: 'problem'; problem: 'notFound' | 'unsupportedAddress' | 'needsSave' };

function fileResource(path: string, folder: string | null): ResolvedResource {
  const normalized = normalizeImagePath(path);
  const share = shareOf(normalized);
  return { kind: 'file', path: normalized, network: share !== null && share !== shareOf(folder) };
}

/**
 * Resolves an address against the document's folder (null when unsaved): "//" is https, a file
 * URL or a path is a file, on a network share unless on the document's own server and share.
 */
export function resolveResource(source: string, folder: string | null): ResolvedResource {
  const src = source.trim();
  if (!src) return { kind: 'problem', problem: 'notFound' };
  if (/^data:/i.test(src)) return { kind: 'data', url: src };
  if (/^(https?:)?\/\//i.test(src)) {
    const absolute = src.startsWith('//') ? `https:${src}` : src;
    try {
      return { kind: 'remote', url: new URL(absolute).href };
    } catch {
      return { kind: 'problem', problem: 'unsupportedAddress' };
    }
  }
  if (/^file:/i.test(src)) {
    const path = fileUrlPath(src);
    return path ? fileResource(path, folder) : { kind: 'problem', problem: 'unsupportedAddress' };
  }
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(src) && !isDrivePath(src))
    return { kind: 'problem', problem: 'unsupportedAddress' };
  if (isAbsolute(src)) return fileResource(decode(withoutQuery(src)), folder);
  if (!folder) return { kind: 'problem', problem: 'needsSave' };
  return fileResource(`${folder.replace(/[\\/]+$/, '')}/${decode(withoutQuery(src))}`, folder);
}

/** The file-name extension of a path, lower-cased, without the dot. */
export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** Classifies an image source: only image data URLs and files with an image extension pass. */
export function classifyImageSource(source: string, folder: string | null): ImageSource {
  const resolved = resolveResource(source, folder);
  if (resolved.kind === 'data') return DATA_IMAGE.test(resolved.url) ? resolved : problem('unsupportedAddress');
  if (resolved.kind === 'file' && !IMAGE_EXTENSIONS.has(extensionOf(resolved.path))) return problem('unsupportedType');
  return resolved;
}
