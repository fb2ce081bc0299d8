// Turning the edited request into the wire request of `http_request`: variables resolved, the
// address normalised and encoded, the authentication header added and the body built.
import { activeRows, type HttpRequestSpec, type RawType } from './records';
import {
  DEFAULT_RESPONSE_MB,
  MAX_RESPONSE_MB,
  SETTING_MAX_MB,
  SETTING_REDIRECTS,
  SETTING_TIMEOUT,
  SETTING_VERIFY_TLS,
} from './settings';
import { resolveVariables } from './variables';

export interface SendOptions {
  timeoutMs: number;
  followRedirects: boolean;
  verifyTls: boolean;
  maxBytes: number;
}

export interface WireHeader {
  name: string;
  value: string;
}

export interface WireRequest {
  url: string;
  method: string;
  headers: WireHeader[];
  timeoutMs: number;
  followRedirects: boolean;
  verifyTls: boolean;
  decompress: true;
  maxBytes: number;
  [key: string]: unknown;
}

export interface BuiltRequest {
  wire: WireRequest;
  body: Uint8Array | null;
}

/** Reads a file part's bytes; the Backend's `readFileBytes` in the client. */
export type FileReader = (path: string, maxBytes: number) => Promise<Uint8Array>;

export const MIB = 1_048_576;
export const MAX_FILE_PART = 64 * MIB;

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function sendOptions(get: (key: string) => unknown): SendOptions {
  const timeout = get(SETTING_TIMEOUT);
  const size = get(SETTING_MAX_MB);
  const mb = isNumber(size) && size > 0 ? Math.min(size, MAX_RESPONSE_MB) : DEFAULT_RESPONSE_MB;
  return {
    timeoutMs: isNumber(timeout) && timeout > 0 ? Math.round(timeout * 1000) : 0,
    followRedirects: get(SETTING_REDIRECTS) !== false,
    verifyTls: get(SETTING_VERIFY_TLS) !== false,
    maxBytes: Math.round(mb * MIB),
  };
}

/** URI component encoding that also escapes ! ' ( ) *. */
export function encodeComponent(text: string): string {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const URL_SAFE = /[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=]/;
const utf8 = new TextEncoder();

function percentBytes(ch: string): string {
  return Array.from(utf8.encode(ch), (b) => `%${b.toString(16).toUpperCase().padStart(2, '0')}`).join('');
}

export function normalizeUrl(text: string): string {
  let url = text.trim();
  if (!SCHEME.test(url)) url = `http://${url}`;
  let out = '';
  for (let i = 0; i < url.length;) {
    const cp = url.codePointAt(i)!;
    const ch = String.fromCodePoint(cp);
    i += ch.length;
    if (ch === '%') out += /^[0-9A-Fa-f]{2}/.test(url.slice(i, i + 2)) ? '%' : '%25';
    else if (URL_SAFE.test(ch)) out += ch;
    else out += percentBytes(ch.length === 1 && cp >= 0xd800 && cp <= 0xdfff ? '\ufffd' : ch);
  }
  return out;
}

/** Puts a query piece after the existing query and before the fragment. */
export function appendQuery(url: string, piece: string): string {
  const hash = url.indexOf('#');
  const head = hash >= 0 ? url.slice(0, hash) : url;
  const tail = hash >= 0 ? url.slice(hash) : '';
  return `${head}${head.includes('?') ? '&' : '?'}${piece}${tail}`;
}

export const RAW_CONTENT_TYPES: Record<RawType, string> = {
  json: 'application/json',
  xml: 'application/xml',
  text: 'text/plain',
  html: 'text/html',
};
export const FORM_CONTENT_TYPE = 'application/x-www-form-urlencoded';

const EXTENSION_TYPES: Record<string, string> = {
  json: 'application/json',
  xml: 'application/xml',
  txt: 'text/plain',
  html: 'text/html',
  htm: 'text/html',
  css: 'text/css',
  csv: 'text/csv',
  js: 'text/javascript',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  webp: 'image/webp',
  pdf: 'application/pdf',
  zip: 'application/zip',
};

export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function contentTypeOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return (dot >= 0 && EXTENSION_TYPES[name.slice(dot + 1).toLowerCase()]) || 'application/octet-stream';
}

const hasHeader = (headers: readonly WireHeader[], name: string) =>
  headers.some((h) => h.name.toLowerCase() === name.toLowerCase());

function base64Utf8(text: string): string {
  let binary = '';
  for (const b of utf8.encode(text)) binary += String.fromCharCode(b);
  return btoa(binary);
}

function randomBase36(count: number): string {
  const bytes = new Uint8Array(count);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join('');
}

