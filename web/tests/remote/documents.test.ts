import { describe, expect, it, vi } from 'vitest';
import type { FileStat } from '../../src/backend/domains/documents';
import { BackendError } from '../../src/backend/errors';
import { RemoteFileProvider } from '../../src/features/remote/documents/provider';
import { conflictState, resolveRemoteUri } from '../../src/features/remote/documents/resolve';
import type { RemoteService } from '../../src/features/remote/service';
import { parseSites, type RemoteSite } from '../../src/features/remote/sites';
import type { Document } from '../../src/services/documents/document';
import { I18nService } from '../../src/i18n/i18n';
import english from '../../src/features/remote/locales/en.json';

const i18n = new I18nService();
i18n.addBundle('remote', { en: english });

const sites = (...fields: Record<string, unknown>[]): RemoteSite[] => parseSites(JSON.stringify(fields));

describe('which site an address names', () => {
  const twins = sites(
    { id: 'a', protocol: 'sftp', host: 'web.example', port: 22, user: 'me' },
    { id: 'b', protocol: 'sftp', host: 'Web.Example', port: 22, user: 'me' },
    { id: 'other', protocol: 'sftp', host: 'web.example', port: 22, user: 'you' },
  );

  it.each([
    { connected: [], site: 'a', why: 'none connected: the first in the list' },
    { connected: ['b'], site: 'b', why: 'the connected one' },
    { connected: ['a', 'b'], site: 'a', why: 'both connected: the first' },
    { connected: ['other'], site: 'a', why: 'a connected site of another user does not count' },
  ])('$why', ({ connected, site }) => {
    const found = resolveRemoteUri(twins, 'sftp://me@web.example/srv/./x/../a.txt', (id) => connected.includes(id));
    expect(found?.site.id).toBe(site);
    expect(found?.path).toBe('/srv/a.txt');
  });

  it.each([
    { protocol: 'ftpsExplicit', port: 21, matches: true },
    { protocol: 'ftpsImplicit', port: 990, matches: true },
    { protocol: 'ftpsExplicit', port: 990, matches: false },
    { protocol: 'ftpsImplicit', port: 21, matches: false },
    { protocol: 'ftp', port: 21, matches: false },
  ])('"ftps" without a port and a $protocol site on port $port: $matches', ({ protocol, port, matches }) => {
    const list = sites({ id: 's', protocol, host: 'h', port, user: 'u' });
    expect(resolveRemoteUri(list, 'ftps://u@h/f', () => false)?.site.id ?? null).toBe(matches ? 's' : null);
  });

  it.each(['sftp://u@nowhere/x', 'sftp://', 'http://me@web.example/x', '/local/path'])('none for %s', (address) => {
    expect(resolveRemoteUri(twins, address, () => true)).toBeNull();
  });
});

describe('conflict state of a save', () => {
  const known: FileStat = { size: 10, mtimeMs: 5000, readonly: false };
  it.each([
    { known: null, current: known, state: 'none' },
    { known: null, current: null, state: 'none' },
    { known, current: null, state: 'deleted' },
    { known, current: { ...known, size: 11 }, state: 'changed' },
    { known, current: { ...known, mtimeMs: 6000 }, state: 'changed' },
    { known, current: { ...known }, state: 'none' },
    { known, current: { ...known, readonly: true }, state: 'none' },
  ])('$state: $known against $current', ({ known, current, state }) => {
    expect(conflictState(known, current)).toBe(state);
  });
});

/**
 * A remote service over one site whose calls the test scripts; `connect` is how connecting it
 * ends ('connected' for a site connected already).
 */
function fakeService(
  remote: Record<string, unknown>,
  connect: 'connected' | 'declined' | 'reported' = 'connected',
  treeHooks: object | null = null,
) {
  const [site] = sites({ id: 's1', protocol: 'sftp', host: 'h', port: 22, user: 'u' });
  const dialogs = { message: vi.fn(async () => 'cancel') };
  const service = {
    app: { t: i18n.t, dialogs },
    store: { load: async () => {}, sites: { get: () => [site] } },
    isConnected: () => connect === 'connected',
    connectResult: vi.fn(async () => connect),
    whileBusy: (_kind: string, _name: string, run: (signal: AbortSignal) => Promise<unknown>) =>
      run(new AbortController().signal),
    remote,
    treeHooks,
  };
  return { service: service as unknown as RemoteService, dialogs };
}

const ADDRESS = 'sftp://u@h/srv/a.txt';
const STAT: FileStat = { size: 1, mtimeMs: 1, readonly: false };
const TARGET = { encoding: 'utf-8', bom: false, eol: 'lf' as const };
const doc = (diskStat: FileStat | null, path = ADDRESS) => ({ path, diskStat, diskState: null }) as unknown as Document;

