import { describe, expect, it } from 'vitest';
import { mapStore } from '../support/memory-store';
import {
  parseSites,
  RemoteSiteStore,
  serializeSites,
  SITES_FILE,
  type RemoteSite,
} from '../../src/features/remote/sites';
import type { ConfigBackend } from '../../src/backend/domains/config';

const stored = [
  { id: 'a', name: 'Web', protocol: 'sftp', host: 'web.example', port: 2222, user: 'me', auth: 'agent' },
  { id: 'b', name: '', protocol: 'ftp', host: 'ftp.example', port: '2121', auth: 'agent', savePassword: true },
];

describe('reading the sites file', () => {
  it('reads a bare array and an object with "sites" alike, field by field', () => {
    const fromArray = parseSites(JSON.stringify(stored));
    const fromObject = parseSites(JSON.stringify({ version: 1, sites: stored }));
    expect(fromObject).toEqual(fromArray);
    expect(fromArray).toEqual<RemoteSite[]>([
      {
        id: 'a',
        name: 'Web',
        protocol: 'sftp',
        host: 'web.example',
        port: 2222,
        user: 'me',
        auth: 'agent',
        keyPath: null,
        initialDir: null,
        passive: true,
        nameEncoding: 'utf-8',
        savePassword: false,
      },
      {
        // An empty name shows the host; FTP always logs in with a password; a numeric text is a port.
        id: 'b',
        name: 'ftp.example',
        protocol: 'ftp',
        host: 'ftp.example',
        port: 2121,
        user: '',
        auth: 'password',
        keyPath: null,
        initialDir: null,
        passive: true,
        nameEncoding: 'utf-8',
        savePassword: true,
      },
    ]);
  });

  it.each([
    { field: 'protocol', value: 'gopher', expected: { protocol: 'sftp', port: 22 } },
    { field: 'auth', value: 'telepathy', expected: { auth: 'password' } },
    { field: 'port', value: 0, expected: { port: 22 } },
    { field: 'port', value: 65536, expected: { port: 22 } },
    { field: 'port', value: '22x', expected: { port: 22 } },
    { field: 'port', value: 21.5, expected: { port: 22 } },
    { field: 'keyPath', value: '   ', expected: { keyPath: null } },
    { field: 'initialDir', value: '/srv', expected: { initialDir: '/srv' } },
    { field: 'passive', value: 0, expected: { passive: true } },
    { field: 'passive', value: false, expected: { passive: false } },
    { field: 'savePassword', value: 'yes', expected: { savePassword: false } },
    { field: 'password', value: 'hunter2', expected: {} },
  ])('takes $field $value as $expected', ({ field, value, expected }) => {
    const [site] = parseSites(JSON.stringify([{ id: 'x', host: 'h', [field]: value }]));
    expect(site).toMatchObject(expected);
    // Only the known fields are kept, whatever else a record carries.
    expect(Object.keys(site!)).not.toContain('password');
  });

  it('drops records without a host and gives missing or repeated ids new ones', () => {
    const sites = parseSites(
      JSON.stringify([
        { id: 'same', host: 'one' },
        { id: 'same', host: 'two' },
        { host: 'three' },
        { id: 'gone', host: '  ' },
        'not a record',
        null,
      ]),
    );
    expect(sites.map((s) => s.host)).toEqual(['one', 'two', 'three']);
    expect(sites[0]!.id).toBe('same');
    expect(new Set(sites.map((s) => s.id)).size).toBe(3);
    expect(sites[2]!.id).toMatch(/^s[0-9a-z]+$/);
  });

  it.each([
    { name: 'a byte-order mark', text: '\uFEFF[{"id":"a","host":"h"}]', count: 1 },
    { name: 'unparsable text', text: '{"sites": [', count: 0 },
    { name: 'blank text', text: '  \n', count: 0 },
    { name: 'an object without sites', text: '{"version": 1}', count: 0 },
  ])('reads $name', ({ text, count }) => {
    expect(parseSites(text)).toHaveLength(count);
  });

  it('writes version 1, two-space indents and a final newline, and reads it back unchanged', () => {
    const sites = parseSites(JSON.stringify(stored));
    const text = serializeSites(sites);
    expect(text.startsWith('{\n  "version": 1,\n  "sites": [\n    {\n      "id": "a",')).toBe(true);
    expect(text.endsWith('}\n')).toBe(true);
    expect(parseSites(text)).toEqual(sites);
  });
});

function configOver(files: Map<string, string>, failRead = false): ConfigBackend & { writes: number } {
  const store = mapStore(files);
  const config = {
    writes: 0,
    configRead: async (name: string) => {
      if (failRead) throw new Error('disk on fire');
      return store.get(name);
    },
    configWrite: async (name: string, data: string) => {
      config.writes++;
      store.set(name, data);
    },
    configDelete: async () => undefined,
    configList: async () => [],
  };
  return config;
}

describe('the site store', () => {
  it('loads once and rewrites nothing after an unreadable file until a save', async () => {
    const files = new Map([[SITES_FILE, '{ broken']]);
    const config = configOver(files);
    const store = new RemoteSiteStore(config);
    expect(store.load()).toBe(store.load());
    await store.load();
    expect(store.sites.get()).toEqual([]);
    expect(config.writes).toBe(0);
    expect(files.get(SITES_FILE)).toBe('{ broken');

    const [site] = parseSites('[{"id":"n","host":"new.example"}]');
    await store.save([site!]);
    expect(store.get('n')?.host).toBe('new.example');
    expect(parseSites(files.get(SITES_FILE)!)).toEqual([site]);
  });

  it('logs a failed read and keeps the list', async () => {
    const errors: unknown[][] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => void errors.push(args);
    try {
      const store = new RemoteSiteStore(configOver(new Map(), true));
      await store.load();
      expect(store.sites.get()).toEqual([]);
      expect(errors[0]?.[0]).toBe('[vantorel] could not read remote/sites.json');
    } finally {
      console.error = original;
    }
  });
});
