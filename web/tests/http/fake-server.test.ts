import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { FAKE_HTTP_HOST, FAKE_SELF_SIGNED_HOST } from '../../src/backend/memory/http-server';
import { mapStore } from '../support/map-store';

const request = (url: string, extra: Record<string, unknown> = {}) => ({
  url,
  method: 'GET',
  headers: [],
  timeoutMs: 0,
  followRedirects: true,
  verifyTls: true,
  decompress: true,
  maxBytes: 52_428_800,
  ...extra,
});

describe("the preview's fake HTTP server", () => {
  const backend = new MemoryBackend({ store: mapStore() });
  const base = `http://${FAKE_HTTP_HOST}`;

  it('follows redirects up to the limit and reports the chain', async () => {
    const followed = await backend.httpRequest(request(`${base}/redirect/2`));
    expect(followed).toMatchObject({ status: 200, redirects: 2, url: `${base}/redirect/0` });
    expect(followed.redirectChain).toEqual([
      { status: 302, location: '/redirect/1' },
      { status: 302, location: '/redirect/0' },
    ]);
    expect(await backend.httpRequest(request(`${base}/redirect/2`, { followRedirects: false }))).toMatchObject({
      status: 302,
      redirects: 0,
    });
    await expect(backend.httpRequest(request(`${base}/redirect/11`))).rejects.toMatchObject({
      code: 'io',
      message: 'too many redirects',
    });
  });

  it('cuts bodies at the limit, sends none for HEAD and echoes what it got', async () => {
    const cut = await backend.httpRequest(request(`${base}/bytes/100`, { maxBytes: 10 }));
    expect(cut).toMatchObject({ bodySize: 100, truncated: true });
    expect(cut.body).toHaveLength(10);
    const head = await backend.httpRequest(request(`${base}/json`, { method: 'HEAD' }));
    expect(head).toMatchObject({ bodySize: 0, truncated: false });
    const echo = await backend.httpRequest(
      request(`${base}/echo?a=1`, { method: 'PUT', headers: [{ name: 'X-A', value: 'b' }] }),
      new TextEncoder().encode('hi'),
    );
    expect(JSON.parse(new TextDecoder().decode(echo.body))).toMatchObject({
      method: 'PUT',
      query: { a: '1' },
      headers: { 'x-a': 'b' },
      body: 'hi',
    });
    expect(backend.httpRequests.at(-1)!.request).toMatchObject({ method: 'PUT' });
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    [
      'an unknown host',
      request('http://elsewhere.test/'),
      'notFound',
      'could not resolve the host (Could not resolve host: elsewhere.test)',
    ],
    [
      'an untrusted certificate',
      request(`https://${FAKE_SELF_SIGNED_HOST}/json`),
      'io',
      "the server's certificate is not trusted",
    ],
    ['another scheme', request('ftp://x/'), 'invalidInput', 'only http:// and https:// addresses can be requested'],
    ['a method that is no token', request(`${base}/json`, { method: 'GE T' }), 'invalidInput', 'invalid method: GE T'],
  ])('refuses %s', async (_, req, code, message) => {
    await expect(backend.httpRequest(req)).rejects.toMatchObject({ code, message });
  });

  it('answers the self-signed host when certificates are not checked, and a cancel at once', async () => {
    expect(
      await backend.httpRequest(request(`https://${FAKE_SELF_SIGNED_HOST}/status/204`, { verifyTls: false })),
    ).toMatchObject({ status: 204 });
    const controller = new AbortController();
    const slow = backend.httpRequest(request(`${base}/delay/60000`), null, { signal: controller.signal });
    controller.abort();
    await expect(slow).rejects.toMatchObject({ code: 'cancelled', message: 'the request was cancelled' });
  });

  it('reads file bytes up to a clamped limit', async () => {
    backend.writeFiles({ '/home/user/f.bin': new Uint8Array([1, 2, 3]) });
    expect(Array.from(await backend.readFileBytes('/home/user/f.bin', 3.9))).toEqual([1, 2, 3]);
    await expect(backend.readFileBytes('/home/user/f.bin', 2)).rejects.toMatchObject({
      code: 'tooLarge',
      message: 'the file is larger than 2 bytes',
    });
    await expect(backend.readFileBytes('/home/user', 10)).rejects.toMatchObject({
      code: 'isDirectory',
      message: 'the path is a folder',
    });
    await expect(backend.readFileBytes('/home/user/none', 10)).rejects.toMatchObject({ code: 'notFound' });
  });
});
