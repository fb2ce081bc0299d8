// What tells apart tabs of equal file names on different servers: the host of each address, or
// its whole authority (user, host and port) when the host alone does not.
import type { TabInfo } from './model';

const AUTHORITY = /^[a-z][a-z0-9+.-]*:\/\/([^/]*)/i;

/** The authority of an address as written ("user@host:port"), and its host without user and port. */
function authorityOf(path: string): { authority: string; host: string } | null {
  const authority = AUTHORITY.exec(path)?.[1];
  if (!authority) return null;
  const hostPort = authority.slice(authority.lastIndexOf('@') + 1);
  const host = hostPort.startsWith('[') ? hostPort.slice(0, hostPort.indexOf(']') + 1) : hostPort.replace(/:\d*$/, '');
  return { authority, host };
}

/**
 * Per remote document whose file name another remote document on another server shares: the
 * text to show beside its name. Documents of one server with equal names get nothing more, as
 * local ones do not.
 */
export function serverLabels(docs: Readonly<Record<string, TabInfo>>): Map<string, string> {
  const byTitle = new Map<string, { id: string; authority: string; host: string }[]>();
  for (const info of Object.values(docs)) {
    if (!info.remote || info.path === null) continue;
    const parts = authorityOf(info.path);
    if (!parts) continue;
    const group = byTitle.get(info.title);
    if (group) group.push({ id: info.id, ...parts });
    else byTitle.set(info.title, [{ id: info.id, ...parts }]);
  }
  const labels = new Map<string, string>();
  for (const group of byTitle.values()) {
    const authorities = new Set(group.map((d) => d.authority.toLowerCase()));
    if (authorities.size < 2) continue;
    // A host that several servers of the group share (other users or ports) needs the authority.
    const serversOfHost = new Map<string, Set<string>>();
    for (const d of group) {
      const set = serversOfHost.get(d.host.toLowerCase()) ?? new Set<string>();
      set.add(d.authority.toLowerCase());
      serversOfHost.set(d.host.toLowerCase(), set);
    }
    for (const d of group) labels.set(d.id, serversOfHost.get(d.host.toLowerCase())!.size > 1 ? d.authority : d.host);
  }
  return labels;
}
