// The preview's safety boundary: every piece of rendered HTML passes through this one DOMPurify
// instance before it reaches the page, or, when the renderer made all of it from Markdown syntax,
// through the same attribute rules applied here to a known set of elements (the sanitiser's work
// on anything else). The configuration and hooks below are the whole policy.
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

/**
 * The hooks' rule for one attribute (its lower-case name and trimmed value): the value to keep,
 * or null to drop it.
 */
function authorAttribute(name: string, value: string): string | null {
  // The page's own bookkeeping attributes (image sources, states) are never the author's.
  if (name.startsWith('data-vl-')) return null;
  if (name === 'class') {
    const kept = value.split(/\s+/).filter((c) => KEPT_CLASS.test(c));
    return kept.length === 0 ? null : kept.join(' ');
  }
  return value;
}

/** The hooks' last word on an element once its attributes are checked. */
function finishElement(node: Element): void {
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
}

let instance: Purifier | null = null;

function purifier(): Purifier {
  if (instance) return instance;
  const purify = DOMPurify(window);
  purify.addHook('uponSanitizeAttribute', (_node, event) => {
    const value = authorAttribute(event.attrName, event.attrValue);
    if (value === null) event.keepAttr = false;
    else event.attrValue = value;
  });
  purify.addHook('afterSanitizeAttributes', finishElement);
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

// The renderer's own markup, when a segment holds no HTML of the author's: these elements and
// attributes only, no comments. Anything else takes the full sanitiser.
const OWN_ELEMENTS = new Set(
  'a blockquote br code del em h1 h2 h3 h4 h5 h6 hr img input li ol p pre strong table tbody td th thead tr ul'.split(
    ' ',
  ),
);
const OWN_ATTRIBUTES = new Set('align alt checked class data-line disabled href id src start title type'.split(' '));
const HTML_NS = 'http://www.w3.org/1999/xhtml';
// The value checks the sanitiser makes on these attributes, with the same expressions.
const NAMED_PREFIX = 'user-content-';
const VALUE_BREAKOUT = /((--!?|])>)|<\/(style|script|title|xmp|textarea|noscript|iframe|noembed|noframes)/i;
const URI_WHITESPACE = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;
const ANY_VALUE = new Set(['alt', 'class', 'id', 'title']);
/** A line number as the renderer writes it, which every rule keeps as it is. */
const LINE_NUMBER = /^\d+$/;

let namedProps: HTMLFormElement | null = null;

function validValue(tag: string, name: string, value: string): boolean {
  namedProps ??= document.createElement('form');
  if (name === 'id' && (value in document || value in namedProps)) return false;
  if (name.startsWith('data-') || ANY_VALUE.has(name)) return true;
  if (ALLOWED_URI.test(value.replace(URI_WHITESPACE, ''))) return true;
  if (name === 'src' && tag === 'img' && value.startsWith('data:')) return true;
  return value === '';
}

/**
 * The policy on one element of the renderer's own markup, attribute by attribute as the sanitiser
 * goes; false (the element half done) when it is not an element or attribute the renderer makes.
 */
function cleanOwnElement(el: Element): boolean {
  const tag = el.localName;
  if (el.namespaceURI !== HTML_NS || !OWN_ELEMENTS.has(tag)) return false;
  // Most elements carry nothing or only their line: nothing to change on those.
  if (!el.hasAttributes()) {
    if (tag === 'img' || tag === 'input') finishElement(el);
    return true;
  }
  const attributes = el.attributes;
  for (let i = attributes.length; i-- > 0;) {
    const attr = attributes[i];
    if (!attr) continue;
    const name = attr.name;
    if (!OWN_ATTRIBUTES.has(name)) return false;
    const initial = attr.value;
    if (name === 'data-line' && LINE_NUMBER.test(initial)) continue;
    const ruled = authorAttribute(name, initial.trim());
    let value = ruled ?? initial.trim();
    if (name === 'id' && !value.startsWith(NAMED_PREFIX)) {
      el.removeAttribute(name);
      value = NAMED_PREFIX + value;
    }
    if (ruled === null || VALUE_BREAKOUT.test(value) || !validValue(tag, name, value)) {
      el.removeAttribute(name);
      continue;
    }
    if (value !== initial) el.setAttribute(name, value);
  }
  finishElement(el);
  return true;
}

/** Parses HTML without loading or running anything. */
function parseInert(html: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

/** The policy applied to a parsed piece of the renderer's own markup; null when it holds anything else. */
function cleanOwnFragment(fragment: DocumentFragment): DocumentFragment | null {
  for (const el of fragment.querySelectorAll('*')) if (!cleanOwnElement(el)) return null;
  return fragment;
}

const wrap = (htmls: readonly string[], mark: string) =>
  htmls.map((html, i) => `<div data-vlseg="${mark}:${i}">${html}</div>`).join('');

/** The wrapped pieces taken apart again; null when the result is not exactly the wrappers in order. */
function unwrap(result: DocumentFragment, mark: string, count: number): DocumentFragment[] | null {
  const children = [...result.childNodes];
  const intact =
    children.length === count &&
    children.every((node, i) => node.nodeType === 1 && (node as Element).getAttribute('data-vlseg') === `${mark}:${i}`);
  if (!intact) return null;
  return children.map((wrapper) => {
    const fragment = wrapper.ownerDocument!.createDocumentFragment();
    fragment.append(...wrapper.childNodes);
    return fragment;
  });
}

/** Pieces of the renderer's own markup, cleaned without the full sanitiser; null for a piece it cannot take. */
export function cleanOwnMarkup(htmls: readonly string[]): Array<DocumentFragment | null> {
  if (htmls.length > 1) {
    const mark = nonce();
    const parts = unwrap(parseInert(wrap(htmls, mark)), mark, htmls.length);
    if (parts) return parts.map(cleanOwnFragment);
  }
  return htmls.map((html) => cleanOwnFragment(parseInert(html)));
}

/** Several pieces through the sanitiser in one call; each alone when one breaks out of its wrapper. */
function purifyBatch(htmls: readonly string[]): DocumentFragment[] {
  if (htmls.length === 1) return [sanitize(htmls[0]!)];
  const mark = nonce();
  return unwrap(sanitize(wrap(htmls, mark)), mark, htmls.length) ?? htmls.map((html) => sanitize(html));
}

/**
 * Sanitises several segments. `authorHtml[i] === false` says the renderer made all of piece i
 * from Markdown syntax (text and values escaped, no HTML of the author's): such pieces are parsed
 * inert and get the same attribute rules as in the sanitiser, element by element; a piece holding
 * any element, attribute or comment the renderer does not make goes through the sanitiser after
 * all, as every other piece does (in one call, each wrapped in a marked div).
 */
export function sanitizeBatch(htmls: readonly string[], authorHtml?: readonly boolean[]): DocumentFragment[] {
  const out: Array<DocumentFragment | null> = htmls.map(() => null);
  const own = htmls.flatMap((html, i) => (authorHtml?.[i] === false && !/<[!?]/.test(html) ? [i] : []));
  if (own.length > 0) cleanOwnMarkup(own.map((i) => htmls[i]!)).forEach((f, k) => (out[own[k]!] = f));
  const rest = htmls.flatMap((_html, i) => (out[i] === null ? [i] : []));
  if (rest.length > 0) purifyBatch(rest.map((i) => htmls[i]!)).forEach((f, k) => (out[rest[k]!] = f));
  return out as DocumentFragment[];
}
