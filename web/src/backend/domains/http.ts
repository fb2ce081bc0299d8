// HTTP requests sent by the back end on the page's behalf.
import type { JsonObject } from './common';

export interface HttpResult extends JsonObject {
  body: Uint8Array;
}

export interface HttpBackend {
  httpRequest(request: JsonObject, body?: Uint8Array | null, options?: { signal?: AbortSignal }): Promise<HttpResult>;
}
