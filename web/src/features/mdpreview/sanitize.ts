// The preview's safety boundary: every piece of rendered HTML passes through this one DOMPurify
// instance before it reaches the page. The configuration and hooks below are the whole policy.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';

export const FORBIDDEN_ELEMENTS = [
  'style', 'link', 'meta', 'base', 'script', 'noscript', 'template', 'iframe', 'frame', 'frameset',
  'object', 'embed', 'applet', 'portal', 'video', 'audio', 'source', 'track', 'picture', 'form',
  'button', 'select', 'option', 'optgroup', 'textarea', 'datalist', 'output', 'dialog', 'marquee',
  'image', 'use', 'feImage', 'foreignObject', 'animate', 'animateMotion', 'animateTransform', 'set',
]; // prettier-ignore

export const FORBIDDEN_ATTRIBUTES = [
  'style', 'srcset', 'sizes', 'background', 'poster', 'action', 'formaction', 'ping', 'target',
  'autofocus', 'tabindex', 'contenteditable', 'xlink:href',
]; // prettier-ignore

/**
 * Allowed link and image addresses: the listed schemes; a drive letter and a slash, backslash or
 * "%5c"; anything not starting with a letter; a relative path (letters, "+", "." and "-" not
 * followed by a colon).
 */
export const ALLOWED_URI =
  /^(?:(?:https?|mailto|tel|ftps?|sftp|ssh|git|svn|smb|file|irc|ircs|news|xmpp):|[a-z]:(?:\/|\\|%5c)|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const KEPT_CLASS = /^(?:(?:vl-md-|language-)[A-Za-z0-9_+#.-]+|task-list-item|contains-task-list)$/;

export const PURIFY_CONFIG: Config & { RETURN_DOM_FRAGMENT: true } = {
  FORBID_TAGS: FORBIDDEN_ELEMENTS,
  FORBID_ATTR: FORBIDDEN_ATTRIBUTES,
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  ALLOW_DATA_ATTR: true,
  SANITIZE_NAMED_PROPS: true,
  RETURN_DOM_FRAGMENT: true,
};

let instance: Purifier | null = null;

function purifier(): Purifier {
  if (instance) return instance;
  const purify = DOMPurify(window);
  purify.addHook('uponSanitizeAttribute', (_node, event) => {
    const name = event.attrName;
    // The page's own bookkeeping attributes (image sources, states) are never the author's.
    if (name.startsWith('data-vl-')) {
      event.keepAttr = false;
      return;
    }
    if (name === 'class') {
      const kept = event.attrValue.split(/\s+/).filter((c) => KEPT_CLASS.test(c));
      if (kept.length === 0) event.keepAttr = false;
      else event.attrValue = kept.join(' ');
    }
  });
  purify.addHook('afterSanitizeAttributes', (node) => {
    const tag = node.nodeName.toLowerCase();
    if (tag === 'img') {
      // Images never load by themselves: the image pipeline reads the source and sets `src`.
      const src = node.getAttribute('src');
      node.removeAttribute('src');
      if (src !== null) node.setAttribute('data-vl-src', src);
      node.setAttribute('decoding', 'async');
    } else if (tag === 'input') {
      const checked = node.hasAttribute('checked');
      for (const attr of [...node.attributes]) node.removeAttribute(attr.name);
      node.setAttribute('type', 'checkbox');
      node.setAttribute('disabled', '');
      if (checked) node.setAttribute('checked', '');
    } else if (tag === 'a') {
      const href = node.getAttribute('href');
      if (href !== null && !href.startsWith('#')) node.setAttribute('rel', 'noopener noreferrer');
    }
  });
  instance = purify;
  return purify;
}

/** Sanitises one piece of HTML into a fragment of the page's document. */
export function sanitize(html: string): DocumentFragment {
  return purifier().sanitize(html, PURIFY_CONFIG) ?? document.createDocumentFragment();
}

/** About this many characters of HTML are sanitised in one call. */
export const BATCH_CHARS = 16_384;

/** Groups the indexes of the HTML pieces into batches of at least one piece and about BATCH_CHARS. */
export function planBatches(htmls: readonly string[]): number[][] {
  const batches: number[][] = [];
  let current: number[] = [];
  let size = 0;
  htmls.forEach((html, i) => {
    if (current.length > 0 && size + html.length > BATCH_CHARS) {
      batches.push(current);
      current = [];
      size = 0;
    }
    current.push(i);
    size += html.length;
  });
  if (current.length > 0) batches.push(current);
  return batches;
}

function nonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * Sanitises several segments in one call, each wrapped in a marked div; when the result is not
 * exactly those divs in order (a segment's HTML broke out of its wrapper), each is done alone.
 */
export function sanitizeBatch(htmls: readonly string[]): DocumentFragment[] {
  if (htmls.length === 1) return [sanitize(htmls[0]!)];
  const mark = nonce();
  const wrapped = htmls.map((html, i) => `<div data-vlseg="${mark}:${i}">${html}</div>`).join('');
  const result = sanitize(wrapped);
  const children = [...result.childNodes];
  const intact =
    children.length === htmls.length &&
    children.every((node, i) => node.nodeType === 1 && (node as Element).getAttribute('data-vlseg') === `${mark}:${i}`);
  if (!intact) return htmls.map((html) => sanitize(html));
  return children.map((wrapper) => {
    const fragment = wrapper.ownerDocument!.createDocumentFragment();
    fragment.append(...wrapper.childNodes);
    return fragment;
  });
}
