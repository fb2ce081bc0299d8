import { describe, expect, it } from 'vitest';
import {
  joinRemotePath,
  normalizeRemotePath,
  parentRemotePath,
  parseRemoteUri,
  remoteBaseName,
  siteMatchesUri,
  siteUri,
} from '../../src/features/remote/address';
import { parseSites, type RemoteSite } from '../../src/features/remote/sites';

const site = (fields: Record<string, unknown>): RemoteSite => parseSites(JSON.stringify([{ id: 'x', ...fields }]))[0]!;

describe('site addresses', () => {
  it.each([
    {
      fields: { host: 'web.example', port: 22, user: 'me' },
      path: '/srv/a.txt',
      uri: 'sftp://me@web.example/srv/a.txt',
    },
    { fields: { host: 'web.example', port: 2222 }, path: 'srv//./x/../b', uri: 'sftp://web.example:2222/srv/b' },
    { fields: { host: ' ::1 ', user: ' ' }, path: '/', uri: 'sftp://[::1]/' },
    { fields: { host: '[fe80::1]', port: 2200 }, path: '/', uri: 'sftp://[fe80::1]:2200/' },
    { fields: { host: 'h', user: 'a b@c' }, path: '/', uri: 'sftp://a%20b%40c@h/' },
    { fields: { host: 'h', protocol: 'ftp', port: 21 }, path: '/', uri: 'ftp://h/' },
    { fields: { host: 'h', protocol: 'ftpsExplicit', port: 990 }, path: '/', uri: 'ftps://h:990/' },
    { fields: { host: 'h', protocol: 'ftpsImplicit', port: 990 }, path: '/', uri: 'ftps://h/' },
  ])('$uri', ({ fields, path, uri }) => {
    const record = site(fields);
    expect(siteUri(record, path)).toBe(uri);
    // Every address names the site it came from.
    expect(siteMatchesUri(record, parseRemoteUri(uri)!)).toBe(true);
  });

  it.each([
    { text: 'SFTP://Me@Host:2222', uri: { scheme: 'sftp', user: 'Me', host: 'Host', port: 2222, path: '/' } },
    { text: 'ftp://u%ZZ@h/a/../b', uri: { scheme: 'ftp', user: 'u%ZZ', host: 'h', port: null, path: '/b' } },
    { text: 'ftps://a@b@h/x', uri: { scheme: 'ftps', user: 'a@b', host: 'h', port: null, path: '/x' } },
    { text: 'sftp://[::1]:22/x', uri: { scheme: 'sftp', user: '', host: '::1', port: 22, path: '/x' } },
    { text: 'sftp://[::1', uri: null },
    { text: 'sftp://[::1]x/', uri: null },
    { text: 'sftp:///x', uri: null },
    { text: 'sftp://h:0/', uri: null },
    { text: 'sftp://h:65536/', uri: null },
    { text: 'sftp://h:123456/', uri: null },
    { text: 'sftp://h:/', uri: null },
    { text: 'http://h/', uri: null },
  ])('parses $text', ({ text, uri }) => {
    expect(parseRemoteUri(text)).toEqual(uri);
  });

  it('matches by scheme, host without case, port with its default, and the exact user', () => {
    const explicit = site({ host: 'H.example', protocol: 'ftpsExplicit', port: 21, user: 'me' });
    const implicit = site({ host: 'h.example', protocol: 'ftpsImplicit', port: 990, user: 'me' });
    const uri = parseRemoteUri('ftps://me@h.EXAMPLE/')!;
    expect(siteMatchesUri(explicit, uri)).toBe(true);
    expect(siteMatchesUri(implicit, uri)).toBe(true);
    expect(siteMatchesUri(explicit, parseRemoteUri('ftps://Me@h.example/')!)).toBe(false);
    expect(siteMatchesUri(explicit, parseRemoteUri('ftp://me@h.example/')!)).toBe(false);
    expect(siteMatchesUri(implicit, parseRemoteUri('ftps://me@h.example:21/')!)).toBe(false);
  });
});

describe('remote paths', () => {
  it.each([
    ['', '/'],
    ['a/b/', '/a/b'],
    ['/a/./b/../../..', '/'],
    ['//a//b', '/a/b'],
  ])('normalises %j to %j', (path, normal) => expect(normalizeRemotePath(path)).toBe(normal));

  it('joins, takes parents and base names', () => {
    expect(joinRemotePath('/srv', 'www/../a.txt')).toBe('/srv/a.txt');
    expect(joinRemotePath('/srv', '/etc/x')).toBe('/etc/x');
    expect([parentRemotePath('/'), parentRemotePath('/a'), parentRemotePath('/a/b/')]).toEqual([null, '/', '/a']);
    expect([remoteBaseName('/'), remoteBaseName('/a/b.txt')]).toEqual(['', 'b.txt']);
  });
});
