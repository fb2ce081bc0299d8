// The browser preview's HTTP: a fake server for two test host names (one of them with a
// certificate that is not trusted), the reading of local files for form parts, and a record
// of the requests it was sent.
import { BackendError, cancelled } from '../errors';
import type * as T from '../types';
import { clampFetchBytes, clampReadBytes } from '../wire';
import { normalizePath, type MemFs } from './memfs';

export const FAKE_HTTP_HOST = 'api.fennimar.test';
export const FAKE_SELF_SIGNED_HOST = 'self-signed.fennimar.test';
const MAX_REDIRECTS = 10;
const MAX_DELAY_MS = 60_000;
const MAX_BYTES = 64 * 1_048_576;
const DEFAULT_BODY_LIMIT = 50 * 1_048_576;
const MAX_BODY_LIMIT = 256 * 1_048_576;
const LOG_LIMIT = 100;
const TOKEN = /^[A-Za-z0-9!#$%&'*+\-.^_|~`]+$/;

export interface RecordedHttpRequest {
  request: T.JsonObject;
  body: Uint8Array | null;
}

interface Header {
  name: string;
  value: string;
}

interface Answer {
  status: number;
  headers: Header[];
  body: Uint8Array;
}

const utf8 = new TextEncoder();

/** A 1 by 1 PNG the fake server hands out for image requests. */
export const FAKE_PNG = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='),
  (c) => c.charCodeAt(0),
);

function json(status: number, value: unknown, extra: Header[] = []): Answer {
  return {
    status,
    headers: [{ name: 'content-type', value: 'application/json' }, ...extra],
    body: utf8.encode(JSON.stringify(value, null, 2)),
  };
}

function typed(type: string, text: string): Answer {
  return { status: 200, headers: [{ name: 'content-type', value: type }], body: utf8.encode(text) };
}

