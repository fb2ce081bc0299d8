// What a plugin may do: the permissions its manifest declares, checked on every request it makes.
// There is no grant at run time; whatever the manifest does not declare is refused.

/** Every permission, in the order they are listed to the user. */
export const PERMISSION_NAMES = [
  'editor.read',
  'editor.write',
  'documents.read',
  'fs.read',
  'network',
  'clipboard.read',
  'clipboard.write',
  'notifications',
] as const;

export type PermissionName = (typeof PERMISSION_NAMES)[number];

export type FsScope = 'workspace' | 'userSelected' | 'any';

/** The permissions part of a manifest. */
export interface ManifestPermissions {
  'editor.read'?: boolean;
  'editor.write'?: boolean;
  'documents.read'?: boolean;
  'fs.read'?: { scope: FsScope };
  network?: string[];
  'clipboard.read'?: boolean;
  'clipboard.write'?: boolean;
  notifications?: boolean;
}

/**
 * The English texts of the "plugins:permission.<name>" keys: what the user consents to, and what a
 * refusal says the plugin was not allowed to do. The plugins feature's text bundle carries them.
 */
export const PERMISSION_PHRASES: Readonly<Record<PermissionName, string>> = {
  'editor.read': 'read the document and move the cursor',
  'editor.write': 'change the document',
  'documents.read': 'list the open documents',
  'fs.read': 'read files',
  network: 'use the network',
  'clipboard.read': 'read the clipboard',
  'clipboard.write': 'write to the clipboard',
  notifications: 'show messages',
};

/** The text key of a permission's consent phrase. */
export function permissionPhraseKey(name: PermissionName): string {
  return `plugins:permission.${name}`;
}

const SWITCHES = [
  'editor.read',
  'editor.write',
  'documents.read',
  'clipboard.read',
  'clipboard.write',
  'notifications',
] as const;
const SCOPES: readonly string[] = ['workspace', 'userSelected', 'any'];

/** Whether a lower-case host name matches a pattern: "*.example.com" matches the names below example.com only. */
export function hostMatches(host: string, pattern: string): boolean {
  const wanted = pattern.toLowerCase();
  if (wanted.startsWith('*.')) return host.endsWith(wanted.slice(1));
  return host === wanted;
}

/** The permission set of one plugin, built from its validated manifest. */
export class PluginPermissions {
  readonly granted: ReadonlySet<PermissionName>;
  readonly fsScope: FsScope | null;
  /** The host patterns of "network": "example.com" or "*.example.com". */
  readonly hosts: readonly string[];

  /** No manifest, no permissions. */
  constructor(declared: ManifestPermissions | null | undefined = null) {
    const granted = new Set<PermissionName>(SWITCHES.filter((name) => declared?.[name] === true));
    const scope = declared?.['fs.read']?.scope;
    this.fsScope = typeof scope === 'string' && SCOPES.includes(scope) ? scope : null;
    if (this.fsScope) granted.add('fs.read');
    const network = Array.isArray(declared?.network) ? declared.network : [];
    this.hosts = network.filter((host): host is string => typeof host === 'string' && host !== '');
    if (this.hosts.length > 0) granted.add('network');
    this.granted = granted;
  }

  has(name: PermissionName): boolean {
    return this.granted.has(name);
  }

  /** The granted permissions in the fixed order. */
  list(): PermissionName[] {
    return PERMISSION_NAMES.filter((name) => this.granted.has(name));
  }

  /**
   * Whether the plugin may send a request to this address: http or https, no user name or
   * password, and a host name one of the patterns matches ("*.example.com" matches the names
   * below example.com, not example.com itself).
   */
  allowsUrl(url: string): boolean {
    let parsed: URL;
    try {
      parsed = new URL(url);
    } catch {
      return false;
    }
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return false;
    if (parsed.username !== '' || parsed.password !== '') return false;
    let host = parsed.hostname.toLowerCase();
    if (host.endsWith('.')) host = host.slice(0, -1);
    if (host === '') return false;
    return this.hosts.some((pattern) => hostMatches(host, pattern));
  }
}
