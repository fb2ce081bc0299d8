import { describe, expect, it } from 'vitest';
import {
  PERMISSION_NAMES,
  PERMISSION_PHRASES,
  PluginPermissions,
  permissionPhraseKey,
  type ManifestPermissions,
} from '../../../src/base/plugin-manifest/permissions';

describe('PluginPermissions', () => {
  it.each<[string, ManifestPermissions | null, string[], string | null, string[]]>([
    ['no manifest', null, [], null, []],
    ['nothing declared', {}, [], null, []],
    [
      'everything, declared out of order',
      {
        notifications: true,
        network: ['example.com'],
        'clipboard.write': true,
        'fs.read': { scope: 'any' },
        'clipboard.read': true,
        'documents.read': true,
        'editor.write': true,
        'editor.read': true,
      },
      [...PERMISSION_NAMES],
      'any',
      ['example.com'],
    ],
    [
      'switches that are off, and no hosts',
      { 'editor.read': false, 'editor.write': true, network: [] },
      ['editor.write'],
      null,
      [],
    ],
    [
      'empty host patterns left out',
      { network: ['', '*.example.org'], 'fs.read': { scope: 'userSelected' } },
      ['fs.read', 'network'],
      'userSelected',
      ['*.example.org'],
    ],
  ])('%s', (_name, declared, list, scope, hosts) => {
    const permissions = new PluginPermissions(declared);
    expect(permissions.list()).toEqual(list);
    expect(permissions.fsScope).toBe(scope);
    expect(permissions.hosts).toEqual(hosts);
    for (const name of PERMISSION_NAMES) expect(permissions.has(name)).toBe(list.includes(name));
  });

  it.each([
    ['https://a.example.com/path?q=1', true],
    ['http://b.a.example.com:8080/', true],
    ['HTTPS://A.Example.COM./x', true],
    ['https://example.com/', false],
    ['https://user:pw@a.example.com/', false],
    ['https://user@a.example.com/', false],
    ['https://:pw@a.example.com/', false],
    ['https://a.example.com../', false],
    ['https://aexample.com/', false],
    ['https://a.example.com.evil.net/', false],
    ['ftp://a.example.com/', false],
    ['ws://a.example.com/', false],
    ['file:///etc/passwd', false],
    ['a.example.com', false],
    ['not a url', false],
    ['https://api.exact.net/v1', true],
    ['https://API.EXACT.NET./v1', true],
    ['https://x.api.exact.net/v1', false],
    ['https://exact.net/v1', false],
  ])('allowsUrl(%j) is %s', (url, expected) => {
    const permissions = new PluginPermissions({ network: ['*.example.com', 'api.exact.net'] });
    expect(permissions.allowsUrl(url)).toBe(expected);
  });

  it('allows no address without hosts', () => {
    expect(new PluginPermissions({ 'editor.read': true }).allowsUrl('https://example.com/')).toBe(false);
  });

  it('has a consent phrase for every permission', () => {
    expect(Object.keys(PERMISSION_PHRASES).sort()).toEqual([...PERMISSION_NAMES].sort());
    expect(permissionPhraseKey('fs.read')).toBe('plugins:permission.fs.read');
    expect(PERMISSION_PHRASES.network).toBe('use the network');
  });
});
