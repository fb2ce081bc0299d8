// Simulated remote servers for the browser preview: one file tree per host, seeded with a home
// folder on the first connection; host keys with fingerprints derived from host and port; the
// trusted keys and a keychain. All of it lives in the storage entry "vl-remote". The simulated
// keychain keeps a digest of each saved secret, never the secret: a password typed into the
// preview must not land in the browser's storage in the clear.
import { digestHex } from '../../../base/digests';
import { BackendError, cancelled } from '../../errors';
import { decodeDocument, encodeDocument } from '../codec';
import { DownloadHolds } from '../download-holds';
import { normalizePath as normalizeLocal } from '../memfs';
import { fromBase64, readJson, toBase64, type KeyValueStore } from '../storage';
import { domainObject, type MemoryContext } from './context';
import type { JsonObject } from '../../json';
import type * as T from '../../types';

const STATE_KEY = 'vl-remote';
const TEXT_LIMIT = 64 * 1024 * 1024;
const TRANSFER_STEP = 64 * 1024;
const CLOCK_START = 1_700_000_000_000;

interface StoredEntry {
  /** Present for files: the bytes in Base64. */
  b?: string;
  m: number;
  p: number;
}

interface ServerState {
  entries: Record<string, StoredEntry>;
}

export interface RemoteHostKeyRecord {
  host: string;
  port: number;
  keyType: string;
  fingerprint: string;
}

interface RemoteState {
  servers: Record<string, ServerState>;
  knownHosts: RemoteHostKeyRecord[];
  keychain: Record<string, string>;
}

/** How a simulated server behaves; set by tests. */
export interface SimulatedServerOptions {
  /** Every password and passphrase is refused. */
  refuseSecrets?: boolean;
  /** Changes the server's key, as a reinstalled server would. */
  keyVersion?: number;
  /** Transfers stop half-way, as on a stalled link, until this is turned off or they are cancelled. */
  holdTransfers?: boolean;
  /**
   * The server stops answering, as a stopped process would: transfers half-way, reads and saves
   * before they start wait, deaf to a cancel, until this is turned off; then they fail with the
   * time-out.
   */
  stalled?: boolean;
}

interface Site {
  id: string;
  protocol: string;
  host: string;
  port: number;
  user: string;
  auth: string;
  savePassword: boolean;
}

const SEED: Record<string, string> = {
  'readme.txt': 'Welcome to the simulated server of the browser preview.\n',
  'www/index.html':
    '<!doctype html>\n<html>\n  <head><link rel="stylesheet" href="style.css"></head>\n  <body><h1>Hello</h1><script src="js/app.js"></script></body>\n</html>\n',
  'www/style.css': 'body {\n  font-family: sans-serif;\n}\n',
  'www/js/app.js': "console.log('hello from the server');\n",
  'notes/todo.md': '# To do\n\n- [ ] Update the site\n',
  'scripts/deploy.sh': '#!/bin/sh\nset -e\necho deploying\n',
};

export function normalizeRemote(path: string): string {
  const kept: string[] = [];
  for (const segment of path.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') kept.pop();
    else kept.push(segment);
  }
  return `/${kept.join('/')}`;
}

const parentOf = (path: string) => (path === '/' ? null : path.slice(0, path.lastIndexOf('/')) || '/');
const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const isBelow = (path: string, folder: string) => (folder === '/' ? path !== '/' : path.startsWith(`${folder}/`));
const utf8 = new TextEncoder();

/** The nine-character text of the low twelve bits of a mode, with the set-id and sticky letters. */
export function permissionsText(mode: number): string {
  const out = [...'rwxrwxrwx'].map((letter, i) => ((mode >> (8 - i)) & 1 ? letter : '-'));
  const special = [
    [0o4000, 2, 's'],
    [0o2000, 5, 's'],
    [0o1000, 8, 't'],
  ] as const;
  for (const [bit, at, letter] of special) if (mode & bit) out[at] = out[at] === 'x' ? letter : letter.toUpperCase();
  return out.join('');
}

function base64Url(bytes: Uint8Array): string {
  return toBase64(bytes).replace(/=+$/, '');
}

/** "SHA256:" and the unpadded Base64 of a digest of host, port and key version. */
export async function simulatedFingerprint(host: string, port: number, keyVersion = 0): Promise<string> {
  const seed = `${host.toLowerCase()}:${port}${keyVersion ? `#${keyVersion}` : ''}`;
  const hex = await digestHex('sha256', utf8.encode(seed));
  const bytes = new Uint8Array(hex.match(/../g)!.map((pair) => parseInt(pair, 16)));
  return `SHA256:${base64Url(bytes)}`;
}

