import { describe, expect, it } from 'vitest';
import { BackendError } from '../../src/backend/errors';
import {
  ConsentDeclined,
  describe as describeFailure,
  IndexError,
  StoreRefusal,
} from '../../src/features/pluginstore/failures';
import english from '../../src/features/pluginstore/locales/view/en.json';

const backend = (message: string, code = 'io') => new BackendError(code, message);
const NOT_FOUND = 'https://r.example/index.json.minisig answered 404 Not Found';

describe('describing a store failure', () => {
  it.each<[string, unknown, string, Record<string, unknown>]>([
    [
      'a large response',
      backend('limit: the response is larger than 8 MB', 'tooLarge'),
      'tooLarge',
      { detail: 'the response is larger than 8 MB', mb: 8 },
    ],
    ['another limit', backend('limit: the package has more than 10000 entries'), 'limit', {}],
    ['no category', backend('boom'), 'other', { detail: 'boom' }],
    ['an unknown category', backend('weird: thing'), 'other', { detail: 'weird: thing' }],
    ['a category in capitals', backend('Download: x'), 'other', { detail: 'Download: x' }],
    ['a plain Error', new Error('broken'), 'other', { detail: 'broken' }],
    ['a time-out', backend('download: the request timed out', 'cancelled'), 'timeout', {}],
    ['a slow server', backend('download: the server was Too Slow to answer'), 'timeout', {}],
    ['no proxy', backend('download: could not resolve the proxy'), 'net.proxy', {}],
    ['no host', backend('download: could not resolve the host'), 'net.host', {}],
    ['no connection', backend('download: could not connect to the server'), 'net.connect', {}],
    ['no TLS', backend('download: a secure connection to the server could not be made'), 'net.secure', {}],
    ['no answer', backend('download: the server sent no answer'), 'net.noAnswer', {}],
    ['broken off', backend('download: the connection to the server broke off'), 'net.brokeOff', {}],
    ['untrusted', backend("download: the server's certificate is not trusted"), 'net.certificate', {}],
    ['failed', backend('download: the request failed'), 'net.failed', {}],
    ['a transfer text with more after it', backend('download: could not resolve the host (x)'), 'download', {}],
    ['no curl', backend('download: curl is not installed (exec failed)'), 'net.noCurl', {}],
    [
      'a 404',
      backend('download: https://r.example/p.zip answered 404 Not Found', 'notFound'),
      'net.notFound',
      { url: 'https://r.example/p.zip', status: '404' },
    ],
    [
      'another status',
      backend('download: https://r.example/p.zip answered 503'),
      'net.status',
      { url: 'https://r.example/p.zip', status: '503' },
    ],
    [
      'an insecure redirect',
      backend('download: https://r.example/p.zip redirected to an address that is not secure (http://m.example/p.zip)'),
      'net.insecureRedirect',
      { url: 'https://r.example/p.zip', next: 'http://m.example/p.zip' },
    ],
    [
      'a redirect nowhere',
      backend('download: https://r.example/p.zip redirected nowhere'),
      'net.redirect',
      { url: 'https://r.example/p.zip' },
    ],
    [
      'too many redirects',
      backend('download: https://r.example/p.zip redirected more than 5 times'),
      'net.redirect',
      { url: 'https://r.example/p.zip' },
    ],
    ['some other download text', backend('download: the download was cancelled'), 'download', {}],
    [
      'no key',
      backend('signature: no valid registry public key is set (Settings → Preferences → Plugins → Plugin Store)'),
      'noKey',
      {},
    ],
    [
      'a signature download that timed out',
      backend('signature: index.json.minisig could not be downloaded: download: the request timed out'),
      'timeout',
      {},
    ],
    [
      'a signature the server does not have',
      backend(`signature: index.json.minisig could not be downloaded: download: ${NOT_FOUND}`),
      'signature',
      { detail: `index.json.minisig could not be downloaded: download: ${NOT_FOUND}` },
    ],
    [
      'a bad signature',
      backend('signature: the signature does not match index.json'),
      'signature',
      { detail: 'the signature does not match index.json' },
    ],
    [
      'a duplicate with an escaped carriage return',
      backend('unsafe: the package entry "a\\rb.txt" appears twice in the package'),
      'duplicate',
      { name: 'a\rb.txt' },
    ],
    [
      'a duplicate with an escape JSON does not know',
      backend('unsafe: the package entry "a\\u{85}b" appears twice in the package'),
      'duplicate',
      { name: 'a\\u{85}b' },
    ],
    [
      'a file and a folder',
      backend('unsafe: the package entry "Docs" is both a file and a folder'),
      'fileAndFolder',
      { name: 'Docs' },
    ],
    ['another unsafe entry', backend('unsafe: the package entry "x" is a symbolic link'), 'unsafe', {}],
    ['a checksum', backend("checksum: the package's SHA-256 is 00, but 11 was expected"), 'checksum', {}],
    ['a package', backend('package: plugin.json is missing'), 'package', { detail: 'plugin.json is missing' }],
    [
      'a plugin list that is not UTF-8',
      backend('package: index.json is not UTF-8 text', 'invalidInput'),
      'index',
      { detail: 'index.json is not UTF-8 text' },
    ],
    ['an index that cannot be read', new IndexError('index.json must hold an object'), 'index', {}],
  ])('%s', (_, error, key, vars) => {
    const description = describeFailure(error);
    expect(description.key).toBe(`pluginstore:failure.${key}`);
    expect(description.vars).toMatchObject(vars);
    if (!(error instanceof IndexError)) expect(description.vars.detail).toBeDefined();
    // Every key it gives has a text.
    const path = key.split('.');
    let node: unknown = english.failure;
    for (const part of path) node = (node as Record<string, unknown>)[part];
    expect(typeof node).toBe('string');
  });

  it('passes a refusal through with its own key and variables', () => {
    expect(describeFailure(new StoreRefusal('pluginstore:refusal.busy', { name: 'Acme' }))).toEqual({
      key: 'pluginstore:refusal.busy',
      vars: { name: 'Acme' },
    });
  });

  it('keeps the index error message as the detail', () => {
    expect(describeFailure(new IndexError('index.json must hold an object')).vars).toEqual({
      detail: 'index.json must hold an object',
    });
  });

  it('words a declined consent as the user declining', () => {
    expect(new ConsentDeclined().message).toBe('the user declined');
    expect(describeFailure(new ConsentDeclined())).toEqual({
      key: 'pluginstore:failure.other',
      vars: { detail: 'the user declined' },
    });
  });
});