describe('the remote file provider', () => {
  it('fails every call with the address as the failure path, keeping code and message', async () => {
    const refusal = new BackendError('permissionDenied', 'denied', '/srv/a.txt');
    const { service } = fakeService({
      remoteStat: async () => Promise.reject(refusal),
      remoteReadText: async () => Promise.reject(refusal),
    });
    const provider = new RemoteFileProvider(service);
    for (const call of [() => provider.stat(ADDRESS), () => provider.read(ADDRESS, {})]) {
      await expect(call()).rejects.toMatchObject({ code: 'permissionDenied', message: 'denied', path: ADDRESS });
    }
  });

  it('fails with "cancelled" when the site is not connected in the end, and "notFound" for no site', async () => {
    const { service } = fakeService({}, 'declined');
    const provider = new RemoteFileProvider(service);
    const declined = await provider.stat(ADDRESS).catch((e: unknown) => e);
    expect(declined).toMatchObject({ code: 'cancelled', message: 'notConnected: not connected', path: ADDRESS });
    expect(provider.describeError(declined)).toEqual({ message: 'Not connected to the server.' });
    const error = await provider.stat('sftp://nobody@h/x').catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'notFound', path: 'sftp://nobody@h/x' });
    expect(provider.describeError(error)).toEqual({
      message: 'No site of the Site Manager matches sftp://nobody@h/x. Add it in the Site Manager to open this file.',
    });
  });

  it('adds nothing to a connect that told the user why it failed', async () => {
    // As after the warning of a changed server identity, or the server's refusal.
    const { service } = fakeService({}, 'reported');
    const provider = new RemoteFileProvider(service);
    const error = await provider.read(ADDRESS, {}).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'cancelled', path: ADDRESS });
    expect(provider.describeError(error)).toBeNull();
  });

  it('writes nothing when the status query of the conflict check fails', async () => {
    const remoteWriteText = vi.fn();
    const { service, dialogs } = fakeService({
      remoteStat: async () => Promise.reject(new BackendError('io', 'timeout: no answer')),
      remoteWriteText,
    });
    const provider = new RemoteFileProvider(service);
    await expect(provider.write(ADDRESS, 'x', TARGET, doc(STAT))).rejects.toMatchObject({
      path: ADDRESS,
      message: 'timeout: no answer',
    });
    expect(remoteWriteText).not.toHaveBeenCalled();
    expect(dialogs.message).not.toHaveBeenCalled();
  });

  it.each([
    { what: 'a copy', document: () => undefined },
    { what: 'a local document under the address', document: () => doc(STAT, '/local/a.txt') },
    { what: 'a remote document under another address', document: () => doc(STAT, 'sftp://u@h/srv/b.txt') },
  ])('saves $what without comparing with the server, and lists the folder again', async ({ document }) => {
    const saved = { kind: 'saved', stat: { size: 1, mtimeMs: 9, readonly: false } };
    const remoteStat = vi.fn(async () => null);
    const remoteWriteText = vi.fn(async () => saved);
    const refreshDir = vi.fn(async () => Promise.reject(new Error('the panel failed')));
    const { service, dialogs } = fakeService({ remoteStat, remoteWriteText }, 'connected', { refreshDir });
    const provider = new RemoteFileProvider(service);
    await expect(provider.write(ADDRESS, 'x', TARGET, document())).resolves.toBe(saved);
    expect(dialogs.message).not.toHaveBeenCalled();
    expect(remoteWriteText).toHaveBeenCalledWith('s1', '/srv/a.txt', 'x', TARGET, { signal: expect.any(AbortSignal) });
    expect(refreshDir).toHaveBeenCalledWith('s1', '/srv');
  });
});

describe('texts of remote document failures', () => {
  const { service } = fakeService({});
  const provider = new RemoteFileProvider(service);
  it.each([
    {
      error: new BackendError('cancelled', 'notConnected: not connected', ADDRESS),
      text: { message: 'Not connected to the server.' },
    },
    {
      error: new BackendError('tooLarge', 'file is 70000000 bytes', ADDRESS),
      text: { message: '"a.txt" is too large to edit (more than 64 MB). Download it instead.' },
    },
    {
      error: new BackendError('notFound', 'no such file', 'ftps://h:990/x/b.md'),
      text: { message: '"b.md" was not found on the server.' },
    },
    {
      error: new BackendError('io', 'broken pipe', '/local/d.txt'),
      text: { message: 'The operation on "d.txt" failed.', detail: 'broken pipe' },
    },
    // Cancelled by the user: nothing to tell.
    { error: new BackendError('cancelled', 'transfer cancelled', ADDRESS), text: null },
  ])('$error.message', ({ error, text }) => {
    expect(provider.describeError(error)).toEqual(text);
  });
});
