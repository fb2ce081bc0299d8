import { describe, expect, it } from 'vitest';
import type { ManifestPermissions } from '../../../src/base/plugin-manifest/permissions';
import { addedRequests, permissionRequests } from '../../../src/base/plugin-manifest/requests';

describe('permission requests', () => {
  it('lists one request per granted permission in the fixed order, with hosts and scope', () => {
    const permissions: ManifestPermissions = {
      notifications: true,
      network: ['api.example.com', '*.cdn.example'],
      'fs.read': { scope: 'workspace' },
      'editor.read': true,
      'clipboard.write': false,
    };
    expect(permissionRequests(permissions)).toEqual([
      { permission: 'editor.read' },
      { permission: 'fs.read', scope: 'workspace' },
      { permission: 'network', hosts: ['api.example.com', '*.cdn.example'] },
      { permission: 'notifications' },
    ]);
  });

  it('asks for nothing without permissions, or with an empty host list', () => {
    expect(permissionRequests(undefined)).toEqual([]);
    expect(permissionRequests({ network: [] })).toEqual([]);
  });
});

describe('added requests', () => {
  it.each<[string, ManifestPermissions, ManifestPermissions, ReturnType<typeof addedRequests>]>([
    [
      'the same hosts and scope',
      { network: ['a.example', '*.b.example'], 'fs.read': { scope: 'any' } },
      { network: ['*.b.example', 'a.example'], 'fs.read': { scope: 'any' } },
      [],
    ],
    ['a "*." pattern under a wider old one', { network: ['*.example'] }, { network: ['*.a.example'] }, []],
    ['a host under an old "*." pattern', { network: ['*.example'] }, { network: ['api.example'] }, []],
    [
      'the domain itself is not under its "*." pattern',
      { network: ['*.example'] },
      { network: ['example', 'x.example'] },
      [{ permission: 'network', hosts: ['example'] }],
    ],
    [
      'a wider "*." pattern than the old one',
      { network: ['*.a.example'] },
      { network: ['*.example'] },
      [{ permission: 'network', hosts: ['*.example'] }],
    ],
    [
      'a plain host does not cover its "*." pattern',
      { network: ['a.example'] },
      { network: ['*.a.example'] },
      [{ permission: 'network', hosts: ['*.a.example'] }],
    ],
    [
      'workspace to any',
      { 'fs.read': { scope: 'workspace' } },
      { 'fs.read': { scope: 'any' } },
      [{ permission: 'fs.read', scope: 'any' }],
    ],
    ['any to workspace', { 'fs.read': { scope: 'any' } }, { 'fs.read': { scope: 'workspace' } }, []],
    [
      'userSelected to workspace',
      { 'fs.read': { scope: 'userSelected' } },
      { 'fs.read': { scope: 'workspace' } },
      [{ permission: 'fs.read', scope: 'workspace' }],
    ],
    [
      'new switches in order, old ones not again',
      { 'editor.read': true },
      { notifications: true, 'editor.read': true, 'clipboard.read': true, 'fs.read': { scope: 'userSelected' } },
      [
        { permission: 'fs.read', scope: 'userSelected' },
        { permission: 'clipboard.read' },
        { permission: 'notifications' },
      ],
    ],
    ['a permission dropped', { 'editor.write': true, network: ['a.example'] }, {}, []],
  ])('%s', (_, before, after, expected) => {
    expect(addedRequests(before, after)).toEqual(expected);
  });
});
