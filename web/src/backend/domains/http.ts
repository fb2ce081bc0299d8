// HTTP requests sent by the back end on the page's behalf.
import { arg, command } from '../contract';
import type { JsonObject } from './common';

/** A reply's JSON head with its body bytes. */
export interface HttpResult extends JsonObject {
  body: Uint8Array;
}

export type HttpTiming = {
  totalMs: number;
  dnsMs: number | null;
  connectMs: number | null;
  tlsMs: number | null;
  ttfbMs: number | null;
  downloadMs: number | null;
};

/** What `httpRequest` answers; the body is cut at the request's byte limit (`truncated`). */
export type HttpResponse = {
  status: number;
  statusText: string;
  httpVersion: string;
  headers: Array<{ name: string; value: string }>;
  url: string;
  redirects: number;
  redirectChain: Array<{ status: number; location: string }>;
  bodySize: number;
  truncated: boolean;
  timing: HttpTiming;
  remoteAddress?: string;
  body: Uint8Array;
};

export interface HttpBackend {
  httpRequest(request: JsonObject, body?: Uint8Array | null, options?: { signal?: AbortSignal }): Promise<HttpResponse>;
}

export const httpCommands = {
  /** The body is the request's; the reply a byte frame: the HttpResponse but `body`, then the body. */
  http_request: command<Uint8Array>()(
    { id: arg.string, request: arg.object<JsonObject>() },
    { body: true, reply: 'bytes', cancel: 'http_cancel' },
  ),
  http_cancel: command<null>()({ id: arg.string }),
};
