// What a saved Site Manager list means for the open remote documents: a site whose address
// changed takes its documents to the new address, and a deleted site leaves its documents behind.
import { siteUri } from './address';
import { resolveRemoteUri } from './documents/resolve';
import type { RemoteSite } from './sites';

export interface MovedDocument {
  from: string;
  to: string;
}

/** The address of a site without a path: what its documents' addresses start with. */
const addressOf = (site: RemoteSite) => siteUri(site, '/');

/**
 * The sites whose address (scheme, user, host or port) differs in the new list. A connection
 * to such a site goes to the old address.
 */
export function sitesWithNewAddress(before: readonly RemoteSite[], after: readonly RemoteSite[]): string[] {
  const old = new Map(before.map((site) => [site.id, site]));
  return after
    .filter((site) => {
      const was = old.get(site.id);
      return was !== undefined && addressOf(was) !== addressOf(site);
    })
    .map((site) => site.id);
}

/**
 * The documents whose site (as the old list resolves their address) now has another address:
 * each goes to the same path at the new address.
 */
export function movedDocuments(
  before: readonly RemoteSite[],
  after: readonly RemoteSite[],
  paths: readonly string[],
  isConnected: (siteId: string) => boolean,
): MovedDocument[] {
  const now = new Map(after.map((site) => [site.id, site]));
  const moved: MovedDocument[] = [];
  for (const from of paths) {
    const target = resolveRemoteUri(before, from, isConnected);
    const site = target && now.get(target.site.id);
    if (!target || !site || addressOf(site) === addressOf(target.site)) continue;
    moved.push({ from, to: siteUri(site, target.path) });
  }
  return moved;
}

/**
 * The documents of each site the new list no longer holds, by site id in the old list's order:
 * those that no site of the new list takes over.
 */
export function documentsOfDeletedSites(
  before: readonly RemoteSite[],
  after: readonly RemoteSite[],
  paths: readonly string[],
  isConnected: (siteId: string) => boolean,
): Map<string, string[]> {
  const kept = new Set(after.map((site) => site.id));
  const found = new Map<string, string[]>();
  for (const site of before) if (!kept.has(site.id)) found.set(site.id, []);
  for (const path of paths) {
    const target = resolveRemoteUri(before, path, isConnected);
    if (target && !resolveRemoteUri(after, path, isConnected)) found.get(target.site.id)?.push(path);
  }
  for (const [id, list] of found) if (list.length === 0) found.delete(id);
  return found;
}
