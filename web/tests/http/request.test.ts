import { describe, expect, it } from 'vitest';
import { paramsFromUrl, urlFromParams } from '../../src/features/http/model/query';
import {
  emptyRequest,
  readHistoryEntry,
  readRequest,
  type HttpRequestSpec,
} from '../../src/features/http/model/records';
import { redactForHistory } from '../../src/features/http/model/redact';
import { resolveVariables, variableMap } from '../../src/features/http/model/variables';
import { buildWireRequest, normalizeUrl, sendOptions, type SendOptions } from '../../src/features/http/model/wire';

const OPTIONS: SendOptions = { timeoutMs: 30000, followRedirects: true, verifyTls: true, maxBytes: 52428800 };
const noFiles = async () => {
  throw new Error('no file expected');
};
const spec = (change: Partial<HttpRequestSpec>): HttpRequestSpec => ({ ...emptyRequest(), ...change });
const text = (bytes: Uint8Array | null) => (bytes ? new TextDecoder().decode(bytes) : null);

describe('params and address', () => {
  it('keeps the table and the address in step, disabled rows only in the table', () => {
    const parsed = paramsFromUrl('http://h/p?a=1&b#top');
    expect(parsed).toEqual([
      { key: 'a', value: '1', enabled: true },
      { key: 'b', value: '', enabled: true },
    ]);
    const disabled = [parsed[0]!, { ...parsed[1]!, enabled: false }];
    expect(urlFromParams('http://h/p?a=1&b#top', disabled)).toBe('http://h/p?a=1#top');
    expect(paramsFromUrl('http://h/p?a=2&c=3', disabled)).toEqual([
      { key: 'a', value: '2', enabled: true },
      { key: 'c', value: '3', enabled: true },
      { key: 'b', value: '', enabled: false },
    ]);
    expect(urlFromParams('http://h/p?x#top', [{ key: 'b', value: '', enabled: true }])).toBe('http://h/p?b#top');
  });
});

describe('variables', () => {
  const rows = (value: string) => [{ key: ' base ', value, enabled: true }];
  it.each<[string, ReturnType<typeof variableMap>, string]>([
    ['the file wins', variableMap(rows('1'), rows('2'), new Map([['base', '3']])), '3'],
    ['then the environment', variableMap(rows('1'), rows('2'), null), '2'],
    ['disabled rows do not count', variableMap(rows('1'), [{ key: 'base', value: '2', enabled: false }], null), '1'],
  ])('%s', (_, map, expected) => {
    expect(resolveVariables('{{ base }}', map)).toBe(expected);
  });

  it('resolves chains, leaves unknown names and stops a self-reference after five passes', () => {
    const chain = new Map([
      ['a', '{{b}}'],
      ['b', '{{c}}'],
      ['c', 'x'],
    ]);
    expect(resolveVariables('{{a}}/{{nope}}', chain)).toBe('x/{{nope}}');
    // Each pass wraps once more: five passes leave five layers and the reference.
    expect(resolveVariables('{{me}}', new Map([['me', '({{me}})']]))).toBe('((((({{me}})))))');
  });

  it('gives a new UUID at every use of a dynamic name', () => {
    const [a, b] = resolveVariables('{{$guid}} {{$uuid}}', new Map()).split(' ');
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a).not.toBe(b);
  });
});

