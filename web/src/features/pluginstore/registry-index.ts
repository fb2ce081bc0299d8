// The registry's list of plugins, "index.json": read leniently (a bad entry is left out with a
// problem, the rest is used) but every kept entry is checked member by member.
import { permissionsSchemaErrors } from '../../base/plugin-manifest/manifest';
import type { ManifestPermissions } from '../../base/plugin-manifest/permissions';
import { compareSemver, parseSemver } from '../../base/plugin-manifest/versions';
import { IndexError } from './failures';

export interface RegistryEntry {
  id: string;
  name: string;
  version: string;
  description: string;
  publisher: string;
  homepage: string | null;
  license: string | null;
  engines: { vantorel: string };
  apiVersion: number;
  permissions: ManifestPermissions;
  download: string;
  sha256: string;
  size: number;
  icon: string | null;
}

export interface ParsedIndex {
  entries: RegistryEntry[];
  /** Why entries were left out. */
  problems: string[];
}

export const MAX_INDEX_ENTRIES = 5000;
const MAX_PACKAGE_SIZE = 52_428_800;
const MAX_ICON_LENGTH = 65_536;
const PLUGIN_ID = /^[a-z0-9]+(?:[.-][a-z0-9]+)*$/;
const HTTP_ADDRESS = /^https?:\/\/[^\s/?#]+(?:[/?#]\S*)?$/i;
const SHA256 = /^[0-9a-f]{64}$/i;
const ICON = /^data:image\/(png|svg\+xml);base64,[A-Za-z0-9+/=]+$/;

/** An entry's member that breaks its rule: "<member>: <what is wrong>". */
class EntryError extends Error {}

type Entry = Record<string, unknown>;

function isObject(value: unknown): value is Entry {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(entry: Entry, member: string, max: number, required: true): string;
function text(entry: Entry, member: string, max: number, required: false): string | null;
function text(entry: Entry, member: string, max: number, required: boolean): string | null {
  if (!Object.hasOwn(entry, member) || entry[member] === undefined) {
    if (required) throw new EntryError(`${member}: is required`);
    return null;
  }
  const value = entry[member];
  if (typeof value !== 'string' || value.length > max || (required && value.trim() === '')) {
    throw new EntryError(`${member}: must be ${required ? 'a non-empty' : 'a'} text of at most ${max} characters`);
  }
  return value;
}

function isWholeNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

function isHttpAddress(value: unknown): value is string {
  return typeof value === 'string' && value.length <= 2000 && HTTP_ADDRESS.test(value);
}

function checkPermissions(value: unknown): ManifestPermissions {
  if (value === undefined) return {};
  const [first] = permissionsSchemaErrors(value);
  if (first !== undefined) {
    // The checker writes "<path>: <message>", or only the message ("must be an object") for the value itself.
    if (first.startsWith('must ')) throw new EntryError(`permissions: ${first}`);
    throw new EntryError(`permissions${first.startsWith('[') ? '' : '.'}${first}`);
  }
  return value as ManifestPermissions;
}

function checkEntry(entry: Entry): RegistryEntry {
  const id = text(entry, 'id', 80, true);
  if (id.length < 2 || !PLUGIN_ID.test(id)) throw new EntryError(`id: ${JSON.stringify(id)} is not a plugin id`);
  const version = text(entry, 'version', 100, true);
  if (version.startsWith('v') || !parseSemver(version))
    throw new EntryError(`version: ${JSON.stringify(version)} is not a semantic version`);
  const engines = entry.engines;
  if (!isObject(engines) || typeof engines.vantorel !== 'string' || engines.vantorel.trim() === '')
    throw new EntryError('engines.vantorel: is required');
  if (!isWholeNumber(entry.apiVersion)) throw new EntryError('apiVersion: must be a whole number');
  const permissions = checkPermissions(entry.permissions);
  if (!isHttpAddress(entry.download)) throw new EntryError('download: must be an http(s) address');
  if (typeof entry.sha256 !== 'string' || !SHA256.test(entry.sha256))
    throw new EntryError('sha256: must be the package SHA-256 (64 hexadecimal digits)');
  if (!isWholeNumber(entry.size)) throw new EntryError('size: must be a whole number');
  if (entry.size > MAX_PACKAGE_SIZE) throw new EntryError('size: the package is larger than 50 MB');
  const name = text(entry, 'name', 200, true);
  const description = text(entry, 'description', 1000, false) ?? '';
  const publisher = text(entry, 'publisher', 100, true);
  const license = text(entry, 'license', 100, false);
  const { icon } = entry;
  return {
    id,
    name,
    version,
    description,
    publisher,
    // Links and pictures that do not pass are left out, not held against the entry.
    homepage: isHttpAddress(entry.homepage) ? entry.homepage : null,
    license,
    engines: { vantorel: engines.vantorel },
    apiVersion: entry.apiVersion,
    permissions,
    download: entry.download,
    sha256: entry.sha256.toLowerCase(),
    size: entry.size,
    icon: typeof icon === 'string' && icon.length <= MAX_ICON_LENGTH && ICON.test(icon) ? icon : null,
  };
}

function problem(index: number, message: string): string {
  return `plugins[${index}]${message.startsWith('must') ? ': ' : '.'}${message}`;
}

/** Reads "index.json"; throws an `IndexError` when the file as a whole cannot be used. */
export function parseIndex(source: string): ParsedIndex {
  let value: unknown;
  try {
    value = JSON.parse(source.replace(/^\uFEFF/, ''));
  } catch (error) {
    throw new IndexError(`index.json is not valid JSON: ${(error as Error).message}`);
  }
  if (!isObject(value)) throw new IndexError('index.json must hold an object');
  if (value.schema !== 1) {
    throw new IndexError(
      `index.json has schema ${JSON.stringify(value.schema) ?? 'undefined'}; this editor reads schema 1`,
    );
  }
  const plugins = value.plugins;
  if (!Array.isArray(plugins)) throw new IndexError('index.json: "plugins" must be a list');
  const entries: RegistryEntry[] = [];
  const positions = new Map<string, number>();
  const problems: string[] = [];
  const count = Math.min(plugins.length, MAX_INDEX_ENTRIES);
  for (let index = 0; index < count; index++) {
    const raw: unknown = plugins[index];
    let entry: RegistryEntry;
    try {
      if (!isObject(raw)) throw new EntryError('must be an object');
      entry = checkEntry(raw);
    } catch (error) {
      if (!(error instanceof EntryError)) throw error;
      problems.push(problem(index, error.message));
      continue;
    }
    const at = positions.get(entry.id);
    if (at === undefined) {
      positions.set(entry.id, entries.length);
      entries.push(entry);
    } else if (compareSemver(parseSemver(entry.version)!, parseSemver(entries[at]!.version)!) > 0) {
      entries[at] = entry;
    }
  }
  if (plugins.length > MAX_INDEX_ENTRIES) {
    problems.push(`only the first ${MAX_INDEX_ENTRIES} of ${plugins.length} plugins were read`);
  }
  return { entries, problems };
}

const KEY_BYTES = 42;

/** Whether the setting's text holds a minisign public key line (the signature itself the back end checks). */
export function isValidRegistryKey(key: string): boolean {
  const lines = key
    .replace(/^\uFEFF/, '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('untrusted comment:'));
  const last = lines.at(-1);
  if (last === undefined || !/^[A-Za-z0-9+/]+={0,2}$/.test(last)) return false;
  let bytes: string;
  try {
    bytes = atob(last);
  } catch {
    return false;
  }
  return bytes.length === KEY_BYTES && bytes.startsWith('Ed');
}
