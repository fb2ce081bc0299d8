// Which site an address names, and whether the server's copy moved on since the document read it.
import type { FileStat } from '../../../backend/domains/documents';
import { parseRemoteUri, siteMatchesUri } from '../address';
import type { RemoteSite } from '../sites';

export interface RemoteTarget {
  site: RemoteSite;
  /** The normalised path on the site. */
  path: string;
}

/**
 * The site of an address: of the sites that match it, in list order, a connected one, else the
 * first. Null when the address does not parse or no site matches.
 */
export function resolveRemoteUri(
  sites: readonly RemoteSite[],
  address: string,
  isConnected: (siteId: string) => boolean,
): RemoteTarget | null {
  const uri = parseRemoteUri(address);
  if (!uri) return null;
  const matching = sites.filter((site) => siteMatchesUri(site, uri));
  const site = matching.find((s) => isConnected(s.id)) ?? matching[0];
  return site ? { site, path: uri.path } : null;
}

export type ConflictState = 'none' | 'changed' | 'deleted';

/**
 * How the server's file differs from the one the document last read or saved. Only size and
 * modification time are compared: the server's other fields (permissions, read-only) say
 * nothing about its content.
 */
export function conflictState(known: FileStat | null, current: FileStat | null): ConflictState {
  if (!known) return 'none';
  if (!current) return 'deleted';
  return known.size !== current.size || known.mtimeMs !== current.mtimeMs ? 'changed' : 'none';
}
