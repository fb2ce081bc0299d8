// The plugin store of the browser preview: the registry list and its signature, package downloads
// with their checksum, the zip package checked and staged in memory, and the commit into the
// configuration entries of "plugins/<id>/". Addresses are answered by the fake HTTP server, where
// tests serve lists and packages; errors carry the back end's categories and texts.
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
import { hasLocalHeader, readMember, walkCentralDirectory, ZipReadError, type ZipMember } from './store-zip';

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

type FileType = 'none' | 'file' | 'dir' | 'link' | 'special';

/** What the external attributes say a member is. */
function fileType(member: ZipMember): FileType {
  if (member.attributes === 0) return 'none';
  const mode = member.attributes >>> 16;
  if (mode === 0) {
    if (member.hostSystem !== 0) return 'none';
    return member.attributes & 0x10 ? 'dir' : 'file';
  }
  switch (mode & 0o170000) {
    // Permission bits alone, as Python's zipfile writes them, say nothing of the type.
    case 0:
      return 'none';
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

const isBlank = (text: string) => /^[ \t\n\r\f\v]*$/.test(text);
const U64_MAX = 18_446_744_073_709_551_615n;

/**
 * What JSON.parse does not keep of a text it took: how the last top-level "apiVersion" was
 * written, and whether a string escapes half of a surrogate pair (which the back end's JSON
 * reader refuses).
 */
function scanJson(text: string): { apiVersion: string | null; loneSurrogate: boolean } {
  let depth = 0;
  let apiVersion: string | null = null;
  let loneSurrogate = false;
  let expectKey = false;
  let atApiVersion = false;
  for (let i = 0; i < text.length;) {
    const c = text[i]!;
    if (c === '"') {
      const start = i;
      let pendingHigh = false;
      for (i++; text[i] !== '"'; i++) {
        if (text[i] !== '\\') {
          if (pendingHigh) loneSurrogate = true;
          pendingHigh = false;
          continue;
        }
        i++;
        if (text[i] !== 'u') {
          if (pendingHigh) loneSurrogate = true;
          pendingHigh = false;
          continue;
        }
        const unit = parseInt(text.slice(i + 1, i + 5), 16);
        i += 4;
        if (unit >= 0xdc00 && unit <= 0xdfff) {
          if (!pendingHigh) loneSurrogate = true;
          pendingHigh = false;
        } else {
          if (pendingHigh) loneSurrogate = true;
          pendingHigh = unit >= 0xd800 && unit <= 0xdbff;
        }
      }
      if (pendingHigh) loneSurrogate = true;
      i++;
      if (depth === 1 && expectKey) {
        atApiVersion = JSON.parse(text.slice(start, i)) === 'apiVersion';
        expectKey = false;
      } else if (depth === 1 && atApiVersion) {
        apiVersion = text.slice(start, i);
        atApiVersion = false;
      }
      continue;
    }
    if (c === '{' || c === '[') {
      if (depth === 1 && atApiVersion) apiVersion = c;
      atApiVersion = false;
      depth++;
      expectKey = depth === 1 && c === '{';
      i++;
      continue;
    }
    if (c === '}' || c === ']') depth--;
    else if (c === ',' && depth === 1) expectKey = true;
    else if (depth === 1 && atApiVersion && /[-0-9tfn]/.test(c)) {
      const literal = /^[-+.\w]+/.exec(text.slice(i))![0];
      apiVersion = literal;
      atApiVersion = false;
      i += literal.length;
      continue;
    }
    i++;
  }
  return { apiVersion, loneSurrogate };
}

export function parseManifest(text: string): { id: string; version: string; value: Record<string, unknown> } {
  let value: unknown;
  const body = text.replace(/^\uFEFF+/, '');
  try {
    value = JSON.parse(body);
  } catch (error) {
    throw packageError(`plugin.json is not valid JSON: ${(error as Error).message}`);
  }
  const scanned = scanJson(body);
  if (scanned.loneSurrogate)
    throw packageError('plugin.json is not valid JSON: a string escapes half of a surrogate pair');
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    throw packageError('plugin.json must hold an object');
  const manifest = value as Record<string, unknown>;
  const required = (field: string) => packageError(`plugin.json: "${field}" is required`);
  const { id, version, engines } = manifest;
  if (typeof id !== 'string') throw required('id');
  const idBytes = utf8.encode(id).length;
  if (idBytes < 2 || idBytes > 80 || !PLUGIN_ID.test(id)) throw packageError(`plugin.json: "${id}" is not a plugin id`);
  for (const field of ['name', 'publisher']) {
    const given = manifest[field];
    if (typeof given !== 'string' || isBlank(given)) throw required(field);
  }
  if (typeof manifest.description !== 'string') throw required('description');
  if (typeof version !== 'string') throw required('version');
  if (version.length > 100 || !SEMVER.test(version))
    throw packageError(`plugin.json: "${version}" is not a semantic version`);
  const range = typeof engines === 'object' && engines !== null ? (engines as Record<string, unknown>).vantorel : null;
  if (typeof range !== 'string' || isBlank(range)) throw required('engines.vantorel');
  // A whole number as written: no fraction, exponent or sign, and within 64 bits.
  const literal = scanned.apiVersion;
  if (literal === null || !/^(0|[1-9]\d*)$/.test(literal) || BigInt(literal) > U64_MAX) throw required('apiVersion');
  return { id, version, value: manifest };
}

/** The files a manifest names, with where it names them: main, icon, locales, then the lists. */
export function referencedFiles(manifest: Record<string, unknown>): Array<{ label: string; path: string }> {
  const out: Array<{ label: string; path: string }> = [];
  for (const key of ['main', 'icon']) {
    const path = manifest[key];
    if (typeof path === 'string') out.push({ label: key, path });
  }
  const contributes = manifest.contributes;
  if (typeof contributes !== 'object' || contributes === null || Array.isArray(contributes)) return out;
  const listed = contributes as Record<string, unknown>;
  const locales = listed.locales;
  if (typeof locales === 'object' && locales !== null && !Array.isArray(locales)) {
    const byCode = locales as Record<string, unknown>;
    for (const code of Object.keys(byCode).sort()) {
      const path = byCode[code];
      if (typeof path === 'string') out.push({ label: `locales.${code}`, path });
    }
  }
  for (const [list, member] of [
    ['themes', 'file'],
    ['languages', 'udl'],
    ['functionList', 'parser'],
    ['panels', 'html'],
  ] as const) {
    const items = listed[list];
    if (!Array.isArray(items)) continue;
    items.forEach((item: unknown, i) => {
      const path =
        typeof item === 'object' && item !== null && !Array.isArray(item)
          ? (item as Record<string, unknown>)[member]
          : undefined;
      if (typeof path === 'string') out.push({ label: `contributes.${list}[${i}].${member}`, path });
    });
  }
  return out;
}

/** Refuses a manifest that names a file the package does not hold as a file. */
export function checkReferences(
  manifest: Record<string, unknown>,
  entries: ReadonlyArray<{ path: string; isDir: boolean }>,
): void {
  const files = new Set(entries.filter((entry) => !entry.isDir).map((entry) => entry.path));
  for (const { label, path } of referencedFiles(manifest))
    if (!files.has(path)) throw packageError(`${label}: "${escapeName(path)}" is not in the package`);
}

/** The index as the store hands it to the page. */
export type RegistryIndex = T.RegistryIndex;

/**
 * The downloaded index and the outcome of its signature download: a signature fault is an error
 * unless unsigned indexes are allowed and the way the index came could not be tampered with; then
 * the index comes marked unsigned, with the fault as its warning.
 */
export async function acceptIndex(
  index: Uint8Array,
  signature: Uint8Array | BackendError,
  publicKey: string,
  allowUnsigned: boolean,
  tamperProof: boolean,
): Promise<RegistryIndex> {
  const text = decodeText(index);
  if (text === null) throw packageError('index.json is not UTF-8 text');
  let refused: BackendError;
  try {
    if (signature instanceof BackendError) {
      throw storeError(
        'signature',
        `index.json.minisig could not be downloaded: ${signature.message}`,
        'permissionDenied',
      );
    }
    const signatureText = decodeText(signature);
    if (signatureText === null) throw storeError('signature', 'index.json.minisig is not text', 'permissionDenied');
    const trustedComment = await verifyMinisign(publicKey, index, signatureText);
    return { text, signed: true, warning: null, trustedComment };
  } catch (error) {
    refused = BackendError.from(error);
  }
  if (!allowUnsigned || !tamperProof || refused.code !== 'permissionDenied') throw refused;
  return { text, signed: false, warning: refused.message, trustedComment: null };
}

const isLabel = (label: string) => /^[a-z0-9-]+$/.test(label);
const isPortPart = (part: string) => part === '' || /^:\d{1,5}$/.test(part);

/** The host of an http(s) address as the back end's fetcher reads it, lower-cased; null when it takes none. */
function urlHost(url: string): string | null {
  const lowered = url.toLowerCase();
  const scheme = /^https?:\/\//.exec(lowered);
  if (!scheme || lowered.includes('\\')) return null;
  const rest = lowered.slice(scheme[0].length);
  const end = rest.search(/[/?#]/);
  const authority = end < 0 ? rest : rest.slice(0, end);
  if (authority.startsWith('[')) {
    const close = authority.indexOf(']');
    if (close <= 1 || !/^[0-9a-f.:]+$/.test(authority.slice(1, close))) return null;
    if (!isPortPart(authority.slice(close + 1))) return null;
    return authority.slice(0, close + 1);
  }
  const colon = authority.lastIndexOf(':');
  const host = colon < 0 ? authority : authority.slice(0, colon);
  if (colon >= 0 && !isPortPart(authority.slice(colon))) return null;
  if (host === '') return null;
  const labels = host.endsWith('.') ? host.slice(0, -1) : host;
  return labels.split('.').every(isLabel) ? host : null;
}

/** 127.a.b.c written as four decimal numbers up to 255. */
function isLoopbackIpv4(host: string): boolean {
  const parts = host.split('.');
  return (
    parts.length === 4 &&
    parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255) &&
    Number(parts[0]) === 127
  );
}

/**
 * Whether every address an index was requested from was HTTPS or on this machine; only then can
 * nobody on the way have swapped an unsigned index.
 */
export function tamperProofRoute(urls: readonly string[]): boolean {
  return (
    urls.length > 0 &&
    urls.every((url) => {
      if (/^https:\/\//i.test(url)) return true;
      const host = urlHost(url);
      return host !== null && (host === 'localhost' || host === '[::1]' || isLoopbackIpv4(host));
    })
  );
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

  /** `get` with the length the server announced (null when it sent none) and every address asked. */
  private async getWithLength(
    first: string,
    limit: number,
    signal?: AbortSignal,
  ): Promise<{ body: Uint8Array; length: number | null; urls: string[] }> {
    let url = first;
    const urls: string[] = [];
    for (let redirects = 0; ;) {
      if (signal?.aborted) throw storeError('download', 'the download was cancelled', 'cancelled');
      pushCapped(this.requests, url);
      urls.push(url);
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
          urls,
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

  async registryFetch(request: T.PluginRegistryRequest, signal?: AbortSignal): Promise<T.RegistryIndex> {
    const { url, publicKey, allowUnsigned } = request;
    const index = await this.getWithLength(url, INDEX_LIMIT, signal);
    let signature: Uint8Array | BackendError;
    try {
      signature = await this.get(`${url}.minisig`, SIGNATURE_LIMIT, signal);
    } catch (error) {
      signature = BackendError.from(error);
    }
    if (signal?.aborted) throw storeError('download', 'the download was cancelled', 'cancelled');
    if (signature instanceof BackendError && signature.code === 'cancelled' && !allowUnsigned) throw signature;
    const accepted = await acceptIndex(index.body, signature, publicKey, allowUnsigned, tamperProofRoute(index.urls));
    return { ...accepted };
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
    onProgress: ((progress: T.InstallProgress) => void) | undefined,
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
    const zipError = (reason: string) => packageError(`not a valid plugin package (zip): ${reason}`);
    const walk = walkCentralDirectory(bytes, MAX_ENTRIES);
    if (walk.stop === 'notZip') throw zipError(walk.reason);
    if (walk.stop === 'tooMany') throw limitError(`the package has more than ${MAX_ENTRIES} entries`);
    if (walk.stop === 'cutShort') throw zipError('its central directory is cut short');
    const seen = new Set<string>();
    for (const member of walk.members) {
      const raw = member.rawName.join(',');
      if (seen.has(raw)) throw unsafeEntry(new TextDecoder().decode(member.rawName), 'appears twice in the package');
      seen.add(raw);
    }
    if (walk.members.length !== walk.listed) {
      throw storeError(
        'unsafe',
        `the package lists ${walk.members.length} entries, but only ${walk.listed} of them can be read`,
        'invalidInput',
      );
    }
    const members = walk.members;
    for (const member of members) {
      if (!hasLocalHeader(bytes, member.localOffset))
        throw zipError(`the data of "${member.name}" is not where its header says`);
    }
    const entries: Array<{ name: string; path: string; isDir: boolean; member: ZipMember }> = [];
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
      entries.push({ name: member.name, path: named.path, isDir, member });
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

    const manifestEntry = layout.find((entry) => !entry.isDir && entry.path === 'plugin.json')!;
    if (manifestEntry.member.size > MAX_MANIFEST) throw packageError('plugin.json is larger than 1 MB');
    let manifestBytes: Uint8Array;
    try {
      manifestBytes = readMember(bytes, manifestEntry.member, MAX_MANIFEST + 1);
    } catch (error) {
      throw packageError(`plugin.json cannot be read: ${(error as Error).message}`);
    }
    if (manifestBytes.length > MAX_MANIFEST) throw packageError('plugin.json is larger than 1 MB');
    const manifest = decodeText(manifestBytes);
    if (manifest === null) throw packageError('plugin.json is not UTF-8 text');
    const { id, version, value } = parseManifest(manifest);
    if (expectedId !== null && expectedId !== id)
      throw packageError(`the package holds the plugin "${id}", not "${expectedId}"`);
    checkReferences(value, layout);

    const kept = new Map<string, Uint8Array>();
    let size = 0;
    for (const entry of layout) {
      if (entry.isDir) continue;
      const { member } = entry;
      let content: Uint8Array;
      try {
        // One byte more than declared tells that the header lies.
        content = readMember(bytes, member, member.size + 1);
      } catch (error) {
        if (!(error instanceof ZipReadError)) throw error;
        throw packageError(`the package entry "${entry.name}" cannot be unpacked: ${error.message}`);
      }
      if (content.length > member.size)
        throw packageError(`the package entry "${entry.name}" is larger than its header says`);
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
  private commit(staged: Staged): T.InstallOutcome {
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

  async install(source: T.PluginInstallSource, options: T.PluginInstallOptions = {}): Promise<T.InstallOutcome> {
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
    const prepared: T.PluginInstallReview = {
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

const LOCALE_LIMIT = MB;
const LOCALES_LIMIT = 4 * MB;

/**
 * Locale code to file text, for the locale files the manifest names and the package holds: UTF-8,
 * at most 1 MB each and 4 MB together ("en" takes its share first), byte order marks skipped.
 */
function locales(manifest: Record<string, unknown>, files: Map<string, Uint8Array>): Record<string, string> {
  const contributes = manifest.contributes as { locales?: unknown } | undefined;
  const listed = typeof contributes === 'object' && contributes !== null ? contributes.locales : undefined;
  const found: Record<string, string> = {};
  if (typeof listed !== 'object' || listed === null || Array.isArray(listed)) return found;
  const byCode = listed as Record<string, unknown>;
  const codes = Object.keys(byCode).sort();
  codes.sort((a, b) => Number(b === 'en') - Number(a === 'en'));
  const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  let used = 0;
  for (const code of codes) {
    const file = byCode[code];
    const content = typeof file === 'string' ? files.get(file) : undefined;
    if (!content || content.length > LOCALE_LIMIT || used + content.length > LOCALES_LIMIT) continue;
    let text: string;
    try {
      text = strict.decode(content);
    } catch {
      continue;
    }
    used += content.length;
    found[code] = text.replace(/^\uFEFF+/, '');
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
