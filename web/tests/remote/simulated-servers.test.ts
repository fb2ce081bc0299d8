// The browser preview's simulated servers, as the remote front end and its tests rely on them.
import { describe, expect, it } from 'vitest';
import { BackendError } from '../../src/backend/errors';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { mapStore } from '../support/memory-store';

const site = { id: 's1', protocol: 'sftp', host: 'Sim.Example', port: 22, user: 'dev', auth: 'agent' };

async function connected(store = mapStore()) {
  const backend = new MemoryBackend({ store });
  const first = await backend.remoteConnect({ site });
  if (first.kind !== 'hostKeyUnknown') throw new Error(`expected an unknown key, got ${first.kind}`);
  await backend.remoteTrustHost(first.hostKey);
  expect(await backend.remoteConnect({ site })).toEqual({ kind: 'connected', home: '/home/dev', keychain: 'none' });
  return backend;
}

const failure = (promise: Promise<unknown>) =>
  promise.then(
    () => null,
    (error: unknown) => {
      const { code, message, path } = BackendError.from(error);
      return { code, message, path };
    },
  );

describe('simulated remote servers', () => {
  it('derives a stable fingerprint from host and port, and remembers trust across a reload', async () => {
    const store = mapStore();
    const backend = new MemoryBackend({ store });
    const a = await backend.remoteConnect({ site });
    const b = await backend.remoteConnect({ site: { ...site, port: 2222 } });
    if (a.kind !== 'hostKeyUnknown' || b.kind !== 'hostKeyUnknown') throw new Error('expected unknown keys');
    expect(a.hostKey.fingerprint).toMatch(/^SHA256:[A-Za-z0-9+/]{43}$/);
    expect(b.hostKey.fingerprint).not.toBe(a.hostKey.fingerprint);
    await backend.remoteTrustHost(a.hostKey);
    expect((await new MemoryBackend({ store }).remoteConnect({ site })).kind).toBe('connected');
    expect(await backend.remoteForgetHost('sim.example', 22)).toBe(true);
    expect(await backend.remoteForgetHost('sim.example', 22)).toBe(false);
  });

  it('refuses sites the back end refuses, and operations on sites not connected', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    expect(await failure(backend.remoteConnect({ site: { ...site, id: ' ' } }))).toMatchObject({
      code: 'invalidInput',
      message: 'the site has no host',
    });
    expect(await failure(backend.remoteConnect({ site: { ...site, port: 0 } }))).toMatchObject({
      message: 'invalid port',
    });
    expect(await failure(backend.remoteConnect({ site: { ...site, protocol: 'ftp' } }))).toMatchObject({
      message: 'FTP logs in with a password',
    });
    expect(await failure(backend.remoteList('s1', '/'))).toMatchObject({
      code: 'io',
      message: 'notConnected: the site is not connected',
    });
  });

  it('seeds the home folder and lists by the bytes of the names', async () => {
    const backend = await connected();
    await backend.remoteCreateFile('s1', '/home/dev/B.txt');
    await backend.remoteMkdir('s1', 'home/dev/a');
    const rows = await backend.remoteList('s1', '/home/dev/');
    expect(rows.map((r) => [r.name, r.kind])).toEqual([
      ['B.txt', 'file'],
      ['a', 'dir'],
      ['notes', 'dir'],
      ['readme.txt', 'file'],
      ['scripts', 'dir'],
      ['www', 'dir'],
    ]);
    expect(rows.find((r) => r.name === 'a')).toMatchObject({
      path: '/home/dev/a',
      permissions: 'rwxr-xr-x',
      linkTarget: null,
    });
    const text = await backend.remoteReadText('s1', '/home/dev/www/js/app.js');
    expect(text.text).toBe("console.log('hello from the server');\n");
  });

  it('creates, renames and deletes with the back end rules', async () => {
    const backend = await connected();
    expect(await failure(backend.remoteMkdir('s1', '/'))).toEqual({
      code: 'alreadyExists',
      message: 'already exists',
      path: '/',
    });
    expect(await failure(backend.remoteCreateFile('s1', '/home/dev/readme.txt'))).toMatchObject({
      code: 'alreadyExists',
    });
    expect(await failure(backend.remoteDelete('s1', '/tmp/..', true))).toEqual({
      code: 'permissionDenied',
      message: 'the root folder cannot be deleted',
      path: '/',
    });
    expect(await failure(backend.remoteDelete('s1', '/home/dev/www', false))).toMatchObject({ code: 'io' });
    await backend.remoteRename('s1', '/home/dev/www', '/home/dev/site');
    expect(await backend.remoteStat('s1', '/home/dev/site/js/app.js')).toMatchObject({ size: 38 });
    expect(await backend.remoteStat('s1', '/home/dev/www')).toBeNull();
    await backend.remoteDelete('s1', '/home/dev/site', true);
    expect(await backend.remoteStat('s1', '/home/dev/site/style.css')).toBeNull();
    expect(await failure(backend.remoteDelete('s1', '/home/dev/site', true))).toEqual({
      code: 'notFound',
      message: 'no such file',
      path: '/home/dev/site',
    });
  });

  it('holds transfers half-way on a held server until released or cancelled', async () => {
    const backend = await connected();
    backend.writeFiles({ '/home/user/big.bin': 'x'.repeat(1024 * 1024) });
    backend.configureRemoteServer('sim.example', { holdTransfers: true });
    const progress: number[] = [];
    const stalledAt = async () => {
      const seen = progress.length;
      await new Promise<void>((ok) => {
        const check = () => (progress.length > seen && progress.at(-1)! >= 0.5 ? ok() : setTimeout(check, 1));
        check();
      });
      // Many more steps' time: a held transfer reports nothing more.
      const held = progress.length;
      for (let i = 0; i < 40; i++) await new Promise((ok) => setTimeout(ok, 0));
      expect(progress.length).toBe(held);
    };
    const onProgress = (done: number, total: number | null) => progress.push(done / (total ?? Number.NaN));

    const abort = new AbortController();
    const cancelledUpload = failure(
      backend.remoteUpload('s1', '/home/user/big.bin', '/home/dev/gone.bin', { signal: abort.signal, onProgress }),
    );
    await stalledAt();
    abort.abort();
    expect(await cancelledUpload).toMatchObject({ code: 'cancelled' });
    expect(await backend.remoteStat('s1', '/home/dev/gone.bin')).toBeNull();

    const upload = backend.remoteUpload('s1', '/home/user/big.bin', '/home/dev/big.bin', { onProgress });
    await stalledAt();
    expect(progress.at(-1)).toBeLessThan(1);
    backend.configureRemoteServer('sim.example', { holdTransfers: false });
    await upload;
    expect(progress.at(-1)).toBe(1);
    expect(await backend.remoteStat('s1', '/home/dev/big.bin')).toMatchObject({ size: 1024 * 1024 });
  });

  it('keeps a saved secret only as a digest, and says when the keychain cannot store it', async () => {
    const store = mapStore();
    const backend = new MemoryBackend({ store });
    const saving = { ...site, auth: 'password', savePassword: true };
    const key = await backend.remoteConnect({ site: saving });
    if (key.kind !== 'hostKeyUnknown') throw new Error('expected an unknown key');
    await backend.remoteTrustHost(key.hostKey);
    expect(await backend.remoteConnect({ site: saving })).toEqual({
      kind: 'needSecret',
      secret: 'password',
      rejected: false,
    });
    expect(await backend.remoteConnect({ site: saving, secret: 'hunter2', remember: true })).toMatchObject({
      keychain: 'saved',
    });
    expect(store.get('vl-remote')).not.toContain('hunter2');
    expect(await backend.remoteConnect({ site: saving })).toMatchObject({ kind: 'connected', keychain: 'used' });
    backend.setRemoteKeychainAvailable(false);
    expect(await backend.remoteConnect({ site: saving, secret: 'x', remember: true })).toMatchObject({
      keychain: 'unavailable',
    });
    backend.configureRemoteServer('sim.example', { refuseSecrets: true });
    expect(await backend.remoteConnect({ site: saving })).toEqual({
      kind: 'needSecret',
      secret: 'password',
      rejected: true,
    });
  });
});
