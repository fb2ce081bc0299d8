// The browser preview's plugin store: registry lists signed with the real minisign, packages
// zipped with fflate and served by the preview's fake HTTP server.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zipSync, type Zippable } from 'fflate';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { blake2b512 } from '../../src/backend/memory/minisign';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { mapStore } from '../support/map-store';

const REGISTRY = 'https://registry.example/index.json';
const INDEX = '{"schema":1,"plugins":[]}';
const utf8 = new TextEncoder();

let folder: string;
let publicKey: string;
let otherKey: string;
let signature: string;
let legacySignature: string;

function minisign(...args: string[]): void {
  execFileSync('minisign', args, { cwd: folder, stdio: 'pipe' });
}

function signFile(name: string, content: string, secret: string, legacy = false): string {
  writeFileSync(join(folder, name), content);
  minisign('-S', '-s', secret, '-m', name, '-t', 'registry of tests', ...(legacy ? ['-l'] : []));
  return readFileSync(join(folder, `${name}.minisig`), 'utf8');
}

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'vl-pluginstore-'));
  minisign('-G', '-W', '-p', 'a.pub', '-s', 'a.key');
  minisign('-G', '-W', '-p', 'b.pub', '-s', 'b.key');
  publicKey = readFileSync(join(folder, 'a.pub'), 'utf8');
  otherKey = readFileSync(join(folder, 'b.pub'), 'utf8');
  signature = signFile('index.json', INDEX, 'a.key');
  legacySignature = signFile('legacy.json', INDEX, 'a.key', true);
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

let backend: MemoryBackend;
beforeEach(() => {
  backend = new MemoryBackend({ store: mapStore() });
});

const serve = (url: string, body: string | Uint8Array, status = 200, headers: Record<string, string> = {}) =>
  backend.pluginstoreServe(url, { status, body, headers });
const redirect = (from: string, to: string) => serve(from, '', 302, { Location: to });

describe('BLAKE2b-512', () => {
  it.each([0, 1, 127, 128, 129, 256, 1000])('of %i bytes agrees with Node', (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7 + 3) & 0xff);
    expect(Buffer.from(blake2b512(bytes)).toString('hex')).toBe(createHash('blake2b512').update(bytes).digest('hex'));
  });
});

describe('the registry list', () => {
  const fetchIndex = (key = publicKey, allowUnsigned = false) =>
    backend.pluginRegistryFetch({ url: REGISTRY, publicKey: key, allowUnsigned });

  it('delivers a list signed with the key, with its trusted comment', async () => {
    serve(REGISTRY, INDEX);
    serve(`${REGISTRY}.minisig`, signature);
    expect(await fetchIndex(`\uFEFF ${publicKey}\n`)).toEqual({
      text: INDEX,
      signed: true,
      warning: null,
      trustedComment: 'registry of tests',
    });
    expect(backend.pluginstoreRequests).toEqual([REGISTRY, `${REGISTRY}.minisig`]);
  });

  it.each<[string, () => void, () => string, string]>([
    [
      'another key',
      () => serve(`${REGISTRY}.minisig`, signature),
      () => otherKey,
      'index.json was signed with another key',
    ],
    [
      'another file',
      () => serve(`${REGISTRY}.minisig`, signFile('other.json', '{}', 'a.key')),
      () => publicKey,
      'the signature does not match index.json',
    ],
    [
      'a legacy signature',
      () => serve(`${REGISTRY}.minisig`, legacySignature),
      () => publicKey,
      'index.json.minisig is a legacy signature; sign the index with a current minisign',
    ],
    [
      'a damaged signature',
      () => serve(`${REGISTRY}.minisig`, 'untrusted comment: x\nRWQ=\n'),
      () => publicKey,
      'index.json.minisig is not a minisign signature (Invalid encoding in minisign data)',
    ],
    [
      'no key',
      () => serve(`${REGISTRY}.minisig`, signature),
      () => 'untrusted comment: nothing else',
      'no valid registry public key is set (Settings → Preferences → Plugins → Plugin Store)',
    ],
  ])('refuses a list with %s, or delivers it unsigned with the reason', async (_, serveSignature, key, detail) => {
    serve(REGISTRY, INDEX);
    serveSignature();
    await expect(fetchIndex(key())).rejects.toMatchObject({
      code: 'permissionDenied',
      message: `signature: ${detail}`,
    });
    expect(await fetchIndex(key(), true)).toEqual({
      text: INDEX,
      signed: false,
      warning: `signature: ${detail}`,
      trustedComment: null,
    });
  });

  it('says why a signature could not be downloaded', async () => {
    serve(REGISTRY, INDEX);
    serve(`${REGISTRY}.minisig`, 'not here', 404);
    const reply = await fetchIndex(publicKey, true);
    expect(reply).toMatchObject({ signed: false });
    expect((reply as { warning: string }).warning).toMatch(
      /^signature: index\.json\.minisig could not be downloaded: download: https:\/\/registry\.example\/index\.json\.minisig answered 404$/,
    );
  });

  it.each<[string, () => void, string, string]>([
    [
      'a list over 8 MB',
      () => serve(REGISTRY, new Uint8Array(8 * 1_048_576 + 1)),
      'tooLarge',
      'limit: the response is larger than 8 MB',
    ],
    [
      'a list that is not UTF-8',
      () => serve(REGISTRY, Uint8Array.of(0xff, 0xfe, 0x00)),
      'invalidInput',
      'package: index.json is not UTF-8 text',
    ],
    [
      'an unknown host',
      () => undefined,
      'notFound',
      'download: could not resolve the host (Could not resolve host: registry.example)',
    ],
  ])('fails for %s', async (_, setUp, code, message) => {
    setUp();
    serve(`${REGISTRY}.minisig`, signature);
    await expect(fetchIndex(publicKey, true)).rejects.toMatchObject({ code, message });
  });
});

