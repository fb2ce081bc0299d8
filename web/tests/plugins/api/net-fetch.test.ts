// A plugin's HTTP request against a scripted back-end fetch: the request it sends, the hosts
// checked at every hop, and how redirects are followed.
import { describe, expect, it } from 'vitest';
import { pluginFetch } from '../../../src/features/plugins/api/net-fetch';
import type { PluginFetchRequest } from '../../../src/backend/domains/plugins';
import { PluginPermissions } from '../../../src/base/plugin-manifest/permissions';
import { BackendError } from '../../../src/backend/errors';

type Reply = { status: number; url?: string; location?: string } | Error;

function scripted(replies: Reply[]) {
  const sent: PluginFetchRequest[] = [];
  const fetcher = {
    async pluginFetch(request: PluginFetchRequest) {
      sent.push(request);
      const reply = replies.shift();
      if (!reply) throw new Error('no more replies');
      if (reply instanceof Error) throw reply;
      return {
        status: reply.status,
        statusText: 'Status',
        headers: reply.location ? [{ name: 'LOCATION', value: reply.location }] : [{ name: 'x', value: 'y' }],
        url: reply.url ?? request.url,
        body: new Uint8Array([1, 2]),
      };
    },
  };
  return { sent, fetcher };
}

const context = (fetcher: ReturnType<typeof scripted>['fetcher']) => ({
  name: 'Demo',
  permissions: new PluginPermissions({ network: ['example.com', '*.cdn.test'] }),
  fetcher,
});

async function outcome(promise: Promise<unknown>) {
  try {
    return await promise;
  } catch (error) {
    const e = error as { message: string; code: string; i18n?: unknown };
    return { message: e.message, code: e.code, i18n: e.i18n };
  }
}

describe('a plugin HTTP request', () => {
  it('sends the method upper-cased, the headers, a byte body and the clamped time limit', async () => {
    const { sent, fetcher } = scripted([{ status: 200 }, { status: 200 }, { status: 200 }]);
    const answer = await pluginFetch(context(fetcher), {
      url: 'https://example.com/a?b=1',
      method: 'post',
      headers: [{ name: 'Accept', value: 'text/plain' }],
      body: new Uint8Array([7]),
      timeout: 10,
    });
    expect(sent[0]).toEqual({
      url: 'https://example.com/a?b=1',
      host: 'example.com',
      method: 'POST',
      headers: [{ name: 'Accept', value: 'text/plain' }],
      body: new Uint8Array([7]),
      timeoutMs: 1000,
      maxBytes: 67108864,
    });
    expect(answer).toEqual({
      status: 200,
      statusText: 'Status',
      headers: [{ name: 'x', value: 'y' }],
      url: 'https://example.com/a?b=1',
      body: new Uint8Array([1, 2]),
    });
    await pluginFetch(context(fetcher), { url: 'http://example.com:8080/', body: 'text', timeout: 1e9 });
    await pluginFetch(context(fetcher), { url: 'http://example.com/', timeout: 'soon' });
    expect(sent.slice(1).map((r) => [r.method, r.host, r.body, r.timeoutMs])).toEqual([
      ['GET', 'example.com', null, 120000],
      ['GET', 'example.com', null, 30000],
    ]);
  });

  it.each([
    [{ url: 'not a url' }, 'invalid address: not a url', 'invalid'],
    [{ url: 'x'.repeat(300) }, `invalid address: ${'x'.repeat(200)}`, 'invalid'],
    [{ url: 5 }, 'the url must be a string', 'invalid'],
    [{ url: 'https://example.com/', method: 1 }, 'the method must be a string', 'invalid'],
    [{ url: 'https://example.com/', headers: [{ name: 'a', value: 1 }] }, 'a header value must be a string', 'invalid'],
    [{ url: 'https://example.com/', headers: [{ value: 'v' }] }, 'a header name must be a string', 'invalid'],
    [
      { url: 'https://other.test:8443/x' },
      'Demo may not connect to other.test:8443 (not in permissions.network)',
      'forbidden',
    ],
    [{ url: 'https://cdn.test/' }, 'Demo may not connect to cdn.test (not in permissions.network)', 'forbidden'],
  ])('refuses %j before sending anything', async (params, message, code) => {
    const { sent, fetcher } = scripted([{ status: 200 }]);
    expect(await outcome(pluginFetch(context(fetcher), params))).toMatchObject({ message, code });
    expect(sent).toEqual([]);
  });

  it('checks every redirect target and the address the back end answered from', async () => {
    const away = scripted([{ status: 302, location: 'https://evil.test/steal' }]);
    expect(await outcome(pluginFetch(context(away.fetcher), { url: 'https://example.com/' }))).toEqual({
      message: 'Demo may not connect to evil.test (redirected)',
      code: 'forbidden',
      i18n: { key: 'plugins:hostError.networkRedirect', vars: { name: 'Demo', host: 'evil.test' } },
    });
    expect(away.sent).toHaveLength(1);
    const answeredElsewhere = scripted([{ status: 200, url: 'https://evil.test/' }]);
    expect(
      await outcome(pluginFetch(context(answeredElsewhere.fetcher), { url: 'https://example.com/' })),
    ).toMatchObject({
      message: 'Demo may not connect to evil.test (redirected)',
    });
  });

  it('follows at most 5 redirects and answers the sixth 3xx as it is', async () => {
    const hops = Array.from({ length: 6 }, (_, i) => ({ status: 307, location: `/hop${i + 1}` }));
    const { sent, fetcher } = scripted(hops);
    const answer = (await pluginFetch(context(fetcher), { url: 'https://example.com/start' })) as {
      status: number;
      url: string;
    };
    expect(sent.map((r) => r.url)).toEqual([
      'https://example.com/start',
      'https://example.com/hop1',
      'https://example.com/hop2',
      'https://example.com/hop3',
      'https://example.com/hop4',
      'https://example.com/hop5',
    ]);
    expect([answer.status, answer.url]).toEqual([307, 'https://example.com/hop5']);
  });

  it.each([
    [303, 'PUT', 'GET', null],
    [301, 'POST', 'GET', null],
    [302, 'POST', 'GET', null],
    [307, 'POST', 'POST', new Uint8Array([9])],
    [308, 'PUT', 'PUT', new Uint8Array([9])],
    [302, 'PUT', 'PUT', new Uint8Array([9])],
  ])('after %i a %s goes on as %s', async (status, method, next, body) => {
    const { sent, fetcher } = scripted([{ status, location: 'https://a.cdn.test/next' }, { status: 200 }]);
    await pluginFetch(context(fetcher), { url: 'https://example.com/', method, body: new Uint8Array([9]) });
    expect([sent[1]!.url, sent[1]!.method, sent[1]!.body]).toEqual(['https://a.cdn.test/next', next, body]);
  });

  it('answers a 3xx without a location as it is, and a failed fetch as a network error', async () => {
    const bare = scripted([{ status: 302 }]);
    expect(
      ((await pluginFetch(context(bare.fetcher), { url: 'https://example.com/' })) as { status: number }).status,
    ).toBe(302);
    const failing = scripted([new BackendError('io', 'could not connect to the server')]);
    expect(await outcome(pluginFetch(context(failing.fetcher), { url: 'https://example.com/' }))).toMatchObject({
      message: 'could not connect to the server',
      code: 'network',
    });
  });
});
