// The plugin store of the browser preview: the registry list and its signature, package downloads
// with their checksum, the zip package checked and staged in memory, and the commit into the
// configuration entries of "plugins/<id>/". Addresses are answered by the fake HTTP server, where
// tests serve lists and packages; errors carry the back end's categories and texts.
import { unzipSync } from 'fflate';
import { digestHex } from '../../base/digests';
import { BackendError, cancelled } from '../errors';
import type * as T from '../types';
import type { FakeHttpServer } from './http-server';
import { normalizePath, type MemFs } from './memfs';
import { verifyMinisign } from './minisign';
import { toBase64, type KeyValueStore } from './storage';
import { CONFIG_B64_PREFIX, CONFIG_PREFIX, configChanged } from './domains/config';
import type { DownloadHolds } from './download-holds';
import { UNINSTALLED_MEANWHILE, type PluginRemovals } from './plugin-removals';
import { pushCapped } from './domains/context';

const MB = 1_048_576;
const MAX_REDIRECTS = 5;
const INDEX_LIMIT = 8 * MB;
const SIGNATURE_LIMIT = 64 * 1024;
const PACKAGE_LIMIT = 50 * MB;
const MAX_ENTRIES = 10_000;
const MAX_UNPACKED = 200 * MB;
const MAX_MANIFEST = MB;
const MAX_RATIO = 100;
const MAX_PATH_BYTES = 400;
const MAX_PATH_PARTS = 17;
const PLUGIN_ID = /^[a-z0-9]+(?:[.-][a-z0-9]+)*$/;
const SEMVER =
  /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$/;
const DEVICE_NAMES = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

const utf8 = new TextEncoder();
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

const storeError = (category: string, detail: string, code: string) => new BackendError(code, `${category}: ${detail}`);
const packageError = (detail: string) => storeError('package', detail, 'invalidInput');
const limitError = (detail: string) => storeError('limit', detail, 'tooLarge');

function decodeText(bytes: Uint8Array): string | null {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return null;
  }
}

/** An entry name as the back end quotes it in messages. */
function escapeName(name: string): string {
  let out = '';
  for (const ch of name) {
    const code = ch.codePointAt(0)!;
    if (ch === '\\' || ch === '"' || ch === "'") out += `\\${ch}`;
    else if (ch === '\t') out += '\\t';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\0') out += '\\0';
    else if (/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}\p{Co}\p{Cn}]/u.test(ch) || (out === '' && /\p{M}/u.test(ch)))
      out += `\\u{${code.toString(16)}}`;
    else out += ch;
  }
  return out;
}

const unsafeEntry = (name: string, reason: string) =>
  storeError('unsafe', `the package entry "${escapeName(name)}" ${reason}`, 'invalidInput');