const notConnected = () => new BackendError('io', 'notConnected: the site is not connected');

function readSite(value: unknown): Site {
  const raw = (value ?? {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    id: text(raw.id),
    protocol: text(raw.protocol) || 'sftp',
    host: text(raw.host),
    port: typeof raw.port === 'number' ? raw.port : 0,
    user: text(raw.user),
    auth: text(raw.auth) || 'password',
    savePassword: raw.savePassword === true,
  };
}

function validate(site: Site): void {
  if (!site.id.trim() || !site.host.trim()) throw new BackendError('invalidInput', 'the site has no host');
  if (site.port === 0) throw new BackendError('invalidInput', 'invalid port');
  if (site.protocol !== 'sftp' && site.auth !== 'password')
    throw new BackendError('invalidInput', 'FTP logs in with a password');
}

/** One host's file tree. */
class SimulatedServer {
  constructor(
    readonly state: ServerState,
    private readonly clock: () => number,
  ) {
    state.entries['/'] ??= { m: CLOCK_START, p: 0o755 };
  }

  entry(path: string): StoredEntry | undefined {
    return this.state.entries[path];
  }

  isDir(path: string): boolean {
    const entry = this.entry(path);
    return entry !== undefined && entry.b === undefined;
  }

  private needFolder(path: string): void {
    const parent = parentOf(path);
    if (parent !== null && !this.isDir(parent)) throw new BackendError('notFound', 'no such file', parent);
  }

  private needAbsent(path: string): void {
    if (this.entry(path)) throw new BackendError('alreadyExists', 'already exists', path);
  }

  seedHome(home: string): void {
    if (this.entry(home)) return;
    const segments = home.split('/').filter(Boolean);
    for (let i = 1; i <= segments.length; i++) {
      const folder = `/${segments.slice(0, i).join('/')}`;
      this.state.entries[folder] ??= { m: this.clock(), p: 0o755 };
    }
    for (const [name, text] of Object.entries(SEED)) {
      const path = `${home}/${name}`;
      for (let folder = parentOf(path)!; !this.entry(folder); folder = parentOf(folder)!)
        this.state.entries[folder] = { m: this.clock(), p: 0o755 };
      this.state.entries[path] = { b: toBase64(utf8.encode(text)), m: this.clock(), p: 0o644 };
    }
    this.state.entries[`${home}/scripts/deploy.sh`]!.p = 0o755;
  }

  list(path: string): T.RemoteEntry[] {
    const entry = this.entry(path);
    if (!entry) throw new BackendError('notFound', 'no such file', path);
    if (entry.b !== undefined) throw new BackendError('io', 'protocol: not a folder', path);
    const rows = Object.entries(this.state.entries)
      .filter(([child]) => child !== '/' && parentOf(child) === path)
      .map(([child, value]) => this.row(child, value));
    const bytes = (name: string) => utf8.encode(name);
    return rows.sort((a, b) => {
      const x = bytes(a.name);
      const y = bytes(b.name);
      for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i]! - y[i]!;
      return x.length - y.length;
    });
  }

  private row(path: string, entry: StoredEntry): T.RemoteEntry {
    const isFile = entry.b !== undefined;
    return {
      name: baseName(path),
      path,
      kind: isFile ? 'file' : 'dir',
      size: isFile ? fromBase64(entry.b!).length : 0,
      mtimeMs: entry.m,
      permissions: permissionsText(entry.p),
      mode: entry.p,
      linkTarget: null,
      targetIsDir: false,
    };
  }

  stat(path: string): T.FileStat | null {
    const entry = this.entry(path);
    if (!entry) return null;
    if (entry.b === undefined) return { size: 0, mtimeMs: entry.m, readonly: false, isDir: true };
    return { size: fromBase64(entry.b).length, mtimeMs: entry.m, readonly: (entry.p & 0o200) === 0 };
  }

  read(path: string): Uint8Array {
    const entry = this.entry(path);
    if (!entry) throw new BackendError('notFound', 'no such file', path);
    if (entry.b === undefined) throw new BackendError('isDirectory', 'is a directory', path);
    return fromBase64(entry.b);
  }

  write(path: string, bytes: Uint8Array): T.FileStat {
    const old = this.entry(path);
    if (old && old.b === undefined) throw new BackendError('isDirectory', 'is a directory', path);
    this.needFolder(path);
    this.state.entries[path] = { b: toBase64(bytes), m: this.clock(), p: old?.p ?? 0o644 };
    return this.stat(path)!;
  }

  createFile(path: string): void {
    this.needAbsent(path);
    this.needFolder(path);
    this.state.entries[path] = { b: '', m: this.clock(), p: 0o644 };
  }

  mkdir(path: string): void {
    this.needAbsent(path);
    this.needFolder(path);
    this.state.entries[path] = { m: this.clock(), p: 0o755 };
  }

  rename(from: string, to: string): void {
    this.needAbsent(to);
    if (!this.entry(from)) throw new BackendError('notFound', 'no such file', from);
    if (isBelow(to, from)) throw new BackendError('io', 'protocol: a folder cannot move into itself', from);
    this.needFolder(to);
    for (const path of Object.keys(this.state.entries)) {
      if (path !== from && !isBelow(path, from)) continue;
      const moved = to + path.slice(from.length);
      this.state.entries[moved] = this.state.entries[path]!;
      delete this.state.entries[path];
    }
  }

  delete(path: string, recursive: boolean): void {
    if (path === '/') throw new BackendError('permissionDenied', 'the root folder cannot be deleted', '/');
    if (!this.entry(path)) throw new BackendError('notFound', 'no such file', path);
    const below = Object.keys(this.state.entries).filter((p) => isBelow(p, path));
    if (below.length > 0 && !recursive) throw new BackendError('io', 'protocol: the folder is not empty', path);
    for (const p of [path, ...below]) delete this.state.entries[p];
  }

  chmod(path: string, mode: number): void {
    const entry = this.entry(path);
    if (!entry) throw new BackendError('notFound', 'no such file', path);
    entry.p = mode & 0o7777;
  }
}

