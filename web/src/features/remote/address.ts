// Site addresses (sftp://user@host:port/path, the names of remote files in tabs) and the remote
// path rules of the page.
import { defaultPort, type RemoteProtocol, type RemoteSite } from './sites';

export type RemoteScheme = 'sftp' | 'ftp' | 'ftps';

export interface RemoteUri {
  scheme: RemoteScheme;
  user: string;
  host: string;
  port: number | null;
  path: string;
}

export function normalizeRemotePath(path: string): string {
  const kept: string[] = [];
  for (const segment of path.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') kept.pop();
    else kept.push(segment);
  }
  return `/${kept.join('/')}`;
}

export function joinRemotePath(folder: string, name: string): string {
  return normalizeRemotePath(name.startsWith('/') ? name : `${folder}/${name}`);
}

export function parentRemotePath(path: string): string | null {
  const normal = normalizeRemotePath(path);
  if (normal === '/') return null;
  return normal.slice(0, normal.lastIndexOf('/')) || '/';
}

export function remoteBaseName(path: string): string {
  const normal = normalizeRemotePath(path);
  return normal.slice(normal.lastIndexOf('/') + 1);
}

export function schemeOf(protocol: RemoteProtocol): RemoteScheme {
  if (protocol === 'sftp') return 'sftp';
  if (protocol === 'ftp') return 'ftp';
  return 'ftps';
}

const bareHost = (host: string) => host.trim().replace(/^\[(.*)\]$/, '$1');

export function siteUri(site: RemoteSite, path: string): string {
  const user = site.user.trim();
  const host = bareHost(site.host);
  const authority =
    (user ? `${encodeURIComponent(user)}@` : '') +
    (host.includes(':') ? `[${host}]` : host) +
    (site.port && site.port !== defaultPort(site.protocol) ? `:${site.port}` : '');
  return `${schemeOf(site.protocol)}://${authority}${normalizeRemotePath(path)}`;
}

const URI = /^(sftp|ftps?):\/\/([^/]*)(\/.*)?$/i;

function decodeUser(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseRemoteUri(text: string): RemoteUri | null {
  const match = URI.exec(text);
  if (!match) return null;
  const scheme = match[1]!.toLowerCase() as RemoteScheme;
  let authority = match[2]!;
  const at = authority.lastIndexOf('@');
  const user = at >= 0 ? decodeUser(authority.slice(0, at)) : '';
  authority = authority.slice(at + 1);
  let host: string;
  let portText: string | null = null;
  if (authority.startsWith('[')) {
    const close = authority.indexOf(']');
    if (close < 0) return null;
    host = authority.slice(1, close);
    const rest = authority.slice(close + 1);
    if (rest !== '') {
      if (!rest.startsWith(':')) return null;
      portText = rest.slice(1);
    }
  } else {
    const colon = authority.lastIndexOf(':');
    host = colon >= 0 ? authority.slice(0, colon) : authority;
    if (colon >= 0) portText = authority.slice(colon + 1);
  }
  if (host === '') return null;
  let port: number | null = null;
  if (portText !== null) {
    if (!/^\d{1,5}$/.test(portText)) return null;
    port = Number(portText);
    if (port < 1 || port > 65535) return null;
  }
  return { scheme, user, host, port, path: normalizeRemotePath(match[3] ?? '/') };
}

export function siteMatchesUri(site: RemoteSite, uri: RemoteUri): boolean {
  return (
    schemeOf(site.protocol) === uri.scheme &&
    bareHost(site.host).toLowerCase() === uri.host.toLowerCase() &&
    site.port === (uri.port ?? defaultPort(site.protocol)) &&
    site.user.trim() === uri.user
  );
}
