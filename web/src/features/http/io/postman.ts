// Postman collection (versions 2.0 and 2.1) and environment files: read into collections and
// environments, and collections written as version 2.1.
import { paramsFromUrl } from '../model/query';
import {
  emptyAuth,
  emptyRequest,
  isObject,
  MAX_DEPTH,
  newId,
  storedText,
  type Collection,
  type CollectionNode,
  type FormPartRow,
  type HttpRequestSpec,
  type KeyValueRow,
  type RawType,
  type RequestAuth,
} from '../model/records';

export const POSTMAN_SCHEMA = 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json';
export const MAX_POSTMAN_BYTES = 33_554_432;

export class PostmanFormatError extends Error {}

export type PostmanImport =
  { collection: Omit<Collection, 'id'> } | { environment: { name: string; variables: KeyValueRow[] } };

type Loose = Record<string, unknown>;
const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function cellText(v: unknown): string {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return '';
}

function readRowsOf(value: unknown): KeyValueRow[] {
  const rows: KeyValueRow[] = [];
  for (const item of asList(value)) {
    if (!isObject(item) || !('key' in item || 'value' in item)) continue;
    rows.push({
      key: cellText(item.key),
      value: cellText(item.value),
      enabled: item.disabled !== true && item.enabled !== false,
    });
  }
  return rows;
}

/** An auth holder: an array of {key, value} or a plain object. */
function holderValue(holder: unknown, key: string): string {
  if (Array.isArray(holder)) {
    const found = holder.find((e) => isObject(e) && e.key === key) as Loose | undefined;
    return found ? cellText(found.value) : '';
  }
  return isObject(holder) ? cellText(holder[key]) : '';
}

function readAuth(value: unknown): RequestAuth {
  const auth = emptyAuth();
  if (!isObject(value)) return auth;
  if (value.type === 'bearer') return { ...auth, type: 'bearer', token: holderValue(value.bearer, 'token') };
  if (value.type === 'basic') {
    return {
      ...auth,
      type: 'basic',
      username: holderValue(value.basic, 'username'),
      password: holderValue(value.basic, 'password'),
    };
  }
  if (value.type === 'apikey') {
    const place = holderValue(value.apikey, 'in');
    return {
      ...auth,
      type: 'apikey',
      key: holderValue(value.apikey, 'key'),
      value: holderValue(value.apikey, 'value'),
      in: place === 'query' ? 'query' : 'header',
    };
  }
  return auth;
}

function addressOf(url: unknown): { address: string; disabledQuery: KeyValueRow[] } {
  if (typeof url === 'string') return { address: url, disabledQuery: [] };
  if (!isObject(url)) return { address: '', disabledQuery: [] };
  const query = readRowsOf(url.query);
  const disabledQuery = query.filter((row) => !row.enabled);
  if (typeof url.raw === 'string') return { address: url.raw, disabledQuery };
  const joined = (v: unknown, sep: string) => (Array.isArray(v) ? v.map(cellText).join(sep) : cellText(v));
  let address = '';
  const protocol = cellText(url.protocol);
  if (protocol) address += `${protocol}://`;
  address += joined(url.host, '.');
  const port = cellText(url.port);
  if (port) address += `:${port}`;
  const path = joined(url.path, '/');
  if (path) address += `/${path}`;
  const enabled = query
    .filter((row) => row.enabled)
    .map((row) => (row.value === '' ? row.key : `${row.key}=${row.value}`));
  if (enabled.length > 0) address += `?${enabled.join('&')}`;
  return { address, disabledQuery };
}

function rawTypeOf(language: unknown, headers: KeyValueRow[]): RawType {
  if (language === 'json' || language === 'xml' || language === 'html' || language === 'text') return language;
  if (language === 'javascript') return 'text';
  const type = (headers.find((h) => h.key.toLowerCase() === 'content-type')?.value ?? '').toLowerCase();
  return type.includes('json') ? 'json' : type.includes('xml') ? 'xml' : type.includes('html') ? 'html' : 'text';
}

function readBodyInto(spec: HttpRequestSpec, body: unknown): void {
  if (!isObject(body)) return;
  const options = isObject(body.options) && isObject(body.options.raw) ? body.options.raw : {};
  switch (body.mode) {
    case 'raw':
      spec.body = {
        ...spec.body,
        mode: 'raw',
        raw: cellText(body.raw),
        rawType: rawTypeOf(options.language, spec.headers),
      };
      break;
    case 'urlencoded':
      spec.body = { ...spec.body, mode: 'urlencoded', form: readRowsOf(body.urlencoded) };
      break;
    case 'formdata': {
      const parts: FormPartRow[] = [];
      for (const item of asList(body.formdata)) {
        if (!isObject(item)) continue;
        const enabled = item.disabled !== true;
        if (item.type === 'file') {
          const src = Array.isArray(item.src) ? item.src[0] : item.src;
          parts.push({ key: cellText(item.key), value: cellText(src), enabled, kind: 'file', imported: true });
        } else parts.push({ key: cellText(item.key), value: cellText(item.value), enabled, kind: 'text' });
      }
      spec.body = { ...spec.body, mode: 'multipart', multipart: parts };
      break;
    }
    case 'graphql': {
      const g = isObject(body.graphql) ? body.graphql : {};
      let variables: unknown = g.variables;
      if (typeof variables === 'string') {
        if (variables.trim() === '') variables = undefined;
        else {
          try {
            variables = JSON.parse(variables);
          } catch {
            variables = {};
          }
        }
      }
      spec.body = {
        ...spec.body,
        mode: 'raw',
        rawType: 'json',
        raw: JSON.stringify({ query: g.query, variables }, null, 2),
      };
      break;
    }
  }
}

