// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { DesktopBackend } from '../../src/backend/desktop';
import type { HostBridge } from '../../src/backend/host-bridge';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { FAKE_HTTP_HOST, FAKE_PNG } from '../../src/backend/memory/http-server';
import { BackendError } from '../../src/backend/errors';
import { ImageCache } from '../../src/services/preview-images/cache';
import { loadImageFile, loadRemoteImage, MAX_IMAGE_BYTES } from '../../src/services/preview-images/fetch';
import { PreviewImageLoader, type ImageLabel } from '../../src/services/preview-images/loader';
import { sniffImageType } from '../../src/services/preview-images/sniff';
import { classifyImageSource } from '../../src/services/preview-images/sources';
import english from '../../src/services/preview-images/locales/en.json';
import { mapStore } from '../support/map-store';

const bytes = (...parts: Array<string | number[]>) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const text = (s: string) => new TextEncoder().encode(s);

describe('image source classification', () => {
  const cases: Array<[string, string | null, unknown]> = [
    ['', '/d', { kind: 'problem', problem: 'notFound' }],
    ['data:image/png;base64,AAAA', '/d', { kind: 'data', url: 'data:image/png;base64,AAAA' }],
    ['DATA:image/svg+xml,<svg/>', '/d', { kind: 'data', url: 'DATA:image/svg+xml,<svg/>' }],
    ['data:text/html,<b>x</b>', '/d', { kind: 'problem', problem: 'unsupportedAddress' }],
    ['data:image/pngx;base64,AA', '/d', { kind: 'problem', problem: 'unsupportedAddress' }],
    ['http://example.com/a.png', '/d', { kind: 'remote', url: 'http://example.com/a.png' }],
    ['//cdn.example.com/a.png', '/d', { kind: 'remote', url: 'https://cdn.example.com/a.png' }],
    ['https://exa mple.com/a.png', '/d', { kind: 'problem', problem: 'unsupportedAddress' }],
    ['ftp://example.com/a.png', '/d', { kind: 'problem', problem: 'unsupportedAddress' }],
    ['javascript:alert(1)', '/d', { kind: 'problem', problem: 'unsupportedAddress' }],
    ['file:///home/u/my%20pic.png?x#y', '/d', { kind: 'file', path: '/home/u/my pic.png', network: false }],
    ['file://localhost/C:/pics/a.png', '/d', { kind: 'file', path: 'C:/pics/a.png', network: false }],
    ['file://server/share/a.png', '/d', { kind: 'file', path: '//server/share/a.png', network: true }],
    ['img/../logo.png?v=2#top', '/home/u/site', { kind: 'file', path: '/home/u/site/logo.png', network: false }],
    ['./my%20logo.png', '/home/u/site', { kind: 'file', path: '/home/u/site/my logo.png', network: false }],
    ['C:\\pics\\a.png', null, { kind: 'file', path: 'C:/pics/a.png', network: false }],
    ['logo.png', null, { kind: 'problem', problem: 'needsSave' }],
    ['notes.txt', '/home/u', { kind: 'problem', problem: 'unsupportedType' }],
    ['\\\\srv\\share\\x.exe', '/home/u', { kind: 'problem', problem: 'unsupportedType' }],
    ['\\\\srv\\share\\img\\a.PNG', '/home/u', { kind: 'file', path: '//srv/share/img/a.PNG', network: true }],
    ['a.png', '//SRV/share/docs', { kind: 'file', path: '//SRV/share/docs/a.png', network: false }],
    ['//srv/other/a.png', '//srv/share/docs', { kind: 'remote', url: 'https://srv/other/a.png' }],
    ['file://srv/share/b.gif', '//srv/share/docs', { kind: 'file', path: '//srv/share/b.gif', network: false }],
  ];
  it.each(cases)('%j in %j', (source, folder, expected) => {
    expect(classifyImageSource(source, folder)).toEqual(expected);
  });
});

