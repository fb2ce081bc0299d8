// Links in the static preview frame. The frame never follows a link by itself: every kind of
// link a document can hold (HTML and SVG `a`, image-map `area`, MathML `href`) goes through
// one rule, and only in-page anchors and web or mail addresses do anything.

const XLINK = 'http://www.w3.org/1999/xlink';
const MATHML = 'http://www.w3.org/1998/Math/MathML';

export type PreviewLink = { kind: 'none' } | { kind: 'anchor'; name: string } | { kind: 'browser'; url: string };

const NONE: PreviewLink = { kind: 'none' };

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** What a click on a link to `href` does: scroll to an anchor, open the system browser, or nothing. */
export function classifyPreviewLink(href: string): PreviewLink {
  const target = href.trim();
  if (target.startsWith('#')) return target.length > 1 ? { kind: 'anchor', name: decode(target.slice(1)) } : NONE;
  // The URL parser removes tabs and line breaks inside a scheme ("java\tscript:"); so does this.
  const compact = target.replace(/[\t\n\r]/g, '');
  if (/^(https?:\/\/|mailto:)/i.test(compact)) return { kind: 'browser', url: compact };
  return NONE;
}

/** The address an element links to, when it is a link of any kind; null otherwise. */
export function linkAddress(el: Element): string | null {
  const name = el.localName;
  if (name === 'a' || name === 'area') return el.getAttribute('href') ?? el.getAttributeNS(XLINK, 'href');
  // SVG 1.1 documents write xlink:href on `a`; MathML makes any element with href a link.
  if (el.namespaceURI === MATHML) return el.getAttribute('href');
  return null;
}

/** The innermost link on an event's path, with its address. */
export function linkOnPath(event: Event): { element: Element; href: string } | null {
  // The frame's nodes belong to another realm, so `instanceof Element` is no test here.
  for (const node of event.composedPath()) {
    const el = node as Partial<Element>;
    if (typeof el.localName !== 'string' || typeof el.getAttribute !== 'function') continue;
    const href = linkAddress(el as Element);
    if (href !== null) return { element: el as Element, href };
  }
  return null;
}

export interface FrameLinkActions {
  anchor(name: string): void;
  browser(url: string): void;
}

/**
 * Keeps the frame's document on itself: a click, middle click or drag on any link is stopped and
 * handed to the link rule; a form is never submitted.
 */
export function guardFrameLinks(doc: Document, actions: FrameLinkActions): () => void {
  const onClick = (event: MouseEvent) => {
    const link = linkOnPath(event);
    if (!link) return;
    event.preventDefault();
    if (event.button !== 0) return;
    const target = classifyPreviewLink(link.href);
    if (target.kind === 'anchor') actions.anchor(target.name);
    else if (target.kind === 'browser') actions.browser(target.url);
  };
  const stopOnLink = (event: Event) => {
    if (linkOnPath(event)) event.preventDefault();
  };
  const stop = (event: Event) => event.preventDefault();
  // Capturing on the window runs before anything in the document can stop the event.
  const view = doc.defaultView;
  const target: EventTarget = view ?? doc;
  target.addEventListener('click', onClick as EventListener, true);
  target.addEventListener('auxclick', onClick as EventListener, true);
  target.addEventListener('dragstart', stopOnLink, true);
  target.addEventListener('submit', stop, true);
  return () => {
    target.removeEventListener('click', onClick as EventListener, true);
    target.removeEventListener('auxclick', onClick as EventListener, true);
    target.removeEventListener('dragstart', stopOnLink, true);
    target.removeEventListener('submit', stop, true);
  };
}
