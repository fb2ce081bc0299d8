// A plugin's HTTP request: sent through the back end's fetch one hop at a time, every hop (and
// every address the back end says it answered from) checked against the hosts the plugin declared.
import type { PluginsBackend } from '../../../backend/domains/plugins';
import { MAX_REDIRECTS, nextHop, redirectLocation } from '../../../base/redirects';
import type { PluginPermissions } from '../../../base/plugin-manifest/permissions';
import { MAX_MESSAGE_BYTES } from '../worker/message-size';
import { RpcError } from '../worker/rpc-error';
import { requireString, type Params } from './params';
import type { FetchAnswer } from './protocol';

export const DEFAULT_TIMEOUT_MS = 30000;
const MIN_TIMEOUT_MS = 1000;
const MAX_TIMEOUT_MS = 120000;
const REDIRECTS = new Set([301, 302, 303, 307, 308]);

export type { FetchAnswer };

export interface FetchContext {
  name: string;
  permissions: PluginPermissions;
  fetcher: Pick<PluginsBackend, 'pluginFetch'>;
}

/** The host (with port) for messages; the first 100 characters of an address that does not parse. */
function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url.slice(0, 100);
  }
}

function readHeaders(value: unknown): Array<{ name: string; value: string }> {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new RpcError('headers must be an array of {name, value}', 'invalid');
  return value.map((entry: { name?: unknown; value?: unknown } | null) => ({
    name: requireString(entry?.name, 'a header name'),
    value: requireString(entry?.value, 'a header value'),
  }));
}

function timeoutOf(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return DEFAULT_TIMEOUT_MS;
  return Math.min(MAX_TIMEOUT_MS, Math.max(MIN_TIMEOUT_MS, value));
}

export async function pluginFetch(context: FetchContext, params: Params): Promise<FetchAnswer> {
  const { name, permissions, fetcher } = context;
  let url = requireString(params.url, 'the url');
  try {
    url = new URL(url).href;
  } catch {
    throw new RpcError(`invalid address: ${url.slice(0, 200)}`, 'invalid', { key: 'badUrl' });
  }
  let method =
    params.method === undefined || params.method === null ? 'GET' : requireString(params.method, 'the method');
  method = method.toUpperCase();
  const headers = readHeaders(params.headers);
  let body = params.body instanceof Uint8Array ? params.body : null;
  const timeoutMs = timeoutOf(params.timeout);

  const refuse = (address: string, redirected: boolean) => {
    const host = hostOf(address);
    return redirected
      ? new RpcError(`${name} may not connect to ${host} (redirected)`, 'forbidden', {
          key: 'networkRedirect',
          vars: { name, host },
        })
      : new RpcError(`${name} may not connect to ${host} (not in permissions.network)`, 'forbidden', {
          key: 'networkHost',
          vars: { name, host },
        });
  };

  for (let redirects = 0; ;) {
    // A hop a redirect led to is refused as such, so the user learns where the request went.
    if (!permissions.allowsUrl(url)) throw refuse(url, redirects > 0);
    let reply;
    try {
      reply = await fetcher.pluginFetch({
        url,
        host: new URL(url).hostname,
        method,
        headers,
        body,
        timeoutMs,
        maxBytes: MAX_MESSAGE_BYTES,
      });
    } catch (error) {
      throw new RpcError(error instanceof Error ? error.message : String(error), 'network');
    }
    const answered = typeof reply.url === 'string' && reply.url !== '' ? reply.url : url;
    if (answered !== url && !permissions.allowsUrl(answered)) throw refuse(answered, true);
    const status = Number(reply.status);
    const location = REDIRECTS.has(status) && redirects < MAX_REDIRECTS ? redirectLocation(reply.headers) : null;
    const next = location === null ? null : nextHop(location, url);
    if (next !== null) {
      redirects++;
      if (status === 303 || ((status === 301 || status === 302) && method === 'POST')) {
        method = 'GET';
        body = null;
      }
      url = next;
      continue;
    }
    return {
      status,
      statusText: typeof reply.statusText === 'string' ? reply.statusText : '',
      headers: Array.isArray(reply.headers) ? (reply.headers as FetchAnswer['headers']) : [],
      url: answered,
      body: reply.body,
    };
  }
}
