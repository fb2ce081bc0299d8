// The remote site records and the file "remote/sites.json" that keeps them. The file never holds
// a secret: whether a password is kept in the system keychain is the `savePassword` flag only.
import { Observable } from '../../base/events';
import type { ConfigBackend } from '../../backend/domains/config';

export const SITES_FILE = 'remote/sites.json';

export const PROTOCOLS = ['sftp', 'ftp', 'ftpsExplicit', 'ftpsImplicit'] as const;
export const AUTH_KINDS = ['password', 'keyFile', 'agent'] as const;
export type RemoteProtocol = (typeof PROTOCOLS)[number];
export type RemoteAuth = (typeof AUTH_KINDS)[number];

export interface RemoteSite {
  id: string;
  name: string;
  protocol: RemoteProtocol;
  host: string;
  port: number;
  user: string;
  auth: RemoteAuth;
  keyPath: string | null;
  initialDir: string | null;
  passive: boolean;
  nameEncoding: string;
  savePassword: boolean;
}

let idCounter = 0;

export function newSiteId(): string {
  const random = Math.random().toString(36).slice(2, 6);
  return `s${Date.now().toString(36)}${(idCounter++).toString(36)}${random}`;
}

export function defaultPort(protocol: RemoteProtocol): number {
  if (protocol === 'sftp') return 22;
  if (protocol === 'ftpsImplicit') return 990;
  return 21;
}

export const isFtpKind = (protocol: RemoteProtocol): boolean => protocol !== 'sftp';

/** A site as the Site Manager starts one. */
export function newSite(name: string): RemoteSite {
  return {
    id: newSiteId(),
    name,
    protocol: 'sftp',
    host: '',
    port: 22,
    user: '',
    auth: 'password',
    keyPath: null,
    initialDir: null,
    passive: true,
    nameEncoding: 'utf-8',
    savePassword: false,
  };
}

const isBlank = (text: string) => text.trim() === '';
const textOr = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);
const nonBlankText = (value: unknown) => (typeof value === 'string' && !isBlank(value) ? value : null);

function portOf(value: unknown, protocol: RemoteProtocol): number {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isInteger(number) && number >= 1 && number <= 65535 ? number : defaultPort(protocol);
}

function oneOf<T extends string>(list: readonly T[], value: unknown, fallback: T): T {
  return list.includes(value as T) ? (value as T) : fallback;
}

/** Rebuilds one stored record field by field; null when it is no record or names no host. */
function readSite(value: unknown, seenIds: Set<string>): RemoteSite | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const host = textOr(raw.host, '');
  if (isBlank(host)) return null;
  const protocol = oneOf(PROTOCOLS, raw.protocol, 'sftp');
  const auth = isFtpKind(protocol) ? 'password' : oneOf(AUTH_KINDS, raw.auth, 'password');
  let id = typeof raw.id === 'string' ? raw.id : '';
  if (!id || seenIds.has(id)) id = newSiteId();
  seenIds.add(id);
  const name = textOr(raw.name, '');
  return {
    id,
    name: name === '' ? host : name,
    protocol,
    host,
    port: portOf(raw.port, protocol),
    user: textOr(raw.user, ''),
    auth,
    keyPath: nonBlankText(raw.keyPath),
    initialDir: nonBlankText(raw.initialDir),
    passive: raw.passive !== false,
    nameEncoding: textOr(raw.nameEncoding, 'utf-8'),
    savePassword: raw.savePassword === true,
  };
}

/** The sites of a stored text, read leniently: whatever cannot be read is left out. */
export function parseSites(text: string | null): RemoteSite[] {
  const body = (text ?? '').replace(/^\uFEFF/, '');
  if (isBlank(body)) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return [];
  }
  const list = Array.isArray(parsed)
    ? parsed
    : parsed !== null && typeof parsed === 'object' && Array.isArray((parsed as { sites?: unknown }).sites)
      ? (parsed as { sites: unknown[] }).sites
      : [];
  const seen = new Set<string>();
  return list.flatMap((entry) => readSite(entry, seen) ?? []);
}

export function serializeSites(sites: readonly RemoteSite[]): string {
  return `${JSON.stringify({ version: 1, sites }, null, 2)}\n`;
}

/** `base`, or `base (n)` with the smallest n from 2 that no name in `taken` has. */
export function freeName(base: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  if (!names.has(base)) return base;
  let n = 2;
  while (names.has(`${base} (${n})`)) n++;
  return `${base} (${n})`;
}

/** Like `freeName`, but always numbered: the name of a copy. */
export function copyName(base: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  let n = 2;
  while (names.has(`${base} (${n})`)) n++;
  return `${base} (${n})`;
}

/** The user's site list, loaded once from the configuration store. */
export class RemoteSiteStore {
  readonly sites = new Observable<readonly RemoteSite[]>([]);
  private loading: Promise<void> | null = null;

  constructor(private readonly config: ConfigBackend) {}

  load(): Promise<void> {
    this.loading ??= this.config.configRead(SITES_FILE).then(
      (text) => this.sites.set(parseSites(text)),
      (error: unknown) => console.error(`[vantorel] could not read ${SITES_FILE}`, error),
    );
    return this.loading;
  }

  get(id: string): RemoteSite | undefined {
    return this.sites.get().find((site) => site.id === id);
  }

  /** Shows the list at once, then writes it; a failed write rejects. */
  async save(sites: readonly RemoteSite[]): Promise<void> {
    this.sites.set(sites);
    await this.config.configWrite(SITES_FILE, serializeSites(sites));
  }
}