describe('wire request', () => {
  it.each([
    ['a b', 'http://a%20b'],
    ['%', 'http://%25'],
    ['h/%41%4', 'http://h/%41%254'],
    ['https://h/ç?q=[1]', 'https://h/%C3%A7?q=[1]'],
  ])('address %s is sent as %s', (typed, sent) => {
    expect(normalizeUrl(typed)).toBe(sent);
  });

  it.each<[string, Record<string, unknown>, Partial<SendOptions>]>([
    ['the defaults', {}, { timeoutMs: 30000, maxBytes: 52_428_800, followRedirects: true, verifyTls: true }],
    ['size 300 is capped', { 'http.maxResponseMB': 300 }, { maxBytes: 268_435_456 }],
    [
      'size 0 falls back',
      { 'http.maxResponseMB': 0, 'http.timeoutSeconds': 0 },
      { maxBytes: 52_428_800, timeoutMs: 0 },
    ],
    [
      'fractional timeout',
      { 'http.timeoutSeconds': 2.5, 'http.verifyTls': false },
      { timeoutMs: 2500, verifyTls: false },
    ],
  ])('send options: %s', (_, settings, expected) => {
    const defaults: Record<string, unknown> = {
      'http.timeoutSeconds': 30,
      'http.followRedirects': true,
      'http.verifyTls': true,
      'http.maxResponseMB': 50,
    };
    expect(sendOptions((key) => (key in settings ? settings[key] : defaults[key]))).toMatchObject(expected);
  });

  it('adds authentication unless a header of that name exists, and API keys in the query', async () => {
    const basic = await buildWireRequest(
      spec({ url: 'h', auth: { ...emptyRequest().auth, type: 'basic', username: 'ü' } }),
      new Map(),
      OPTIONS,
      noFiles,
    );
    expect(basic.wire.headers).toEqual([{ name: 'Authorization', value: `Basic ${btoa('\u00c3\u00bc:')}` }]);
    const explicit = await buildWireRequest(
      spec({
        url: 'h',
        headers: [{ key: 'authorization', value: 'mine', enabled: true }],
        auth: { ...emptyRequest().auth, type: 'bearer', token: 't' },
      }),
      new Map(),
      OPTIONS,
      noFiles,
    );
    expect(explicit.wire.headers).toEqual([{ name: 'authorization', value: 'mine' }]);
    const query = await buildWireRequest(
      spec({
        url: 'h/p?a=1#f',
        auth: { ...emptyRequest().auth, type: 'apikey', key: 'api key', value: '{{k}}!', in: 'query' },
      }),
      new Map([['k', 'v']]),
      OPTIONS,
      noFiles,
    );
    expect(query.wire.url).toBe('http://h/p?a=1&api%20key=v%21#f');
  });

  it('sends an empty raw body as none but keeps its content type; a user type of any case wins', async () => {
    const empty = await buildWireRequest(
      spec({ url: 'h', body: { ...emptyRequest().body, mode: 'raw' } }),
      new Map(),
      OPTIONS,
      noFiles,
    );
    expect(empty.body).toBeNull();
    expect(empty.wire.headers).toEqual([{ name: 'Content-Type', value: 'application/json' }]);
    const form = await buildWireRequest(
      spec({
        url: 'h',
        headers: [{ key: 'content-TYPE', value: 'x/y', enabled: true }],
        body: {
          ...emptyRequest().body,
          mode: 'urlencoded',
          form: [
            { key: 'a b', value: "it's", enabled: true },
            { key: 'off', value: '1', enabled: false },
          ],
        },
      }),
      new Map(),
      OPTIONS,
      noFiles,
    );
    expect(text(form.body)).toBe('a%20b=it%27s');
    expect(form.wire.headers).toEqual([{ name: 'content-TYPE', value: 'x/y' }]);
  });

  it('builds a multipart body with file parts and replaces the user content type', async () => {
    const read: Array<[string, number]> = [];
    const built = await buildWireRequest(
      spec({
        url: 'h',
        method: 'POST',
        headers: [{ key: 'Content-Type', value: 'text/plain', enabled: true }],
        body: {
          ...emptyRequest().body,
          mode: 'multipart',
          multipart: [
            { key: 'note', value: 'hi', enabled: true, kind: 'text' },
            { key: 'up"load', value: '/tmp/dir/Photo.PNG', enabled: true, kind: 'file' },
          ],
        },
      }),
      new Map(),
      OPTIONS,
      async (path, max) => {
        read.push([path, max]);
        return new Uint8Array([1, 2]);
      },
      'BOUND',
    );
    expect(read).toEqual([['/tmp/dir/Photo.PNG', 67_108_864]]);
    expect(built.wire.headers).toEqual([{ name: 'Content-Type', value: 'multipart/form-data; boundary=BOUND' }]);
    expect(text(built.body)).toBe(
      '--BOUND\r\nContent-Disposition: form-data; name="note"\r\n\r\nhi\r\n' +
        '--BOUND\r\nContent-Disposition: form-data; name="up%22load"; filename="Photo.PNG"\r\nContent-Type: image/png\r\n\r\n\x01\x02\r\n' +
        '--BOUND--\r\n',
    );
  });
});

describe('history redaction', () => {
  it('blanks literal secrets and keeps variable references', () => {
    const redacted = redactForHistory(
      spec({
        url: 'https://h/?q=1',
        headers: [
          { key: 'Authorization', value: 'Bearer abc123', enabled: true },
          { key: 'Cookie', value: 'sid=42', enabled: true },
          { key: 'proxy-authorization', value: 'Basic {{proxyCred}}', enabled: true },
          { key: 'X-Api-Key', value: 'k-literal', enabled: true },
          { key: 'Accept', value: 'text/plain', enabled: true },
        ],
        auth: {
          type: 'apikey',
          token: 'tok',
          username: 'alice',
          password: 'pw',
          key: 'x-api-key',
          value: '{{apiKey}}',
          in: 'header',
        },
      }),
    );
    expect(redacted.headers.map((h) => h.value)).toEqual(['', '', 'Basic {{proxyCred}}', '', 'text/plain']);
    expect(redacted.auth).toMatchObject({ token: '', username: 'alice', password: '', value: '{{apiKey}}' });
    expect(redacted.url).toBe('https://h/?q=1');
  });

  it.each([
    ['https://bob:s3cret@h/p?q=1', 'https://bob:@h/p?q=1'],
    ['https://bob:{{pw}}@h/', 'https://bob:{{pw}}@h/'],
    ['https://bob@h/', 'https://bob@h/'],
    ['https://h/a@b', 'https://h/a@b'],
    ['ftp://u:p:q@x@h/', 'ftp://u:@h/'],
  ])('drops a literal password from the address %s', (url, expected) => {
    expect(redactForHistory(spec({ url })).url).toBe(expected);
  });
});

describe('lenient reading', () => {
  it('gives defaults for members of the wrong type', () => {
    expect(
      readRequest({
        method: 'post',
        url: 5,
        params: [{ key: 'a', value: true, enabled: 'x' }],
        body: { mode: 'form', rawType: 'yaml' },
        auth: { type: 'digest', in: 'cookie' },
      }),
    ).toEqual({
      ...emptyRequest(),
      method: 'POST',
      params: [{ key: 'a', value: '', enabled: true }],
    });
    const entry = readHistoryEntry({ at: 'yesterday', status: '200', timeMs: 5, error: 3 });
    expect(entry).toMatchObject({ at: 0, status: null, timeMs: 5 });
    expect(entry.id).toMatch(/^r/);
    expect('error' in entry).toBe(false);
  });
});