describe('image type by first bytes', () => {
  const cases: Array<[string, Uint8Array, string | null]> = [
    ['png', FAKE_PNG, 'image/png'],
    ['jpeg', bytes([0xff, 0xd8, 0xff, 0xe0]), 'image/jpeg'],
    ['gif87', bytes('GIF87a', [1, 0]), 'image/gif'],
    ['gif89', bytes('GIF89a', [1, 0]), 'image/gif'],
    ['webp', bytes('RIFF', [0, 0, 0, 0], 'WEBPVP8 '), 'image/webp'],
    ['riff without webp', bytes('RIFF', [0, 0, 0, 0], 'WAVEfmt '), null],
    ['bmp', bytes('BM', new Array(12).fill(0)), 'image/bmp'],
    ['bmp too short', bytes('BM', new Array(11).fill(0)), null],
    ['ico', bytes([0, 0, 1, 0, 1, 0]), 'image/x-icon'],
    ['cur', bytes([0, 0, 2, 0, 1, 0]), 'image/x-icon'],
    ['avif', bytes([0, 0, 0, 0x1c], 'ftypavif'), 'image/avif'],
    ['avis', bytes([0, 0, 0, 0x1c], 'ftypavis'), 'image/avif'],
    ['heic', bytes([0, 0, 0, 0x1c], 'ftypheic'), null],
    ['svg', text('<svg xmlns="http://www.w3.org/2000/svg"/>'), 'image/svg+xml'],
    [
      'svg after BOM, declaration, comment and DOCTYPE',
      text(
        '\uFEFF<?xml version="1.0"?>\n<!-- made by hand -->\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x" [ <!ENTITY a "b"> ]>\n<svg>',
      ),
      'image/svg+xml',
    ],
    ['svg element name must end', text('<svgfoo>'), null],
    ['svg past 4096 bytes', text(`<!--${'x'.repeat(4100)}--><svg>`), null],
    ['html', text('<!doctype html><html><svg></svg></html>'), null],
    ['text file', text('hello, world'), null],
    ['empty', new Uint8Array(0), null],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    expect(sniffImageType(input)).toBe(expected);
  });
});

describe('image cache', () => {
  it('drops the oldest entries past its size, never the one just written, and checks stamps', () => {
    const cache = new ImageCache(10);
    cache.set('a', 'aaaa');
    cache.set('b', 'bbbb', '4:1');
    cache.set('a', 'aaaa'); // written again: now the newest
    cache.set('c', 'cccc');
    expect(cache.keys()).toEqual(['a', 'c']);
    expect(cache.get('b', '4:1')).toBeNull();
    cache.set('d', 'd'.repeat(30));
    expect(cache.keys()).toEqual(['d']);
    cache.set('e', 'ee', '2:5');
    expect(cache.get('e', '2:5')).toBe('ee');
    expect(cache.get('e', '2:6')).toBeNull();
    expect(cache.keys()).toEqual(['e']);
    expect(cache.size).toBe(2);
  });
});

async function backendWith(files: Record<string, Uint8Array>) {
  const backend = new MemoryBackend({ store: mapStore() });
  for (const [path, data] of Object.entries(files)) backend.fs.writeFile(path, data);
  return backend;
}

