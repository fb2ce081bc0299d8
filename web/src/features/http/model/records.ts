// The request as the user edits and saves it, with the stored records around it, and the lenient
// readers that turn whatever a stored file holds into well-formed values.

export interface KeyValueRow {
  key: string;
  value: string;
  enabled: boolean;
}

export interface FormPartRow extends KeyValueRow {
  kind: 'text' | 'file';
  /** Set on parts that came from an import: their file is only read after the user agreed. */
  imported?: boolean;
}

export type BodyMode = 'none' | 'raw' | 'urlencoded' | 'multipart';
export type RawType = 'json' | 'xml' | 'text' | 'html';
export type AuthType = 'none' | 'bearer' | 'basic' | 'apikey';

export interface RequestBody {
  mode: BodyMode;
  rawType: RawType;
  raw: string;
  form: KeyValueRow[];
  multipart: FormPartRow[];
}

export interface RequestAuth {
  type: AuthType;
  token: string;
  username: string;
  password: string;
  key: string;
  value: string;
  in: 'header' | 'query';
}

export interface HttpRequestSpec {
  name: string;
  method: string;
  url: string;
  params: KeyValueRow[];
  headers: KeyValueRow[];
  body: RequestBody;
  auth: RequestAuth;
}

export interface FolderNode {
  kind: 'folder';
  id: string;
  name: string;
  children: CollectionNode[];
}

export interface RequestNode {
  kind: 'request';
  id: string;
  request: HttpRequestSpec;
}

export type CollectionNode = FolderNode | RequestNode;

export interface Collection {
  id: string;
  name: string;
  children: CollectionNode[];
  variables: KeyValueRow[];
}

export interface Environment {
  id: string;
  name: string;
  variables: KeyValueRow[];
}

export interface HistoryEntry {
  id: string;
  at: number;
  request: HttpRequestSpec;
  status: number | null;
  timeMs: number | null;
  error?: string;
}

export interface Origin {
  collectionId: string;
  nodeId: string;
}

export const MAX_DEPTH = 32;
const BODY_MODES: readonly BodyMode[] = ['none', 'raw', 'urlencoded', 'multipart'];
const RAW_TYPES: readonly RawType[] = ['json', 'xml', 'text', 'html'];
const AUTH_TYPES: readonly AuthType[] = ['none', 'bearer', 'basic', 'apikey'];

let idCounter = 0;

function randomBase36(count: number): string {
  let out = '';
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  for (const b of bytes) out += (b % 36).toString(36);
  return out;
}

/** "c" collection, "n" folder or request node, "e" environment, "r" history entry. */
export function newId(prefix: 'c' | 'n' | 'e' | 'r'): string {
  idCounter = (idCounter + 1) % 1_000_000;
  return `${prefix}${Date.now().toString(36)}${idCounter.toString(36)}${randomBase36(4)}`;
}

export function emptyBody(): RequestBody {
  return { mode: 'none', rawType: 'json', raw: '', form: [], multipart: [] };
}

export function emptyAuth(): RequestAuth {
  return { type: 'none', token: '', username: '', password: '', key: '', value: '', in: 'header' };
}

export function emptyRequest(): HttpRequestSpec {
  return { name: '', method: 'GET', url: '', params: [], headers: [], body: emptyBody(), auth: emptyAuth() };
}

type Loose = Record<string, unknown>;

