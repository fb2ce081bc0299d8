// The Site Manager's rules for editing a working copy of the site list: what makes a site
// unusable, how a change of protocol carries the port and logon type along, and the names and
// forgotten secrets that adding, copying and deleting sites lead to.
import {
  copyName,
  defaultPort,
  freeName,
  isFtpKind,
  newSite,
  newSiteId,
  type RemoteProtocol,
  type RemoteSite,
} from './sites';

export type SiteProblem = 'name' | 'host' | 'port' | 'ftpAuth' | 'keyPath';

const isBlank = (text: string | null) => (text ?? '').trim() === '';

/** Everything that keeps the site from being saved, in the order of the fields. */
export function siteProblems(site: RemoteSite): SiteProblem[] {
  const problems: SiteProblem[] = [];
  if (isBlank(site.name)) problems.push('name');
  if (isBlank(site.host) || /[\s/]/.test(site.host)) problems.push('host');
  if (!Number.isInteger(site.port) || site.port < 1 || site.port > 65535) problems.push('port');
  if (isFtpKind(site.protocol) && site.auth !== 'password') problems.push('ftpAuth');
  if (site.auth === 'keyFile' && isBlank(site.keyPath)) problems.push('keyPath');
  return problems;
}

/** The first thing that keeps the site from being saved, or null. */
export function siteProblem(site: RemoteSite): SiteProblem | null {
  return siteProblems(site)[0] ?? null;
}

/** The site on another protocol: a default port follows the protocol, a port the user chose stays. */
export function withProtocol(site: RemoteSite, protocol: RemoteProtocol): RemoteSite {
  return {
    ...site,
    protocol,
    port: site.port === defaultPort(site.protocol) ? defaultPort(protocol) : site.port,
    auth: protocol === 'sftp' ? site.auth : 'password',
  };
}

/** The port a typed text stores: its digits only, and 0 for none. */
export function portFromField(text: string): { text: string; port: number } {
  const digits = text.replace(/\D/g, '');
  return { text: digits, port: digits === '' ? 0 : Number(digits) };
}

/** The encodings offered for FTP file names: no UTF-16, no numbered code pages. */
export function nameEncodings<E extends { id: string }>(encodings: readonly E[]): E[] {
  return encodings.filter(({ id }) => !id.startsWith('utf-16') && !/^cp\d+$/.test(id));
}

export function addedSite(sites: readonly RemoteSite[], baseName: string): RemoteSite {
  return newSite(
    freeName(
      baseName,
      sites.map((s) => s.name),
    ),
  );
}

export function duplicatedSite(sites: readonly RemoteSite[], original: RemoteSite): RemoteSite {
  return {
    ...original,
    id: newSiteId(),
    name: copyName(
      original.name,
      sites.map((s) => s.name),
    ),
  };
}

/**
 * The sites whose keychain secret is no longer wanted: those deleted that existed before, then
 * those whose password was saved before and is not now.
 */
export function secretsToForget(
  before: readonly RemoteSite[],
  after: readonly RemoteSite[],
  deletedIds: readonly string[],
): string[] {
  const existed = new Map(before.map((site) => [site.id, site]));
  const deleted = deletedIds.filter((id) => existed.has(id));
  const unticked = after
    .filter((site) => existed.get(site.id)?.savePassword === true && !site.savePassword)
    .map((site) => site.id);
  return [...deleted, ...unticked];
}