const HOP = (n: number) => `https://mirror.example/hop/${n}`;

function pluginZip(files: Zippable): Uint8Array {
  return zipSync(files);
}

const manifest = (extra: Record<string, unknown> = {}) =>
  utf8.encode(
    JSON.stringify({
      id: 'acme.tools',
      name: '%name%',
      version: '1.2.0',
      publisher: 'Acme',
      description: 'Tools',
      engines: { vantorel: '>=0.1.0' },
      apiVersion: 1,
      contributes: { locales: { en: 'locales/en.json', de: 'locales/de.json' } },
      ...extra,
    }),
  );

const GOOD_PACKAGE = pluginZip({
  'acme-tools': {},
  'acme-tools/plugin.json': manifest(),
  'acme-tools/main.js': utf8.encode('export function activate() {}'),
  'acme-tools/locales/en.json': utf8.encode('{"name":"Acme Tools"}'),
  'acme-tools/locales/de.json': utf8.encode('{"name":"Acme-Werkzeuge"}'),
  'acme-tools/icon.png': Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0xff),
  '__MACOSX/._main.js': Uint8Array.of(0),
});

const OTHER_PACKAGE = pluginZip({ 'plugin.json': manifest({ id: 'x.y' }) });

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

describe('installing a package', () => {
  it('downloads through redirects, checks the checksum, shows the package for review and commits it', async () => {
    for (let n = 5; n > 0; n--) redirect(HOP(n), n === 1 ? '/package.zip' : HOP(n - 1));
    serve('https://mirror.example/package.zip', GOOD_PACKAGE, 200, { 'Content-Length': `${GOOD_PACKAGE.length}` });
    const reviewed: unknown[] = [];
    const progress: unknown[] = [];
    const outcome = await backend.installPlugin(
      { url: HOP(5), sha256: ` ${sha256(GOOD_PACKAGE).toUpperCase()} ` },
      {
        expectedId: 'acme.tools',
        onProgress: (report) => progress.push(report),
        review: (prepared) => {
          reviewed.push(prepared);
          return true;
        },
      },
    );
    expect(reviewed).toEqual([
      {
        id: 'acme.tools',
        version: '1.2.0',
        manifest: new TextDecoder().decode(manifest()),
        files: 5,
        size: expect.any(Number),
        previousVersion: null,
        locales: { de: '{"name":"Acme-Werkzeuge"}', en: '{"name":"Acme Tools"}' },
      },
    ]);
    expect(progress.at(-1)).toEqual({ received: GOOD_PACKAGE.length, total: GOOD_PACKAGE.length });
    expect(outcome).toEqual({ id: 'acme.tools', version: '1.2.0', previousVersion: null });
    expect(await backend.pluginsList()).toEqual(['acme.tools']);
    expect((await backend.pluginFiles('acme.tools')).map((f) => f.path)).toEqual([
      'icon.png',
      'locales/de.json',
      'locales/en.json',
      'main.js',
      'plugin.json',
    ]);
    expect(await backend.pluginReadFile('acme.tools', 'icon.png')).toEqual(Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0xff));
    expect(backend.pluginstoreRequests).toHaveLength(6);

    // The same id again is an update of the installed version.
    const update = pluginZip({ 'plugin.json': manifest({ version: '1.3.0', contributes: undefined }) });
    const outcome2 = await backend.installPlugin({ bytes: update }, { review: () => true });
    expect(outcome2).toEqual({ id: 'acme.tools', version: '1.3.0', previousVersion: '1.2.0' });
    expect((await backend.pluginFiles('acme.tools')).map((f) => f.path)).toEqual(['plugin.json']);
  });

  it('installs nothing when the review declines', async () => {
    await expect(backend.installPlugin({ bytes: GOOD_PACKAGE }, { review: () => false })).rejects.toMatchObject({
      code: 'cancelled',
    });
    expect(await backend.pluginsList()).toEqual([]);
  });

  it('reads a package file of the simulated disk', async () => {
    backend.writeFiles({ '/home/user/acme.zip': GOOD_PACKAGE });
    expect(await backend.installPlugin({ path: '/home/user/acme.zip' })).toMatchObject({ id: 'acme.tools' });
    await expect(backend.installPlugin({ path: 'acme.zip' })).rejects.toMatchObject({
      code: 'invalidInput',
      message: 'not an absolute path: acme.zip',
    });
  });

  it.each<[string, () => void, string, string]>([
    [
      'a sixth redirect',
      () => {
        for (let n = 6; n > 0; n--) redirect(HOP(n), HOP(n - 1));
        serve(HOP(0), GOOD_PACKAGE);
      },
      'io',
      `download: ${HOP(6)} redirected more than 5 times`,
    ],
    [
      'a redirect to plain http',
      () => redirect(HOP(6), 'http://mirror.example/p.zip'),
      'io',
      `download: ${HOP(6)} redirected to an address that is not secure (http://mirror.example/p.zip)`,
    ],
    ['a redirect without an address', () => serve(HOP(6), '', 301), 'io', `download: ${HOP(6)} redirected nowhere`],
    ['a 204 answer', () => serve(HOP(6), '', 204), 'io', `download: ${HOP(6)} answered 204`],
    [
      'another package',
      () => serve(HOP(6), OTHER_PACKAGE),
      'invalidInput',
      `checksum: the package's SHA-256 is ${sha256(OTHER_PACKAGE)}, but ${sha256(GOOD_PACKAGE)} was expected`,
    ],
  ])('refuses %s', async (_, setUp, code, message) => {
    setUp();
    await expect(backend.installPlugin({ url: HOP(6), sha256: sha256(GOOD_PACKAGE) })).rejects.toMatchObject({
      code,
      message,
    });
    expect(await backend.pluginsList()).toEqual([]);
  });

  it('asks for the checksum before it sends anything', async () => {
    await expect(backend.installPlugin({ url: HOP(1), sha256: '  ' })).rejects.toMatchObject({
      message: "checksum: a download needs the package's SHA-256",
    });
    expect(backend.pluginstoreRequests).toEqual([]);
  });

  it.each<[string, Zippable | Uint8Array, string]>([
    ['not a zip', utf8.encode('plain text'), 'package: not a valid plugin package (zip): '],
    [
      'names that differ in capitals',
      { 'plugin.json': manifest(), 'A.txt': utf8.encode('a'), 'a.txt': utf8.encode('b') },
      'unsafe: the package entry "a.txt" appears twice in the package',
    ],
    [
      'a file under a file',
      { 'plugin.json': manifest(), docs: utf8.encode('a'), 'docs/x.md': utf8.encode('b') },
      'unsafe: the package entry "docs" is both a file and a folder',
    ],
    [
      'a way out',
      { 'plugin.json': manifest(), '../evil.js': utf8.encode('') },
      'unsafe: the package entry "../evil.js" leads out of the plugin folder',
    ],
    [
      'a name with a carriage return',
      { 'plugin.json': manifest(), 'a\rb': utf8.encode('') },
      'unsafe: the package entry "a\\rb" has a character file systems do not allow',
    ],
    [
      'a device name',
      { 'plugin.json': manifest(), 'aux.txt': utf8.encode('') },
      'unsafe: the package entry "aux.txt" is a device name on Windows',
    ],
    [
      'a link',
      { 'plugin.json': manifest(), link: [utf8.encode('/etc/passwd'), { attrs: (0o120777 << 16) >>> 0, os: 3 }] },
      'unsafe: the package entry "link" is a symbolic link',
    ],
    [
      'no manifest',
      { 'a/x.js': utf8.encode(''), 'b/plugin.json': manifest() },
      'package: plugin.json is missing: it must be at the top of the package or inside its only folder',
    ],
    ['a manifest without id', { 'plugin.json': manifest({ id: undefined }) }, 'package: plugin.json: "id" is required'],
    [
      'a "v" version',
      { 'plugin.json': manifest({ version: 'v1.0.0' }) },
      'package: plugin.json: "v1.0.0" is not a semantic version',
    ],
    [
      'another plugin than expected',
      { 'plugin.json': manifest({ id: 'other.plugin' }) },
      'package: the package holds the plugin "other.plugin", not "acme.tools"',
    ],
  ])('refuses a package with %s', async (_, content, message) => {
    const bytes = content instanceof Uint8Array ? content : pluginZip(content);
    const failure = backend.installPlugin({ bytes }, { expectedId: 'acme.tools', review: () => true });
    await expect(failure).rejects.toThrow(message);
    expect(await backend.pluginsList()).toEqual([]);
  });
});