describe('reading image files', () => {
  it.each([
    ['/d/logo.png', { ok: true }],
    ['/d/missing.png', { ok: false, failure: 'notFound' }],
    ['/d/folder.png', { ok: false, failure: 'notFound' }],
    ['/d/big.png', { ok: false, failure: 'tooLarge' }],
    ['/d/fake.png', { ok: false, failure: 'notImage' }],
  ])('%s', async (path, expected) => {
    const backend = await backendWith({
      '/d/logo.png': FAKE_PNG,
      '/d/folder.png/inner.txt': text('x'),
      '/d/big.png': new Uint8Array(MAX_IMAGE_BYTES + 1),
      '/d/fake.png': text('<!doctype html><p>not an image'),
    });
    const result = await loadImageFile(backend, path, new ImageCache());
    expect(result).toMatchObject(expected);
    if (result.ok) expect(result.url).toMatch(/^data:image\/png;base64,iVBOR/);
  });

  it('maps back-end errors and reuses a cached copy with the same stamp', async () => {
    const backend = await backendWith({ '/d/a.png': FAKE_PNG });
    const cache = new ImageCache();
    await loadImageFile(backend, '/d/a.png', cache);
    await loadImageFile(backend, '/d/a.png', cache);
    expect(backend.calls.filter((c) => c.method === 'readFileBytes')).toHaveLength(1);
    backend.fs.writeFile('/d/a.png', FAKE_PNG);
    await loadImageFile(backend, '/d/a.png', cache);
    expect(backend.calls.filter((c) => c.method === 'readFileBytes')).toHaveLength(2);

    const failing = (code: string) => ({
      stat: async () => ({ size: 10, mtimeMs: 1, readonly: false }),
      readFileBytes: async () => {
        throw new BackendError(code, 'x');
      },
      pluginFetch: async () => {
        throw new Error('unused');
      },
    });
    const outcomes = await Promise.all(
      ['notFound', 'isDirectory', 'tooLarge', 'permissionDenied'].map((code) =>
        loadImageFile(failing(code), '/x.png', new ImageCache()),
      ),
    );
    expect(outcomes.map((r) => (r.ok ? 'ok' : r.failure))).toEqual(['notFound', 'notFound', 'tooLarge', 'unreadable']);
  });
});

describe('remote images through pluginFetch', () => {
  const base = `https://${FAKE_HTTP_HOST}`;
  it.each([
    ['/image.png', 'ok'],
    ['/image-redirect/5', 'ok'],
    ['/image-redirect/6', 'downloadFailed'],
    ['/status/404', 'downloadFailed'],
    ['/json', 'notImage'],
    [`/bytes/${MAX_IMAGE_BYTES + 1}`, 'tooLarge'],
  ])('%s', async (path, expected) => {
    const backend = new MemoryBackend({ store: mapStore() });
    const result = await loadRemoteImage(backend, base + path, new ImageCache());
    expect(result.ok ? 'ok' : result.failure).toBe(expected);
  });

  it('sends a GET for images and follows redirects only to http or https', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    await loadRemoteImage(backend, `${base}/image-redirect/1`, new ImageCache());
    const sent = backend.http.httpRequests.map((r) => r.request);
    expect(sent.map((r) => r.url)).toEqual([`${base}/image-redirect/1`, `${base}/image-redirect/0`]);
    expect(sent[0]).toMatchObject({ method: 'GET', headers: [{ name: 'Accept', value: 'image/*' }] });

    const toFile = {
      stat: backend.stat.bind(backend),
      readFileBytes: backend.readFileBytes.bind(backend),
      pluginFetch: async () => ({
        status: 302,
        statusText: '',
        headers: [{ name: 'Location', value: 'file:///etc/passwd' }],
        url: base,
        body: new Uint8Array(0),
      }),
    };
    expect(await loadRemoteImage(toFile, `${base}/x`, new ImageCache())).toEqual({
      ok: false,
      failure: 'downloadFailed',
    });
  });

  it('refuses a host that is not the address’s own and a body over the limit', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const request = { url: `${base}/image.png`, method: 'GET', headers: [], timeoutMs: 1000 };
    await expect(backend.pluginFetch({ ...request, host: 'other.test', maxBytes: 100 })).rejects.toMatchObject({
      code: 'invalidInput',
    });
    await expect(backend.pluginFetch({ ...request, host: FAKE_HTTP_HOST, maxBytes: 10 })).rejects.toMatchObject({
      code: 'tooLarge',
    });
    const reply = await backend.pluginFetch({ ...request, host: FAKE_HTTP_HOST, maxBytes: 100 });
    expect(reply).toMatchObject({ status: 200, url: `${base}/image.png` });
    expect(reply.body).toEqual(FAKE_PNG);
    const redirect = await backend.pluginFetch({
      ...request,
      url: `${base}/redirect/2`,
      host: FAKE_HTTP_HOST,
      maxBytes: 100,
    });
    expect(redirect.status).toBe(302);
  });
});