function readPostmanRequest(name: string, request: unknown, inherited: unknown): HttpRequestSpec {
  const spec = emptyRequest();
  spec.name = name;
  if (typeof request === 'string') {
    spec.url = request;
    spec.params = paramsFromUrl(request);
    return spec;
  }
  const r = isObject(request) ? request : {};
  spec.method = cellText(r.method).toUpperCase() || 'GET';
  const { address, disabledQuery } = addressOf(r.url);
  spec.url = address;
  spec.params = [...paramsFromUrl(address), ...disabledQuery];
  spec.headers = readRowsOf(r.header);
  // A missing or null auth inherits the folder's or the collection's.
  spec.auth = readAuth(r.auth != null ? r.auth : inherited);
  readBodyInto(spec, r.body);
  return spec;
}

function readItems(items: unknown, inherited: unknown, depth: number): CollectionNode[] {
  if (depth > MAX_DEPTH) return [];
  const nodes: CollectionNode[] = [];
  for (const item of asList(items)) {
    if (!isObject(item)) continue;
    const name = cellText(item.name);
    if (Array.isArray(item.item)) {
      const auth = item.auth != null ? item.auth : inherited;
      nodes.push({ kind: 'folder', id: newId('n'), name, children: readItems(item.item, auth, depth + 1) });
    } else if ('request' in item) {
      nodes.push({ kind: 'request', id: newId('n'), request: readPostmanRequest(name, item.request, inherited) });
    }
  }
  return nodes;
}

export function readPostman(text: string): PostmanImport {
  let root: unknown;
  try {
    root = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch {
    throw new PostmanFormatError('not JSON');
  }
  if (isObject(root) && 'collection' in root && !('item' in root)) root = root.collection;
  if (isObject(root) && Array.isArray(root.item)) {
    const info = isObject(root.info) ? root.info : {};
    const name = typeof info.name === 'string' ? info.name : cellText(root.name);
    return { collection: { name, children: readItems(root.item, root.auth, 1), variables: readRowsOf(root.variable) } };
  }
  if (isObject(root) && Array.isArray(root.values))
    return { environment: { name: cellText(root.name), variables: readRowsOf(root.values) } };
  throw new PostmanFormatError('not a Postman collection or environment');
}

// ---- writing ----

const rowOut = (row: KeyValueRow) => ({ key: row.key, value: row.value, ...(row.enabled ? {} : { disabled: true }) });

function urlOut(spec: HttpRequestSpec): Loose {
  const url: Loose = { raw: spec.url };
  const match = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/]*)(\/.*)?$/.exec(spec.url.split('?')[0]!);
  if (match) {
    url.protocol = match[1];
    url.host = match[2]!.split('.');
    const path = (match[3] ?? '').slice(1);
    if (path !== '') url.path = path.split('/');
  }
  if (spec.params.length > 0)
    url.query = [...spec.params.filter((p) => p.enabled), ...spec.params.filter((p) => !p.enabled)].map(rowOut);
  return url;
}

function authOut(auth: RequestAuth): Loose | null {
  const entry = (key: string, value: string) => ({ key, value, type: 'string' });
  switch (auth.type) {
    case 'bearer':
      return { type: 'bearer', bearer: [entry('token', auth.token)] };
    case 'basic':
      return { type: 'basic', basic: [entry('username', auth.username), entry('password', auth.password)] };
    case 'apikey':
      return { type: 'apikey', apikey: [entry('key', auth.key), entry('value', auth.value), entry('in', auth.in)] };
    default:
      return null;
  }
}

function bodyOut(spec: HttpRequestSpec): Loose | null {
  const { body } = spec;
  if (body.mode === 'raw') return { mode: 'raw', raw: body.raw, options: { raw: { language: body.rawType } } };
  if (body.mode === 'urlencoded') return { mode: 'urlencoded', urlencoded: body.form.map(rowOut) };
  if (body.mode === 'multipart') {
    return {
      mode: 'formdata',
      formdata: body.multipart.map((p) => ({
        key: p.key,
        ...(p.kind === 'file' ? { type: 'file', src: p.value } : { type: 'text', value: p.value }),
        ...(p.enabled ? {} : { disabled: true }),
      })),
    };
  }
  return null;
}

function nodeOut(node: CollectionNode): Loose {
  if (node.kind === 'folder') return { name: node.name, item: node.children.map(nodeOut) };
  const spec = node.request;
  const request: Loose = { method: spec.method, header: spec.headers.map(rowOut), url: urlOut(spec) };
  const auth = authOut(spec.auth);
  if (auth) request.auth = auth;
  const body = bodyOut(spec);
  if (body) request.body = body;
  return { name: spec.name || `${spec.method} ${spec.url}`, request };
}

export function writePostman(collection: Collection): string {
  const out: Loose = {
    info: { name: collection.name, schema: POSTMAN_SCHEMA },
    item: collection.children.map(nodeOut),
  };
  if (collection.variables.length > 0) out.variable = collection.variables.map(rowOut);
  return storedText(out);
}

/** The proposed file name of an exported collection. */
export function exportFileName(name: string): string {
  return `${(name || 'collection').replace(/[\\/:*?"<>|]/g, '_')}.postman_collection.json`;
}
