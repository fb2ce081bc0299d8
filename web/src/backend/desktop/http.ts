// HTTP requests sent by the back end.
import type { HttpBackend, HttpResponse } from '../domains/http';
import { withAbort } from '../jobs';
import { unpackFrame } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopHttp(io: DesktopCaller): HttpBackend {
  return {
    httpRequest: (request, body, options = {}) => {
      const id = io.ids.next('http');
      return withAbort(
        options.signal,
        'the request was cancelled',
        () => io.call('http_cancel', { id }),
        async () => {
          const { head, payload } = unpackFrame(
            await io.send('http_request', body ?? new Uint8Array(0), { id, request }),
          );
          return { ...head, body: payload.slice() } as HttpResponse;
        },
      );
    },
  };
}