/** A member's normalised path and folder flag; null for a member that is skipped. */
function entryPath(name: string): { path: string; isDir: boolean } | null {
  let text = name.replaceAll('\\', '/');
  const refuse = (reason: string) => unsafeEntry(name, reason);
  if (text === '') throw refuse('has no name');
  if (text.startsWith('/')) throw refuse('is an absolute path');
  if (/^[A-Za-z]:/.test(text)) throw refuse('starts with a drive letter');
  const isDir = text.endsWith('/');
  if (isDir) text = text.slice(0, -1);
  const parts = text.split('/');
  for (const part of parts) {
    if (part === '.') throw refuse('has a "." path part');
    if (part === '..') throw refuse('leads out of the plugin folder');
    if (part === '') throw refuse('has an empty path part');
    if (/[\u0000-\u001f\u007f-\u009f:*?<>|"]/.test(part)) throw refuse('has a character file systems do not allow');
    if (/[. ]$/.test(part)) throw refuse('ends with a dot or a space');
    if (DEVICE_NAMES.test(part.split('.', 1)[0]!.trimEnd())) throw refuse('is a device name on Windows');
  }
  if (parts[0] === '__MACOSX' || parts.at(-1) === '.DS_Store') return null;
  if (parts.length > MAX_PATH_PARTS) throw refuse('is nested too deeply');
  if (utf8.encode(text).length > MAX_PATH_BYTES) throw refuse('has a path that is too long');
  return { path: text, isDir };
}

interface Member {
  name: string;
  rawName: Uint8Array;
  flags: number;
  method: number;
  compressed: number;
  size: number;
  madeBy: number;
  attributes: number;
}

/** The members of the central directory, in order, checked as the back end walks them. */
function centralDirectory(bytes: Uint8Array): Member[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 65_535); at--) {
    if (view.getUint32(at, true) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) throw packageError('not a valid plugin package (zip): could not find the end of the central directory');
  const start = view.getUint32(end + 16, true);
  if (start > end) throw packageError('not a valid plugin package (zip): its central directory is cut short');
  const members: Member[] = [];
  let at = start;
  while (at + 4 <= bytes.length && view.getUint32(at, true) === 0x02014b50) {
    if (members.length === MAX_ENTRIES) throw limitError(`the package has more than ${MAX_ENTRIES} entries`);
    if (at + 46 > bytes.length)
      throw packageError('not a valid plugin package (zip): its central directory is cut short');
    const nameLength = view.getUint16(at + 28, true);
    const next = at + 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (next > bytes.length) throw packageError('not a valid plugin package (zip): its central directory is cut short');
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    const flags = view.getUint16(at + 8, true);
    members.push({
      // Names marked as UTF-8, or plain ASCII; other code pages do not occur in the preview.
      name: new TextDecoder().decode(rawName),
      rawName,
      flags,
      method: view.getUint16(at + 10, true),
      compressed: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      madeBy: view.getUint16(at + 4, true) >> 8,
      attributes: view.getUint32(at + 38, true),
    });
    at = next;
  }
  return members;
}

type FileType = 'none' | 'file' | 'dir' | 'link' | 'special';

function fileType(member: Member): FileType {
  if (member.attributes === 0) return 'none';
  const mode = member.attributes >>> 16;
  if (mode === 0) {
    if (member.madeBy !== 0) return 'none';
    return member.attributes & 0x10 ? 'dir' : 'file';
  }
  switch (mode & 0o170000) {
    case 0o100000:
      return 'file';
    case 0o040000:
      return 'dir';
    case 0o120000:
      return 'link';
    default:
      return 'special';
  }
}

interface Staged {
  id: string;
  version: string;
  manifest: string;
  files: Map<string, Uint8Array>;
  size: number;
  previousVersion: string | null;
  locales: Record<string, string>;
}

function parseManifest(text: string): { id: string; version: string; value: Record<string, unknown> } {
  let value: unknown;
  try {
    value = JSON.parse(text.replace(/^\uFEFF+/, ''));
  } catch (error) {
    throw packageError(`plugin.json is not valid JSON: ${(error as Error).message}`);
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    throw packageError('plugin.json must hold an object');
  const manifest = value as Record<string, unknown>;
  const required = (field: string) => packageError(`plugin.json: "${field}" is required`);
  const { id, version, engines, apiVersion } = manifest;
  if (typeof id !== 'string') throw required('id');
  const idBytes = utf8.encode(id).length;
  if (idBytes < 2 || idBytes > 80 || !PLUGIN_ID.test(id)) throw packageError(`plugin.json: "${id}" is not a plugin id`);
  for (const field of ['name', 'publisher']) {
    const given = manifest[field];
    if (typeof given !== 'string' || given.trim() === '') throw required(field);
  }
  if (typeof manifest.description !== 'string') throw required('description');
  if (typeof version !== 'string') throw required('version');
  if (!SEMVER.test(version)) throw packageError(`plugin.json: "${version}" is not a semantic version`);
  const range = typeof engines === 'object' && engines !== null ? (engines as Record<string, unknown>).vantorel : null;
  if (typeof range !== 'string' || range.trim() === '') throw required('engines.vantorel');
  if (typeof apiVersion !== 'number' || !Number.isSafeInteger(apiVersion) || apiVersion < 0)
    throw required('apiVersion');
  return { id, version, value: manifest };
}

/** The test hooks and the store's part of the in-memory plugins domain. */
export class MemoryPluginStore {
  constructor(
    private readonly http: FakeHttpServer,
    private readonly fs: MemFs,
    private readonly store: KeyValueStore,
    /** What tests read back: every address the store requested, oldest first. */
    private readonly requests: string[],
    private readonly holds: DownloadHolds,
    private readonly removals: PluginRemovals,
  ) {}

  /** A GET that follows at most five redirects itself; gives the body of a 200 answer. */
  async get(first: string, limit: number, signal?: AbortSignal): Promise<Uint8Array> {
    return (await this.getWithLength(first, limit, signal)).body;
  }

  /** `get` with the length the server announced (null when it sent none). */
  private async getWithLength(
    first: string,
    limit: number,
    signal?: AbortSignal,
  ): Promise<{ body: Uint8Array; length: number | null }> {
    let url = first;
    for (let redirects = 0; ;) {
      if (signal?.aborted) throw storeError('download', 'the download was cancelled', 'cancelled');
      pushCapped(this.requests, url);
      let reply: T.HttpResponse;
      try {
        reply = await this.http.request(
          { url, method: 'GET', headers: [], followRedirects: false, maxBytes: limit + 1 },
          null,
          signal,
        );
      } catch (error) {
        const { code, message, path } = BackendError.from(error);
        throw new BackendError(code, `download: ${message}`, path);
      }
      if (reply.bodySize > limit) {
        throw limitError(`the response is larger than ${Number((limit / MB).toFixed(2))} MB`);
      }
      if (reply.status === 200) {
        const announced = reply.headers.find((h) => h.name.toLowerCase() === 'content-length')?.value;
        return {
          body: reply.body,
          length: announced !== undefined && /^\d+$/.test(announced) ? Number(announced) : null,
        };
      }
      if (![301, 302, 303, 307, 308].includes(reply.status)) {
        const detail = `${url} answered ${reply.status} ${reply.statusText}`.trimEnd();
        throw storeError('download', detail, reply.status === 404 ? 'notFound' : 'io');
      }
      const location = reply.headers.find((h) => h.name.toLowerCase() === 'location')?.value.trim();
      const next = location ? resolveLocation(url, location) : null;
      if (!next) throw storeError('download', `${url} redirected nowhere`, 'io');
      redirects += 1;
      if (/^https:\/\//i.test(url) && !/^https:\/\//i.test(next)) {
        throw storeError('download', `${url} redirected to an address that is not secure (${next})`, 'io');
      }
      url = next;
      if (redirects > MAX_REDIRECTS) {
        throw storeError('download', `${first} redirected more than ${MAX_REDIRECTS} times`, 'io');
      }
    }
  }

  async registryFetch(request: T.PluginRegistryRequest, signal?: AbortSignal): Promise<T.JsonObject> {
    const { url, publicKey, allowUnsigned } = request;
    const index = await this.get(url, INDEX_LIMIT, signal);
    let signature: Uint8Array | BackendError;
    try {
      signature = await this.get(`${url}.minisig`, SIGNATURE_LIMIT, signal);
    } catch (error) {
      signature = BackendError.from(error);
    }
    if (signal?.aborted) throw storeError('download', 'the download was cancelled', 'cancelled');
    if (signature instanceof BackendError && signature.code === 'cancelled' && !allowUnsigned) throw signature;
    const text = decodeText(index);
    if (text === null) throw packageError('index.json is not UTF-8 text');
    let refused: BackendError | null = null;
    let trustedComment: string | null = null;
    if (signature instanceof BackendError) {
      refused = storeError(
        'signature',
        `index.json.minisig could not be downloaded: ${signature.message}`,
        'permissionDenied',
      );
    } else {
      const signatureText = decodeText(signature);
      try {
        if (signatureText === null) throw storeError('signature', 'index.json.minisig is not text', 'permissionDenied');
        trustedComment = await verifyMinisign(publicKey, index, signatureText);
      } catch (error) {
        refused = BackendError.from(error);
      }
    }
    if (!refused) return { text, signed: true, warning: null, trustedComment };
    if (!allowUnsigned) throw refused;
    return { text, signed: false, warning: refused.message, trustedComment: null };
  }

  private packageBytesFromPath(path: string): Uint8Array {
    if (!path.startsWith('/')) throw new BackendError('invalidInput', `not an absolute path: ${path}`, path);
    const normal = normalizePath(path);
    const file = this.fs.files.get(normal);
    if (!file) {
      if (this.fs.isFolder(normal)) throw new BackendError('isDirectory', 'is a folder', path);
      throw new BackendError('notFound', 'No such file or directory', path);
    }
    if (file.bytes.length > PACKAGE_LIMIT) throw limitError('the package is larger than 50 MB');
    return file.bytes.slice();
  }

  private async download(
    source: { url: string; sha256?: string },
    signal: AbortSignal | undefined,
    onProgress: ((progress: T.JsonObject) => void) | undefined,
  ): Promise<Uint8Array> {
    const expected = (source.sha256 ?? '').trim().toLowerCase();
    if (expected === '') throw storeError('checksum', "a download needs the package's SHA-256", 'invalidInput');
    const { body: bytes, length } = await this.getWithLength(source.url, PACKAGE_LIMIT, signal);
    const cancelled = () => storeError('download', 'the download was cancelled', 'cancelled');
    if (this.holds.isHeld(source.url)) {
      onProgress?.({ received: Math.floor(bytes.length / 2), total: length });
      await this.holds.wait(source.url, signal, cancelled);
    }
    if (signal?.aborted) throw cancelled();
    onProgress?.({ received: bytes.length, total: length });
    if (!/^[0-9a-f]{64}$/.test(expected))
      throw storeError('checksum', `"${expected}" is not a SHA-256 checksum`, 'invalidInput');
    const actual = await digestHex('sha256', bytes);
    if (actual !== expected) {
      throw storeError('checksum', `the package's SHA-256 is ${actual}, but ${expected} was expected`, 'invalidInput');
    }
    return bytes;
  }

  /** Checks a package and keeps its files in memory, as staging does on disk. */
  private stage(bytes: Uint8Array, expectedId: string | null): Staged {
    if (bytes.length > PACKAGE_LIMIT) throw limitError('the package is larger than 50 MB');
    const members = centralDirectory(bytes);
    const seen = new Set<string>();
    for (const member of members) {
      const raw = member.rawName.join(',');
      if (seen.has(raw)) throw unsafeEntry(member.name, 'appears twice in the package');
      seen.add(raw);
    }
    const entries: Array<{ name: string; path: string; isDir: boolean }> = [];
    let declared = 0;
    for (const member of members) {
      const named = entryPath(member.name);
      if (!named) continue;
      const type = fileType(member);
      if (type === 'link') throw unsafeEntry(member.name, 'is a symbolic link');
      if (type === 'special') throw unsafeEntry(member.name, 'is a device or another special file');
      const isDir = named.isDir || type === 'dir';
      if (member.flags & 1) throw packageError(`the package entry "${member.name}" is encrypted`);
      if (!isDir) {
        if (member.method !== 0 && member.method !== 8)
          throw packageError(`the package entry "${member.name}" uses an unsupported compression method`);
        if (member.size > MB && Math.floor(member.size / Math.max(member.compressed, 1)) > MAX_RATIO)
          throw limitError(
            `the package entry "${member.name}" is compressed more than ${MAX_RATIO} times (a zip bomb?)`,
          );
        declared += member.size;
        if (declared > MAX_UNPACKED) throw limitError(`the package unpacks to more than ${MAX_UNPACKED / MB} MB`);
      }
      entries.push({ name: member.name, path: named.path, isDir });
    }
    const folders = new Set<string>();
    const files = new Set<string>();
    for (const entry of entries) {
      const lower = entry.path.toLowerCase();
      const parts = lower.split('/');
      for (let i = 1; i < parts.length; i++) folders.add(parts.slice(0, i).join('/'));
      if (entry.isDir) folders.add(lower);
      else if (files.has(lower)) throw unsafeEntry(entry.name, 'appears twice in the package');
      else files.add(lower);
    }
    const both = entries.find((entry) => !entry.isDir && folders.has(entry.path.toLowerCase()));
    if (both) throw unsafeEntry(both.name, 'is both a file and a folder');

    let root = '';
    if (!entries.some((entry) => !entry.isDir && entry.path === 'plugin.json')) {
      const tops = new Set(entries.map((entry) => entry.path.split('/', 1)[0]!));
      const [top] = tops;
      if (tops.size !== 1 || !entries.some((entry) => !entry.isDir && entry.path === `${top}/plugin.json`)) {
        throw packageError('plugin.json is missing: it must be at the top of the package or inside its only folder');
      }
      root = `${top}/`;
    }
    const layout = entries
      .filter((entry) => entry.path.startsWith(root) && entry.path !== root.slice(0, -1))
      .map((entry) => ({ ...entry, path: entry.path.slice(root.length) }));

    let unpacked: Record<string, Uint8Array>;
    try {
      unpacked = unzipSync(bytes);
    } catch (error) {
      throw packageError(`not a valid plugin package (zip): ${(error as Error).message}`);
    }
    const manifestName = layout.find((entry) => entry.path === 'plugin.json')!.name;
    const manifestBytes = unpacked[manifestName] ?? new Uint8Array(0);
    if (manifestBytes.length > MAX_MANIFEST) throw packageError('plugin.json is larger than 1 MB');
    const manifest = decodeText(manifestBytes);
    if (manifest === null) throw packageError('plugin.json is not UTF-8 text');
    const { id, version, value } = parseManifest(manifest);
    if (expectedId !== null && expectedId !== id)
      throw packageError(`the package holds the plugin "${id}", not "${expectedId}"`);

    const kept = new Map<string, Uint8Array>();
    let size = 0;
    for (const entry of layout) {
      if (entry.isDir) continue;
      const content = unpacked[entry.name] ?? new Uint8Array(0);
      size += content.length;
      if (size > MAX_UNPACKED) throw limitError(`the package unpacks to more than ${MAX_UNPACKED / MB} MB`);
      kept.set(entry.path, content);
    }
    return {
      id,
      version,
      manifest,
      files: kept,
      size,
      previousVersion: this.installedVersion(id),
      locales: locales(value, kept),
    };
  }

  private installedVersion(id: string): string | null {
    const text = this.store.get(`${CONFIG_PREFIX}plugins/${id}/plugin.json`);
    try {
      const version: unknown =
        text === null ? null : (JSON.parse(text.replace(/^\uFEFF/, '')) as { version?: unknown }).version;
      return typeof version === 'string' ? version : null;
    } catch {
      return null;
    }
  }

  /** Replaces the plugin's configuration entries with the staged files. */
  private commit(staged: Staged): T.JsonObject {
    const previousVersion = this.installedVersion(staged.id);
    const prefix = `plugins/${staged.id}/`;
    for (const key of this.store.keys()) {
      if (key.startsWith(CONFIG_PREFIX + prefix) || key.startsWith(CONFIG_B64_PREFIX + prefix)) this.store.remove(key);
    }
    for (const [path, content] of staged.files) {
      const text = decodeText(content);
      if (text !== null) this.store.set(CONFIG_PREFIX + prefix + path, text);
      else this.store.set(CONFIG_B64_PREFIX + prefix + path, toBase64(content));
      configChanged(this.fs, 'modify', prefix + path);
    }
    return { id: staged.id, version: staged.version, previousVersion };
  }

  async install(source: T.PluginInstallSource, options: T.PluginInstallOptions = {}): Promise<unknown> {
    const { signal, review, onProgress } = options;
    const stop = () => cancelled('the install was cancelled');
    if (signal?.aborted) throw stop();
    const began = this.removals.begin();
    let bytes: Uint8Array;
    if ('url' in source) {
      bytes = await this.download(source, signal, onProgress).catch((error: unknown) => {
        throw signal?.aborted ? stop() : error;
      });
    } else {
      bytes = 'bytes' in source ? source.bytes.slice() : this.packageBytesFromPath(source.path);
    }
    const staged = this.stage(bytes, options.expectedId ?? null);
    const prepared: T.JsonObject = {
      id: staged.id,
      version: staged.version,
      manifest: staged.manifest,
      files: staged.files.size,
      size: staged.size,
      previousVersion: staged.previousVersion,
      locales: staged.locales,
    };
    const accepted = review ? await review(prepared) : true;
    if (!accepted || signal?.aborted) throw stop();
    if (this.removals.removedSince(staged.id, began)) throw new BackendError('cancelled', UNINSTALLED_MEANWHILE);
    return this.commit(staged);
  }
}

/** Locale code to file text, for the locale files the manifest names and the package holds. */
function locales(manifest: Record<string, unknown>, files: Map<string, Uint8Array>): Record<string, string> {
  const contributes = manifest.contributes as { locales?: unknown } | undefined;
  const listed = contributes?.locales;
  const found: Record<string, string> = {};
  if (typeof listed !== 'object' || listed === null) return found;
  const codes = Object.keys(listed).sort();
  for (const code of codes) {
    const file = (listed as Record<string, unknown>)[code];
    const content = typeof file === 'string' ? files.get(file) : undefined;
    const text = content ? decodeText(content) : null;
    if (text !== null) found[code] = text;
  }
  return found;
}

/** The next address of a redirect: absolute, from the scheme ("//"), from the origin ("/") or relative. */
function resolveLocation(current: string, location: string): string | null {
  if (/^https?:\/\//i.test(location)) return location;
  const scheme = current.indexOf('://');
  if (scheme < 0) return null;
  if (location.startsWith('//')) return `${current.slice(0, scheme)}:${location}`;
  const rest = current.slice(scheme + 3);
  const originEnd = rest.search(/[/?#]/);
  const origin = originEnd < 0 ? current : current.slice(0, scheme + 3 + originEnd);
  if (location.startsWith('/')) return origin + location;
  const path = current.split(/[?#]/, 1)[0]!;
  const folder = path.length > origin.length ? path.slice(0, path.lastIndexOf('/') + 1) : `${origin}/`;
  return folder + location;
}
