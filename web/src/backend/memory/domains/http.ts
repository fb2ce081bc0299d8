// HTTP requests answered by a fake server that tests script.
import { FakeHttpServer } from '../http-server';
import { MemoryTerminal } from './terminal';
import type * as T from '../../types';

export class MemoryHttp extends MemoryTerminal implements T.HttpBackend {
  readonly http = new FakeHttpServer(this.fs);
  httpRequest(request: T.JsonObject, body?: Uint8Array | null, options: { signal?: AbortSignal } = {}) {
    this.record('httpRequest', request);
    return this.http.request(request, body, options.signal);
  }

  // ---- test hooks ----

  get httpRequests() {
    return this.http.httpRequests;
  }
}
