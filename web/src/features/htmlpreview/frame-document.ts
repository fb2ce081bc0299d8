// The document shown in the preview frame: the page with its folder's images, stylesheets and
// (when allowed) scripts inlined, everything else left to a policy that loads nothing.
import {
  resolveResource,
  extensionOf,
  classifyImageSource,
  normalizeImagePath,
} from '../../services/preview-images/sources';
import { imageDataUrl } from '../../services/preview-images/sniff';

export const MAX_IMAGE_BYTES = 10_485_760;
export const MAX_TEXT_CHARS = 2_097_152;
export const TOTAL_BUDGET = 50_331_648;

const POLICY = [
  "default-src 'none'",
  'img-src data:',
  'media-src data:',
  "style-src 'unsafe-inline' data:",
  'font-src data:',
  "script-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
];

export function framePolicy(scripts: boolean): string {
  return POLICY.map((d) => (scripts && d === "script-src 'none'" ? "script-src 'unsafe-inline'" : d)).join('; ');
}

/**
 * Whether a resolved path lies in the document's folder or below it, compared by whole path
 * components ("/site-old/a.css" is not in "/site"). Links are resolved by the host's reader.
 */
export function insideFolder(path: string, folder: string | null): boolean {
  if (!folder) return false;
  const parts = (p: string) => normalizeImagePath(p).split('/');
  const base = parts(folder);
  if (base[base.length - 1] === '') base.pop();
  const own = parts(path);
  return own.length > base.length && base.every((part, i) => part === own[i]);
}

/**
 * Reads a local resource within a limit; null when it is missing, too large, or (after the
 * host resolved its links) outside the document's folder.
 */
export interface ResourceReader {
  bytes(path: string, maxBytes: number): Promise<Uint8Array | null>;
  text(path: string, maxChars: number): Promise<string | null>;
}

export interface FrameInput {
  text: string;
  /** The document's folder; null while it is unsaved. */
  folder: string | null;
  scripts: boolean;
  read: ResourceReader;
}

export interface FrameDocument {
  html: string;
  remote: number;
  missing: number;
  paths: string[];
}

const isRemote = (r: ReturnType<typeof resolveResource>) => r.kind === 'remote' || (r.kind === 'file' && r.network);

export async function buildFrameDocument(input: FrameInput): Promise<FrameDocument> {
  const doc = new DOMParser().parseFromString(input.text, 'text/html');
  let remote = 0;
  let missing = 0;
  let budget = TOTAL_BUDGET;
  const paths = new Set<string>();

  for (const el of doc.querySelectorAll('base')) el.remove();
  for (const el of doc.querySelectorAll('meta[http-equiv]'))
    if (el.getAttribute('http-equiv')!.trim().toLowerCase() === 'refresh') el.remove();

  for (const el of doc.querySelectorAll('img[src], input[type="image" i][src], video[poster]')) {
    const attribute = el.localName === 'video' ? 'poster' : 'src';
    const source = el.getAttribute(attribute) ?? '';
    const resolved = resolveResource(source, input.folder);
    if (resolved.kind === 'data') continue;
    if (isRemote(resolved)) {
      remote++;
      continue;
    }
    const image = classifyImageSource(source, input.folder);
    const url =
      image.kind === 'file' && insideFolder(image.path, input.folder) && budget > 0
        ? await readImage(input.read, image.path, budget, paths)
        : null;
    if (url === null || url.length > budget) {
      missing++;
      continue;
    }
    budget -= url.length;
    el.setAttribute(attribute, url);
    el.removeAttribute('srcset');
  }
  for (const el of doc.querySelectorAll('picture source[srcset]')) el.remove();

  for (const link of doc.querySelectorAll('link[rel]')) {
    const rel = (link.getAttribute('rel') ?? '').toLowerCase().split(/\s+/);
    if (!rel.includes('stylesheet')) continue;
    const resolved = resolveResource(link.getAttribute('href') ?? '', input.folder);
    if (isRemote(resolved)) {
      remote++;
      link.remove();
      continue;
    }
    const css =
      resolved.kind === 'file' && insideFolder(resolved.path, input.folder) && extensionOf(resolved.path) === 'css'
        ? await readText(input.read, resolved.path, budget, paths)
        : null;
    if (css === null) {
      missing++;
      link.remove();
      continue;
    }
    budget -= css.length;
    const style = doc.createElement('style');
    const media = link.getAttribute('media');
    if (media !== null) style.setAttribute('media', media);
    style.textContent = css;
    link.replaceWith(style);
  }

  for (const script of doc.querySelectorAll('script')) {
    if (!input.scripts) {
      script.remove();
      continue;
    }
    if (!script.hasAttribute('src')) continue;
    const resolved = resolveResource(script.getAttribute('src') ?? '', input.folder);
    if (isRemote(resolved)) {
      remote++;
      script.remove();
      continue;
    }
    const ext = resolved.kind === 'file' ? extensionOf(resolved.path) : '';
    const code =
      resolved.kind === 'file' && insideFolder(resolved.path, input.folder) && (ext === 'js' || ext === 'mjs')
        ? await readText(input.read, resolved.path, budget, paths)
        : null;
    if (code === null) {
      missing++;
      script.remove();
      continue;
    }
    budget -= code.length;
    script.removeAttribute('src');
    script.textContent = escapeScript(code);
  }

  const remoteAt = (selector: string, attribute: string) => {
    for (const el of doc.querySelectorAll(selector))
      if (isRemote(resolveResource(el.getAttribute(attribute) ?? '', input.folder))) remote++;
  };
  remoteAt('iframe[src], audio[src], video[src], source[src]', 'src');
  remoteAt('embed[src]', 'src');
  remoteAt('object[data]', 'data');

  const meta = doc.createElement('meta');
  meta.setAttribute('http-equiv', 'Content-Security-Policy');
  meta.setAttribute('content', framePolicy(input.scripts));
  doc.head.prepend(meta);

  const html = `<!DOCTYPE ${doc.doctype?.name || 'html'}>\n${doc.documentElement.outerHTML}`;
  return { html, remote, missing, paths: [...paths] };
}

/** Every "</script" (any case) written so the inlined text cannot close its element. */
export function escapeScript(code: string): string {
  return code.replace(/<\/(script)/gi, '<\\/$1');
}

async function readImage(read: ResourceReader, path: string, budget: number, paths: Set<string>) {
  paths.add(path);
  const bytes = await read.bytes(path, Math.min(MAX_IMAGE_BYTES, budget));
  return bytes ? imageDataUrl(bytes) : null;
}

async function readText(read: ResourceReader, path: string, budget: number, paths: Set<string>) {
  if (budget <= 0) return null;
  paths.add(path);
  return read.text(path, Math.min(MAX_TEXT_CHARS, budget));
}