export function newBoundary(): string {
  return `----FennimarPlusFormBoundary${randomBase36(10)}${Date.now().toString(36)}`;
}

const quoted = (text: string) => `"${text.replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A')}"`;

function concat(chunks: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** The address with the query API key, as sent (before normalising). */
export function resolvedUrl(spec: HttpRequestSpec, vars: ReadonlyMap<string, string>): string {
  let url = resolveVariables(spec.url.trim(), vars);
  const { auth } = spec;
  if (auth.type === 'apikey' && auth.in === 'query' && auth.key.trim() !== '') {
    url = appendQuery(
      url,
      `${encodeComponent(resolveVariables(auth.key, vars))}=${encodeComponent(resolveVariables(auth.value, vars))}`,
    );
  }
  return url;
}

/** The headers with the authentication header, before any body header. */
export function resolvedHeaders(spec: HttpRequestSpec, vars: ReadonlyMap<string, string>): WireHeader[] {
  const r = (text: string) => resolveVariables(text, vars);
  const headers = activeRows(spec.headers).map((row) => ({ name: r(row.key).trim(), value: r(row.value) }));
  const { auth } = spec;
  const add = (name: string, value: string) => {
    if (!hasHeader(headers, name)) headers.push({ name, value });
  };
  if (auth.type === 'bearer' && auth.token.trim() !== '') add('Authorization', `Bearer ${r(auth.token).trim()}`);
  else if (auth.type === 'basic' && (auth.username !== '' || auth.password !== '')) {
    add('Authorization', `Basic ${base64Utf8(`${r(auth.username)}:${r(auth.password)}`)}`);
  } else if (auth.type === 'apikey' && auth.in === 'header' && auth.key.trim() !== '')
    add(r(auth.key).trim(), r(auth.value));
  return headers;
}

/** The URL-encoded form text of a request's form rows. */
export function formText(spec: HttpRequestSpec, vars: ReadonlyMap<string, string>): string {
  return activeRows(spec.body.form)
    .map(
      (row) =>
        `${encodeComponent(resolveVariables(row.key, vars))}=${encodeComponent(resolveVariables(row.value, vars))}`,
    )
    .join('&');
}

export async function buildWireRequest(
  spec: HttpRequestSpec,
  vars: ReadonlyMap<string, string>,
  options: SendOptions,
  readFile: FileReader,
  boundary: string = newBoundary(),
): Promise<BuiltRequest> {
  const r = (text: string) => resolveVariables(text, vars);
  const headers = resolvedHeaders(spec, vars);
  let body: Uint8Array | null = null;
  const { body: spec_body } = spec;
  if (spec_body.mode === 'raw' || spec_body.mode === 'urlencoded') {
    const raw = spec_body.mode === 'raw';
    body = utf8.encode(raw ? r(spec_body.raw) : formText(spec, vars));
    if (!hasHeader(headers, 'content-type')) {
      headers.push({ name: 'Content-Type', value: raw ? RAW_CONTENT_TYPES[spec_body.rawType] : FORM_CONTENT_TYPE });
    }
  } else if (spec_body.mode === 'multipart') {
    const chunks: Uint8Array[] = [];
    for (const part of activeRows(spec_body.multipart)) {
      const name = quoted(r(part.key));
      chunks.push(utf8.encode(`--${boundary}\r\n`));
      if (part.kind === 'file') {
        const path = r(part.value);
        const bytes = await readFile(path, MAX_FILE_PART);
        chunks.push(
          utf8.encode(
            `Content-Disposition: form-data; name=${name}; filename=${quoted(baseName(path))}\r\nContent-Type: ${contentTypeOf(path)}\r\n\r\n`,
          ),
          bytes,
          utf8.encode('\r\n'),
        );
      } else {
        chunks.push(utf8.encode(`Content-Disposition: form-data; name=${name}\r\n\r\n${r(part.value)}\r\n`));
      }
    }
    chunks.push(utf8.encode(`--${boundary}--\r\n`));
    body = concat(chunks);
    const at = headers.findIndex((h) => h.name.toLowerCase() === 'content-type');
    if (at >= 0) headers.splice(at, 1);
    headers.push({ name: 'Content-Type', value: `multipart/form-data; boundary=${boundary}` });
  }
  const wire: WireRequest = {
    url: normalizeUrl(resolvedUrl(spec, vars)),
    method: spec.method.trim() || 'GET',
    headers,
    timeoutMs: options.timeoutMs,
    followRedirects: options.followRedirects,
    verifyTls: options.verifyTls,
    decompress: true,
    maxBytes: options.maxBytes,
  };
  return { wire, body: body && body.length > 0 ? body : null };
}