export function isObject(value: unknown): value is Loose {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Strings only: numbers and booleans are not converted. */
export function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function readRow(value: unknown): KeyValueRow {
  const o = isObject(value) ? value : {};
  return { key: str(o.key), value: str(o.value), enabled: typeof o.enabled === 'boolean' ? o.enabled : true };
}

export function readRows(value: unknown): KeyValueRow[] {
  return list(value).map(readRow);
}

function readPart(value: unknown): FormPartRow {
  const o = isObject(value) ? value : {};
  const part: FormPartRow = { ...readRow(value), kind: o.kind === 'file' ? 'file' : 'text' };
  if (o.imported === true && part.kind === 'file') part.imported = true;
  return part;
}

export function readBody(value: unknown): RequestBody {
  const o = isObject(value) ? value : {};
  return {
    mode: BODY_MODES.includes(o.mode as BodyMode) ? (o.mode as BodyMode) : 'none',
    rawType: RAW_TYPES.includes(o.rawType as RawType) ? (o.rawType as RawType) : 'json',
    raw: str(o.raw),
    form: readRows(o.form),
    multipart: list(o.multipart).map(readPart),
  };
}

export function readAuth(value: unknown): RequestAuth {
  const o = isObject(value) ? value : {};
  return {
    type: AUTH_TYPES.includes(o.type as AuthType) ? (o.type as AuthType) : 'none',
    token: str(o.token),
    username: str(o.username),
    password: str(o.password),
    key: str(o.key),
    value: str(o.value),
    in: o.in === 'query' ? 'query' : 'header',
  };
}

/** A normalised deep copy: also what every load and save goes through. */
export function readRequest(value: unknown): HttpRequestSpec {
  const o = isObject(value) ? value : {};
  return {
    name: str(o.name),
    method: str(o.method).toUpperCase() || 'GET',
    url: str(o.url),
    params: readRows(o.params),
    headers: readRows(o.headers),
    body: readBody(o.body),
    auth: readAuth(o.auth),
  };
}

function idOr(value: unknown, prefix: 'c' | 'n' | 'e' | 'r'): string {
  return typeof value === 'string' && value !== '' ? value : newId(prefix);
}

export function readNodes(value: unknown, depth = 1): CollectionNode[] {
  if (depth > MAX_DEPTH) return [];
  const out: CollectionNode[] = [];
  for (const item of list(value)) {
    if (!isObject(item)) continue;
    if (item.kind === 'folder') {
      out.push({
        kind: 'folder',
        id: idOr(item.id, 'n'),
        name: str(item.name),
        children: readNodes(item.children, depth + 1),
      });
    } else if (item.kind === 'request') {
      out.push({ kind: 'request', id: idOr(item.id, 'n'), request: readRequest(item.request) });
    }
  }
  return out;
}

export function readCollection(value: unknown): Collection {
  const o = isObject(value) ? value : {};
  return { id: idOr(o.id, 'c'), name: str(o.name), children: readNodes(o.children), variables: readRows(o.variables) };
}

export function readEnvironment(value: unknown): Environment {
  const o = isObject(value) ? value : {};
  return { id: idOr(o.id, 'e'), name: str(o.name), variables: readRows(o.variables) };
}

export function readHistoryEntry(value: unknown): HistoryEntry {
  const o = isObject(value) ? value : {};
  const entry: HistoryEntry = {
    id: idOr(o.id, 'r'),
    at: typeof o.at === 'number' ? o.at : 0,
    request: readRequest(o.request),
    status: typeof o.status === 'number' ? o.status : null,
    timeMs: typeof o.timeMs === 'number' ? o.timeMs : null,
  };
  if (typeof o.error === 'string') entry.error = o.error;
  return entry;
}

export function readOrigin(value: unknown): Origin | null {
  if (!isObject(value) || typeof value.collectionId !== 'string' || typeof value.nodeId !== 'string') return null;
  return { collectionId: value.collectionId, nodeId: value.nodeId };
}

export function cloneRequest(spec: HttpRequestSpec): HttpRequestSpec {
  return readRequest(JSON.parse(JSON.stringify(spec)));
}

/** Enabled rows with a non-blank key. */
export function activeRows<R extends KeyValueRow>(rows: readonly R[]): R[] {
  return rows.filter((row) => row.enabled && row.key.trim() !== '');
}

/** JSON with two-space indentation and a final newline, as every stored file is written. */
export function storedText(value: unknown): string {
  return `${JSON.stringify(value, null, 2)}\n`;
}