function wait(ms: number, signal: AbortSignal | undefined): Promise<void> {
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      ok();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      fail(cancelled('the request was cancelled'));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

function headersOf(request: T.JsonObject): Header[] {
  const list = Array.isArray(request.headers) ? request.headers : [];
  return list.map((h) => ({ name: String((h as Header).name), value: String((h as Header).value) }));
}

/** An answer a test serves at one address: the plugin store's lists, signatures and packages. */
export interface ServedAnswer {
  status?: number;
  headers?: Record<string, string>;
  body?: string | Uint8Array;
}

declare global {
  /** Answers a page served before the preview started, by address. */
  var __vlPluginstoreServed: Record<string, ServedAnswer> | undefined;
}

function servedAnswer(served: ServedAnswer): Answer {
  const body = served.body ?? new Uint8Array(0);
  return {
    status: served.status ?? 200,
    headers: Object.entries(served.headers ?? {}).map(([name, value]) => ({ name: name.toLowerCase(), value })),
    body: typeof body === 'string' ? utf8.encode(body) : body,
  };
}

export class FakeHttpServer {
  /** What tests read back: the requests as they arrived, newest last. */
  readonly httpRequests: RecordedHttpRequest[] = [];
  private readonly served = new Map<string, ServedAnswer>();

  constructor(private readonly fs: MemFs) {}

  async request(
    request: T.JsonObject,
    body: Uint8Array | null | undefined,
    signal: AbortSignal | undefined,
  ): Promise<T.HttpResponse> {
    if (signal?.aborted) throw cancelled('the request was cancelled');
    this.httpRequests.push({ request: structuredClone(request), body: body ? body.slice() : null });
    if (this.httpRequests.length > LOG_LIMIT) this.httpRequests.splice(0, this.httpRequests.length - LOG_LIMIT);
    const started = performance.now();
    const method = String(request.method ?? '');
    let url = String(request.url ?? '');
    if (!/^https?:\/\//i.test(url))
      throw new BackendError('invalidInput', 'only http:// and https:// addresses can be requested');
    if (!TOKEN.test(method)) throw new BackendError('invalidInput', `invalid method: ${method}`);
    const headers = headersOf(request);
    for (const h of headers)
      if (!TOKEN.test(h.name)) throw new BackendError('invalidInput', `invalid header name: ${h.name}`);
    const limit =
      typeof request.maxBytes === 'number' && request.maxBytes > 0
        ? Math.min(request.maxBytes, MAX_BODY_LIMIT)
        : DEFAULT_BODY_LIMIT;
    const maxRedirects = typeof request.maxRedirects === 'number' ? request.maxRedirects : MAX_REDIRECTS;
    const chain: Array<{ status: number; location: string }> = [];
    let answer: Answer;
    for (;;) {
      answer = await this.answer(
        method,
        new URL(url),
        headers,
        body ?? new Uint8Array(0),
        request.verifyTls !== false,
        signal,
      );
      const location = answer.headers.find((h) => h.name === 'location')?.value;
      if (answer.status < 300 || answer.status >= 400 || !location || request.followRedirects === false) break;
      if (chain.length >= maxRedirects) throw new BackendError('io', 'too many redirects');
      chain.push({ status: answer.status, location });
      url = new URL(location, url).href;
    }
    const truncated = answer.body.length > limit;
    const payload = method === 'HEAD' ? new Uint8Array(0) : answer.body.subarray(0, limit);
    const totalMs = Math.round((performance.now() - started) * 1000) / 1000;
    return {
      status: answer.status,
      statusText: '',
      httpVersion: 'HTTP/2',
      headers: answer.headers,
      url,
      redirects: chain.length,
      redirectChain: chain,
      bodySize: method === 'HEAD' ? 0 : answer.body.length,
      truncated: method !== 'HEAD' && truncated,
      timing: { totalMs, dnsMs: null, connectMs: null, tlsMs: null, ttfbMs: null, downloadMs: null },
      remoteAddress: '127.0.0.1',
      body: payload.slice(),
    };
  }

  /** Answers every request for this address (any host) with `answer`; null stops serving it. */
  serve(url: string, answer: ServedAnswer | null): void {
    const href = new URL(url).href;
    if (answer) this.served.set(href, answer);
    else this.served.delete(href);
  }

  private servedAt(url: URL): ServedAnswer | undefined {
    const page = globalThis.__vlPluginstoreServed;
    return this.served.get(url.href) ?? (page && Object.hasOwn(page, url.href) ? page[url.href] : undefined);
  }

  private async answer(
    method: string,
    url: URL,
    headers: Header[],
    body: Uint8Array,
    verifyTls: boolean,
    signal: AbortSignal | undefined,
  ): Promise<Answer> {
    const served = this.servedAt(url);
    if (served) {
      await wait(0, signal);
      return servedAnswer(served);
    }
    if (url.hostname !== FAKE_HTTP_HOST && url.hostname !== FAKE_SELF_SIGNED_HOST) {
      throw new BackendError('notFound', `could not resolve the host (Could not resolve host: ${url.hostname})`);
    }
    if (url.hostname === FAKE_SELF_SIGNED_HOST && url.protocol === 'https:' && verifyTls) {
      throw new BackendError('io', "the server's certificate is not trusted");
    }
    await wait(0, signal);
    const path = url.pathname;
    const number = (prefix: string) =>
      path.startsWith(prefix) && /^\d+$/.test(path.slice(prefix.length)) ? Number(path.slice(prefix.length)) : null;
    if (path === '/json') return json(200, { ok: true, items: [1, 2, 3], name: 'Fennimar+' });
    if (path === '/xml')
      return typed(
        'application/xml',
        '<?xml version="1.0"?><root><item id="1">one</item><item id="2">two</item></root>',
      );
    if (path === '/html')
      return typed(
        'text/html; charset=utf-8',
        '<!doctype html><html><head><title>Fake</title></head><body><h1>Hello</h1></body></html>',
      );
    if (path === '/text') return typed('text/plain; charset=utf-8', 'Hello from the fake server.\n');
    if (path === '/echo') {
      return json(200, {
        method,
        path,
        query: Object.fromEntries(url.searchParams),
        headers: Object.fromEntries(headers.map((h) => [h.name.toLowerCase(), h.value])),
        body: new TextDecoder().decode(body),
      });
    }
    if (path === '/cookies') {
      const cookie = headers.find((h) => h.name.toLowerCase() === 'cookie')?.value ?? '';
      const cookies = Object.fromEntries(
        cookie
          .split(';')
          .map((c) => c.trim())
          .filter(Boolean)
          .map((c) => [c.split('=')[0]!, c.slice(c.indexOf('=') + 1)]),
      );
      return json(200, { cookies }, [{ name: 'set-cookie', value: 'session=fake; Path=/' }]);
    }
    const status = number('/status/');
    if (status !== null && status >= 100 && status <= 599) return { status, headers: [], body: new Uint8Array(0) };
    if (path === '/image.png')
      return { status: 200, headers: [{ name: 'content-type', value: 'image/png' }], body: FAKE_PNG };
    const imageHops = number('/image-redirect/');
    if (imageHops !== null) {
      if (imageHops === 0)
        return { status: 200, headers: [{ name: 'content-type', value: 'image/png' }], body: FAKE_PNG };
      const location = `/image-redirect/${imageHops - 1}`;
      return { status: 302, headers: [{ name: 'location', value: location }], body: new Uint8Array(0) };
    }
    const redirects = number('/redirect/');
    if (redirects !== null) {
      if (redirects === 0) return json(200, { redirected: true });
      return {
        status: 302,
        headers: [{ name: 'location', value: `/redirect/${redirects - 1}` }],
        body: new Uint8Array(0),
      };
    }
    const delay = number('/delay/');
    if (delay !== null) {
      await wait(Math.min(delay, MAX_DELAY_MS), signal);
      return json(200, { delayedMs: Math.min(delay, MAX_DELAY_MS) });
    }
    const size = number('/bytes/');
    if (size !== null) {
      const bytes = new Uint8Array(Math.min(size, MAX_BYTES));
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
      return { status: 200, headers: [{ name: 'content-type', value: 'application/octet-stream' }], body: bytes };
    }
    return json(404, { error: 'not found', path });
  }

  /**
   * One request without following redirects, as plugins send it: the host must be the address's
   * own, and a body over the limit fails instead of being cut.
   */
  async fetchOnce(request: T.PluginFetchRequest): Promise<T.HttpResult> {
    let url: URL;
    try {
      url = new URL(request.url);
    } catch {
      throw new BackendError('invalidInput', 'invalid address');
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:')
      throw new BackendError('invalidInput', 'only http and https addresses can be fetched');
    if (url.hostname !== request.host)
      throw new BackendError('invalidInput', `the address does not lead to ${request.host}`);
    const limit = clampFetchBytes(request.maxBytes);
    const headers = Array.isArray(request.headers)
      ? request.headers.map((h) => (Array.isArray(h) ? { name: h[0], value: h[1] } : h))
      : Object.entries(request.headers).map(([name, value]) => ({ name, value: String(value) }));
    const reply = await this.request(
      { url: url.href, method: request.method, headers, followRedirects: false, maxBytes: MAX_BODY_LIMIT },
      request.body ?? null,
      undefined,
    );
    if (reply.bodySize > limit)
      throw new BackendError('tooLarge', `the response is larger than ${Number((limit / 1_048_576).toFixed(2))} MB`);
    const { status, statusText, headers: head } = reply;
    return { status, statusText, headers: head, url: reply.url, body: reply.body };
  }

  /** The bytes of a simulated file for a form part or an import. */
  readFileBytes(path: string, maxBytes: number): Uint8Array {
    const p = normalizePath(path);
    const file = this.fs.files.get(p);
    if (!file) {
      if (this.fs.isFolder(p)) throw new BackendError('isDirectory', 'the path is a folder', path);
      throw new BackendError('notFound', `No such file: ${path}`, path);
    }
    const limit = clampReadBytes(maxBytes);
    if (file.bytes.length > limit) throw new BackendError('tooLarge', `the file is larger than ${limit} bytes`, path);
    return file.bytes.slice();
  }
}