describe('the preview image loader', () => {
  const label = (key: ImageLabel, vars?: Record<string, string>) =>
    (english as Record<string, string>)[key]!.replace('{{url}}', vars?.url ?? '');

  function body(html: string) {
    const root = document.createElement('div');
    root.innerHTML = html;
    return root;
  }

  it('fetches a remote image through the desktop back end and says when the download failed', async () => {
    const invoked: string[] = [];
    const refuse = async (command: string) => {
      invoked.push(command);
      throw new Error(`${command} reached the host`);
    };
    const host = { invoke: refuse, invokeRaw: refuse, channel: () => ({ __vlChannel: 1, close() {} }) };
    const backend = new DesktopBackend(host as unknown as HostBridge);
    const loader = new PreviewImageLoader(backend);
    const root = body(`<img data-vl-src="https://${FAKE_HTTP_HOST}/image.png">`);
    loader.process([root], { folder: '/d', allowRemote: true, label, root }, true);
    await loader.idle();
    expect(root.querySelector('img')!.getAttribute('data-state')).toBe('error');
    expect(root.querySelector('.vl-md-img-placeholder')!.textContent).toBe('The image could not be downloaded');
    expect(invoked).toContain('plugin_fetch');
  });

  it('shows checked images and placeholders with their reasons', async () => {
    const backend = await backendWith({ '/d/logo.png': FAKE_PNG, '/d/page.png': text('<html>') });
    const loader = new PreviewImageLoader(backend);
    const root = body(
      [
        '<img data-vl-src="logo.png" alt="Logo">',
        '<img data-vl-src="page.png">',
        '<img data-vl-src="data:text/html,x" alt="x">',
        `<img data-vl-src="https://${FAKE_HTTP_HOST}/image.png" alt="far">`,
      ].join(''),
    );
    const blocked = loader.process([root], { folder: '/d', allowRemote: false, label, root });
    await loader.idle();
    expect(blocked).toBe(1);
    const imgs = [...root.querySelectorAll('img')];
    expect(imgs.map((i) => i.getAttribute('data-state'))).toEqual(['loaded', 'error', 'error', 'blocked']);
    expect(imgs[0]!.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(imgs.slice(1).every((i) => i.hidden && !i.hasAttribute('src'))).toBe(true);
    const notes = [...root.querySelectorAll('.vl-md-img-placeholder')];
    expect(notes.map((n) => [n.textContent, n.getAttribute('data-state')])).toEqual([
      ['Not an image file', 'error'],
      ['Unsupported image address — x', 'error'],
      [`Remote image not loaded: https://${FAKE_HTTP_HOST}/image.png — far`, 'blocked'],
    ]);
  });

  it('shares one request per key, runs four at a time, and keeps to the memory budget', async () => {
    let running = 0;
    let most = 0;
    const reads: string[] = [];
    const big = new Uint8Array(600);
    big.set(FAKE_PNG);
    const backend = {
      stat: async () => ({ size: 1, mtimeMs: 1, readonly: false }),
      readFileBytes: async (path: string) => {
        reads.push(path);
        running++;
        most = Math.max(most, running);
        await new Promise((ok) => setTimeout(ok, 5));
        running--;
        return path.startsWith('/big') ? big : FAKE_PNG;
      },
      pluginFetch: async () => {
        throw new Error('unused');
      },
    };
    // Room for the sixteen small images and two of the three big ones.
    const loader = new PreviewImageLoader(backend, 16 * FAKE_PNG.length + 1_400);
    const small = Array.from({ length: 8 }, (_, i) => `<img data-vl-src="/p/${i}.png"><img data-vl-src="/p/${i}.png">`);
    const root = body(
      small.join('') + ['/big1.png', '/big2.png', '/big3.png'].map((p) => `<img data-vl-src="${p}">`).join(''),
    );
    loader.process([root], { folder: '/d', allowRemote: true, label, root }, true);
    await loader.idle();
    expect(reads).toHaveLength(11);
    expect(most).toBe(4);
    const states = [...root.querySelectorAll('img')].map((i) => i.getAttribute('data-state'));
    expect(states.filter((s) => s === 'loaded')).toHaveLength(18);
    expect(root.querySelector('.vl-md-img-placeholder')!.textContent).toBe(
      'Not shown: the images of this document take too much memory',
    );
  });
});
