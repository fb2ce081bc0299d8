// What a plugin asks the user for: one request per granted permission, and the requests an update
// adds over what the installed version was already granted.
import {
  hostMatches,
  PluginPermissions,
  type FsScope,
  type ManifestPermissions,
  type PermissionName,
} from './permissions';

export interface PermissionRequest {
  permission: PermissionName;
  /** For "network": the host patterns. */
  hosts?: string[];
  /** For "fs.read": how far it reads. */
  scope?: FsScope;
}

const SCOPE_RANK: Readonly<Record<FsScope, number>> = { userSelected: 0, workspace: 1, any: 2 };

function asPermissions(value: PluginPermissions | ManifestPermissions | null | undefined): PluginPermissions {
  return value instanceof PluginPermissions ? value : new PluginPermissions(value ?? null);
}

function request(permissions: PluginPermissions, name: PermissionName, hosts = permissions.hosts): PermissionRequest {
  if (name === 'network') return { permission: name, hosts: [...hosts] };
  if (name === 'fs.read') return { permission: name, scope: permissions.fsScope! };
  return { permission: name };
}

/** The requests of a permission set, in the fixed permission order. */
export function permissionRequests(
  value: PluginPermissions | ManifestPermissions | null | undefined,
): PermissionRequest[] {
  const permissions = asPermissions(value);
  return permissions.list().map((name) => request(permissions, name));
}

/** Whether an old host pattern already lets in everything a new one does. */
function covers(old: string, added: string): boolean {
  if (old === added) return true;
  if (added.startsWith('*.')) return old.startsWith('*.') && hostMatches(added.slice(2), old);
  return hostMatches(added, old);
}

/** The requests the new set adds over the old one, in the fixed permission order. */
export function addedRequests(
  oldValue: PluginPermissions | ManifestPermissions | null | undefined,
  newValue: PluginPermissions | ManifestPermissions | null | undefined,
): PermissionRequest[] {
  const before = asPermissions(oldValue);
  const after = asPermissions(newValue);
  const added: PermissionRequest[] = [];
  for (const name of after.list()) {
    if (name === 'network') {
      const hosts = after.hosts.filter((host) => !before.hosts.some((old) => covers(old, host)));
      if (hosts.length > 0) added.push(request(after, name, hosts));
    } else if (name === 'fs.read') {
      if (before.fsScope === null || SCOPE_RANK[after.fsScope!] > SCOPE_RANK[before.fsScope]) {
        added.push(request(after, name));
      }
    } else if (!before.has(name)) {
      added.push(request(after, name));
    }
  }
  return added;
}