function readState(store: KeyValueStore): RemoteState {
  const state = readJson<Partial<RemoteState>>(store, STATE_KEY, {});
  return {
    servers: state.servers && typeof state.servers === 'object' ? state.servers : {},
    knownHosts: Array.isArray(state.knownHosts) ? state.knownHosts : [],
    keychain: state.keychain && typeof state.keychain === 'object' ? state.keychain : {},
  };
}

const serverKey = (host: string) =>
  host
    .trim()
    .replace(/^\[(.*)\]$/, '$1')
    .toLowerCase();
const sameHost = (a: RemoteHostKeyRecord, host: string, port: number) =>
  serverKey(a.host) === serverKey(host) && a.port === port;

export type MemoryRemote = ReturnType<typeof memoryRemote>;

export function memoryRemote({ fs, store, record }: MemoryContext) {
  const state = readState(store);
  const options = new Map<string, SimulatedServerOptions>();
  /** Connected sites: id to the host whose tree they see. */
  const connections = new Map<string, string>();
  const stalled = new DownloadHolds();
  const deaf = new DownloadHolds();
  const stallKey = (host: string) => `remote://${encodeURIComponent(serverKey(host))}/`;
  /** On a server that stopped answering: waits until it runs again, then fails as a stall does. */
  const unanswered = async (siteId: string): Promise<void> => {
    const key = stallKey(connections.get(siteId) ?? '');
    if (!deaf.isHeld(key)) return;
    await deaf.wait(key, undefined, () => new Error('not reached'));
    throw new BackendError('io', 'timeout: the server did not answer in time');
  };
  let keychainAvailable = true;
  let clock = CLOCK_START;
  for (const server of Object.values(state.servers))
    for (const entry of Object.values(server.entries ?? {})) clock = Math.max(clock, entry.m);
  const tick = () => (clock += 1000);
  const save = () => store.set(STATE_KEY, JSON.stringify(state));

  const server = (host: string) => {
    const key = serverKey(host);
    state.servers[key] ??= { entries: {} };
    return new SimulatedServer(state.servers[key]!, tick);
  };
  const connectedServer = (siteId: string) => {
    const host = connections.get(siteId);
    if (host === undefined) throw notConnected();
    return server(host);
  };
  /** Runs an operation on a connected site's tree and stores the tree after a change. */
  const change = <R>(siteId: string, body: (tree: SimulatedServer) => R): R => {
    const result = body(connectedServer(siteId));
    save();
    return result;
  };

  async function hostKeyOf(site: Site): Promise<RemoteHostKeyRecord | null> {
    if (site.protocol === 'ftp') return null;
    const host = site.host.trim();
    const keyVersion = options.get(serverKey(host))?.keyVersion ?? 0;
    return {
      host,
      port: site.port,
      keyType: site.protocol === 'sftp' ? 'ssh-ed25519' : 'x509',
      fingerprint: await simulatedFingerprint(host, site.port, keyVersion),
    };
  }

  async function transfer(siteId: string, total: number, options: T.TransferOptions): Promise<void> {
    const stop = () => cancelled('transfer cancelled');
    if (options.signal?.aborted) throw stop();
    const host = connections.get(siteId)!;
    let halfway = false;
    for (let done = 0; ; done = Math.min(done + TRANSFER_STEP, total)) {
      options.onProgress?.(done, total);
      await new Promise<void>((ok) => setTimeout(ok, 0));
      if (options.signal?.aborted) throw stop();
      if (done >= total) return;
      if (!halfway && done >= total / 2) {
        halfway = true;
        await stalled.wait(stallKey(host), options.signal, stop);
        await unanswered(siteId);
      }
    }
  }

  return domainObject<T.RemoteBackend>()({
    async remoteConnect(request: JsonObject): Promise<T.RemoteConnectOutcome> {
      const site = readSite(request.site);
      const given = typeof request.secret === 'string' ? request.secret : null;
      const remember = request.remember === true;
      record('remoteConnect', { siteId: site.id, secretGiven: given !== null, remember });
      validate(site);
      let secret: string | null = given;
      let keychain: 'none' | 'used' | 'saved' | 'unavailable' = 'none';
      if (given === null && site.auth !== 'agent' && site.savePassword && state.keychain[site.id] !== undefined) {
        secret = state.keychain[site.id]!;
        keychain = 'used';
      }
      const key = await hostKeyOf(site);
      if (key) {
        const known = state.knownHosts.find((k) => sameHost(k, key.host, key.port));
        if (!known) return { kind: 'hostKeyUnknown', hostKey: { ...key } };
        if (known.keyType !== key.keyType || known.fingerprint !== key.fingerprint) {
          const text = known.keyType === key.keyType ? known.fingerprint : `${known.keyType} ${known.fingerprint}`;
          return { kind: 'hostKeyChanged', hostKey: { ...key }, knownFingerprint: text };
        }
      }
      if (site.auth === 'password') {
        if (secret === null) return { kind: 'needSecret', secret: 'password', rejected: false };
        if (options.get(serverKey(site.host))?.refuseSecrets)
          return { kind: 'needSecret', secret: 'password', rejected: true };
      }
      if (remember && site.savePassword && given !== null) {
        if (keychainAvailable) {
          state.keychain[site.id] = await digestHex('sha256', utf8.encode(given));
          keychain = 'saved';
        } else keychain = 'unavailable';
      }
      const home = `/home/${site.user.trim() || 'user'}`;
      server(site.host).seedHome(home);
      connections.set(site.id, site.host);
      save();
      return { kind: 'connected', home, keychain };
    },
    async remoteDisconnect(siteId: string) {
      record('remoteDisconnect', siteId);
      connections.delete(siteId);
    },
    async remoteForgetSecret(siteId: string) {
      record('remoteForgetSecret', siteId);
      delete state.keychain[siteId];
      save();
    },
    async remoteTrustHost(hostKey: JsonObject) {
      record('remoteTrustHost', hostKey);
      const key = hostKey as unknown as RemoteHostKeyRecord;
      state.knownHosts = state.knownHosts.filter(
        (k) => !(sameHost(k, key.host, key.port) && k.keyType === key.keyType),
      );
      state.knownHosts.push({ host: key.host, port: key.port, keyType: key.keyType, fingerprint: key.fingerprint });
      save();
    },
    async remoteForgetHost(host: string, port: number) {
      record('remoteForgetHost', host, port);
      const before = state.knownHosts.length;
      state.knownHosts = state.knownHosts.filter((k) => !sameHost(k, host, port));
      save();
      return state.knownHosts.length < before;
    },
    async remoteList(siteId: string, path: string) {
      record('remoteList', siteId, path);
      return connectedServer(siteId).list(normalizeRemote(path));
    },
    async remoteStat(siteId: string, path: string) {
      connectedServer(siteId);
      await unanswered(siteId);
      return connectedServer(siteId).stat(normalizeRemote(path));
    },
    async remoteMkdir(siteId: string, path: string) {
      record('remoteMkdir', siteId, path);
      change(siteId, (tree) => tree.mkdir(normalizeRemote(path)));
      return null;
    },
    async remoteCreateFile(siteId: string, path: string) {
      record('remoteCreateFile', siteId, path);
      change(siteId, (tree) => tree.createFile(normalizeRemote(path)));
      return null;
    },
    async remoteReadText(
      siteId: string,
      path: string,
      openOptions: T.OpenOptions = {},
      cancel: T.CancelOptions = {},
    ): Promise<T.OpenedFile> {
      record('remoteReadText', siteId, path);
      connectedServer(siteId);
      await unanswered(siteId);
      if (cancel.signal?.aborted) throw cancelled('transfer cancelled');
      const tree = connectedServer(siteId);
      const p = normalizeRemote(path);
      const bytes = tree.read(p);
      if (bytes.length > TEXT_LIMIT) throw new BackendError('tooLarge', `file is ${bytes.length} bytes`, p);
      const { text, meta } = decodeDocument(bytes, openOptions);
      return { path, text, meta, stat: tree.stat(p)! };
    },
    async remoteWriteText(
      siteId: string,
      path: string,
      text: string,
      target: T.SaveTarget,
      cancel: T.CancelOptions = {},
    ): Promise<T.SaveOutcome> {
      record('remoteWriteText', siteId, path, target);
      const encoded = encodeDocument(text, target);
      if ('unmappable' in encoded) return { kind: 'unmappable', unmappable: encoded.unmappable };
      connectedServer(siteId);
      await unanswered(siteId);
      if (cancel.signal?.aborted) throw cancelled('transfer cancelled');
      return { kind: 'saved', stat: change(siteId, (tree) => tree.write(normalizeRemote(path), encoded.bytes)) };
    },
    async remoteRename(siteId: string, from: string, to: string) {
      record('remoteRename', siteId, from, to);
      change(siteId, (tree) => tree.rename(normalizeRemote(from), normalizeRemote(to)));
    },
    async remoteDelete(siteId: string, path: string, recursive: boolean) {
      record('remoteDelete', siteId, path, recursive);
      change(siteId, (tree) => tree.delete(normalizeRemote(path), recursive));
    },
    async remoteChmod(siteId: string, path: string, mode: number) {
      record('remoteChmod', siteId, path, mode);
      change(siteId, (tree) => tree.chmod(normalizeRemote(path), mode));
    },
    async remoteDownload(siteId: string, remotePath: string, localPath: string, transferOptions = {}) {
      record('remoteDownload', siteId, remotePath, localPath);
      const bytes = connectedServer(siteId).read(normalizeRemote(remotePath));
      await transfer(siteId, bytes.length, transferOptions);
      await fs.writeFile(normalizeLocal(localPath), bytes);
    },
    async remoteUpload(siteId: string, localPath: string, remotePath: string, transferOptions = {}) {
      record('remoteUpload', siteId, localPath, remotePath);
      const file = fs.files.get(normalizeLocal(localPath));
      if (!file) throw new BackendError('notFound', `No such file: ${localPath}`, localPath);
      connectedServer(siteId);
      await transfer(siteId, file.bytes.length, transferOptions);
      return change(siteId, (tree) => tree.write(normalizeRemote(remotePath), file.bytes));
    },

    // ---- test hooks ----

    /** Sets how the simulated server of `host` behaves. */
    configureRemoteServer(host: string, serverOptions: SimulatedServerOptions): void {
      options.set(serverKey(host), { ...options.get(serverKey(host)), ...serverOptions });
      if (serverOptions.holdTransfers !== undefined) stalled.hold(stallKey(host), serverOptions.holdTransfers);
      if (serverOptions.stalled !== undefined) deaf.hold(stallKey(host), serverOptions.stalled);
    },
    /** Makes the simulated keychain refuse to store. */
    setRemoteKeychainAvailable(available: boolean): void {
      keychainAvailable = available;
    },
    /** Changes a file on the simulated server of `host` as another client would; null deletes it. */
    changeRemoteFileElsewhere(host: string, path: string, text: string | null): void {
      const tree = server(host);
      const p = normalizeRemote(path);
      if (text === null) tree.delete(p, false);
      else tree.write(p, utf8.encode(text));
      save();
    },
    remoteState(): RemoteState {
      return JSON.parse(JSON.stringify(state)) as RemoteState;
    },
    remoteConnectedSites(): string[] {
      return [...connections.keys()];
    },
  });
}
