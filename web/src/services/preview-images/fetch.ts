// Reading one preview image: a file through `stat` and the bounded byte read, or a remote
// address through `pluginFetch`, following redirects here so each hop is checked.
import { BackendError } from '../../backend/errors';
import { MAX_REDIRECTS, nextHop, redirectLocation } from '../../base/redirects';
import type { Backend } from '../../backend/types';
import { fileStamp, type ImageCache } from './cache';
import { sniffImageType, dataUrl } from './sniff';

export const MAX_IMAGE_BYTES = 10_485_760;
export const FETCH_TIMEOUT_MS = 20_000;

export type ImageFailure = 'notFound' | 'tooLarge' | 'unreadable' | 'downloadFailed' | 'notImage' | 'unavailable';

export type ImageResult = { ok: true; url: string; bytes: number } | { ok: false; failure: ImageFailure };

type ImageBackend = Pick<Backend, 'stat' | 'readFileBytes' | 'pluginFetch'>;

const fail = (failure: ImageFailure): ImageResult => ({ ok: false, failure });

/** Base64 grows 4 in 3; the size an image occupies is its byte count. */
function decoded(url: string): number {
  const comma = url.indexOf(',');
  const body = url.length - comma - 1;
  return Math.floor((body * 3) / 4) - (url.endsWith('==') ? 2 : url.endsWith('=') ? 1 : 0);
}

function asImage(bytes: Uint8Array): ImageResult {
  const type = sniffImageType(bytes);
  return type ? { ok: true, url: dataUrl(type, bytes), bytes: bytes.length } : fail('notImage');
}

export async function loadImageFile(backend: ImageBackend, path: string, cache: ImageCache): Promise<ImageResult> {
  const key = `file:${path}`;
  let stamp: string;
  try {
    const stat = await backend.stat(path);
    if (!stat || stat.isDir) return fail('notFound');
    if (stat.size > MAX_IMAGE_BYTES) return fail('tooLarge');
    stamp = fileStamp(stat);
  } catch (error) {
    return fail(readFailure(error));
  }
  const cached = cache.get(key, stamp);
  if (cached) return { ok: true, url: cached, bytes: decoded(cached) };
  let bytes: Uint8Array;
  try {
    bytes = await backend.readFileBytes(path, MAX_IMAGE_BYTES);
  } catch (error) {
    return fail(readFailure(error));
  }
  const result = asImage(bytes);
  if (result.ok) cache.set(key, result.url, stamp);
  return result;
}

function readFailure(error: unknown): ImageFailure {
  const code = BackendError.from(error).code;
  if (code === 'notFound' || code === 'isDirectory') return 'notFound';
  return code === 'tooLarge' ? 'tooLarge' : 'unreadable';
}

function fetchFailure(error: unknown): ImageFailure {
  const code = BackendError.from(error).code;
  // A build without the network fetch says so instead of a failed download.
  if (code === 'unavailable') return 'unavailable';
  return code === 'tooLarge' ? 'tooLarge' : 'downloadFailed';
}

export async function loadRemoteImage(backend: ImageBackend, address: string, cache: ImageCache): Promise<ImageResult> {
  const key = `url:${address}`;
  const cached = cache.get(key);
  if (cached) return { ok: true, url: cached, bytes: decoded(cached) };
  let url = address;
  for (let hops = 0; ; hops++) {
    let reply;
    try {
      const host = new URL(url).host;
      reply = await backend.pluginFetch({
        url,
        host,
        method: 'GET',
        headers: [{ name: 'Accept', value: 'image/*' }],
        body: null,
        timeoutMs: FETCH_TIMEOUT_MS,
        maxBytes: MAX_IMAGE_BYTES,
      });
    } catch (error) {
      return fail(fetchFailure(error));
    }
    const status = Number(reply.status);
    if (status >= 300 && status <= 399) {
      const location = redirectLocation(reply.headers);
      const next = location === null || hops >= MAX_REDIRECTS ? null : nextHop(location, url);
      if (next === null || !/^https?:/.test(next)) return fail('downloadFailed');
      url = next;
      continue;
    }
    if (status < 200 || status > 299) return fail('downloadFailed');
    if (reply.body.length > MAX_IMAGE_BYTES) return fail('tooLarge');
    const result = asImage(reply.body);
    if (result.ok) cache.set(key, result.url);
    return result;
  }
}
