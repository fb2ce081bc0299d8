// HTTP requests sent by the back end on the page's behalf.
import { arg, command, replying, shape, type TypeOf } from '../contract';

/** A name and value of a header, in the order sent or received. */
export const httpHeaderShape = shape.record('HttpHeader', { name: shape.string, value: shape.string });
export type HttpHeader = TypeOf<typeof httpHeaderShape>;

/** What the back end sends for the page; the body travels beside this record. */
export const httpRequestShape = shape.record('HttpRequest', {
  url: shape.string,
  method: shape.string,
  headers: shape.array(httpHeaderShape),
  timeoutMs: shape.integer,
  followRedirects: shape.boolean,
  verifyTls: shape.boolean,
  decompress: shape.boolean,
  maxBytes: shape.integer,
});
export type HttpRequest = TypeOf<typeof httpRequestShape>;

/** A plugin fetch's answer: the response's head with its body bytes. */
export type HttpResult = {
  status: number;
  statusText: string;
  headers: HttpHeader[];
  url: string;
  body: Uint8Array;
};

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
  httpRequest(
    request: HttpRequest,
    body?: Uint8Array | null,
    options?: { signal?: AbortSignal },
  ): Promise<HttpResponse>;
}

export const httpCommands = {
  /** The body is the request's; the reply a byte frame: the HttpResponse but `body`, then the body. */
  http_request: command<Uint8Array>()(
    { id: arg.string, request: arg.record(httpRequestShape) },
    { body: true, reply: 'bytes', cancel: 'http_cancel' },
  ),
  http_cancel: replying(shape.null)({ id: arg.string }),
};
