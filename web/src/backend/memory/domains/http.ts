// HTTP requests answered by the fake server that tests script.
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryHttp = ReturnType<typeof memoryHttp>;

export function memoryHttp({ http, record }: MemoryContext) {
  return domainObject<T.HttpBackend>()({
    httpRequest(request: T.JsonObject, body?: Uint8Array | null, options: { signal?: AbortSignal } = {}) {
      record('httpRequest', request);
      return http.request(request, body, options.signal);
    },

    // ---- test hooks ----

    /** The fake server itself, to script its answers. */
    http,
    get httpRequests() {
      return http.httpRequests;
    },
  });
}
