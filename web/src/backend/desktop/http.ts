// HTTP requests sent by the back end.
import { withAbort } from '../jobs';
import { unpackFrame } from '../wire';
import { DesktopTerminal } from './terminal';
import type * as T from '../types';

export class DesktopHttp extends DesktopTerminal implements T.HttpBackend {
  httpRequest(request: T.JsonObject, body?: Uint8Array | null, options: { signal?: AbortSignal } = {}) {
    const id = this.ids.next('http');
    return withAbort(
      options.signal,
      'the request was cancelled',
      () => this.call('http_cancel', { id }),
      async () => {
        const { head, payload } = unpackFrame(
          await this.callRaw('http_request', body ?? new Uint8Array(0), { id, request }),
        );
        return { ...head, body: payload.slice() } as T.HttpResponse;
      },
    );
  }
}
