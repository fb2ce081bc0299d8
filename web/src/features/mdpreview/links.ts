// Links in the Markdown preview: the web view never follows one by itself. A click is classified
// against the shown document's folder and then scrolls to an anchor, goes to the system opener
// (after a confirmation for anything but web pages), reveals a folder, or opens a file.
import type { App } from '../../services/app';
import { linkOpenPolicy } from '../../services/links/open-policy';
import { extensionOf, IMAGE_EXTENSIONS, resolveResource } from '../../services/preview-images/sources';
import { DOCUMENTS, FILES, WINDOW } from '../../services/backend-domains';

export type LinkTarget =
  | { kind: 'none' }
  | { kind: 'anchor'; id: string }
  | { kind: 'web'; url: string }
  | { kind: 'external'; url: string }
  | { kind: 'file'; path: string; network: boolean };

const NONE: LinkTarget = { kind: 'none' };
const INERT_SCHEMES = new Set(['javascript', 'vbscript', 'data', 'blob', 'about']);

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** What a link's target is, against the shown document's folder (null when it has none). */
export function classifyLink(href: string, folder: string | null): LinkTarget {
  const target = href.trim();
  if (target === '' || target === '#') return NONE;
  if (target.startsWith('#')) return { kind: 'anchor', id: decode(target.slice(1)) };
  if (/^https?:\/\//i.test(target)) return { kind: 'web', url: target };
  if (target.startsWith('//')) return { kind: 'web', url: `https:${target}` };
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(target)?.[1]?.toLowerCase();
  const drive = scheme !== undefined && scheme.length === 1 && /^[A-Za-z]:([\\/]|%5c)/i.test(target);
  if (scheme !== undefined && scheme !== 'file' && !drive)
    return INERT_SCHEMES.has(scheme) ? NONE : { kind: 'external', url: target };
  const resolved = resolveResource(target.replace(/^([A-Za-z]:)%5c/i, '$1\\'), folder);
  return resolved.kind === 'file' ? { kind: 'file', path: resolved.path, network: resolved.network } : NONE;
}

/** File types handed to their default application (after a confirmation) instead of the editor. */
export const OPEN_WITH_APP = new Set(
  (
    'pdf epub doc docx odt xls xlsx ods ppt pptx odp zip 7z rar gz tgz bz2 xz tar mp3 wav ogg flac m4a ' +
    'mp4 m4v mov avi mkv webm ttf otf woff woff2 psd tif tiff'
  ).split(' '),
);

function elementWith(root: ParentNode, attribute: 'id' | 'name', value: string): HTMLElement | null {
  for (const el of root.querySelectorAll<HTMLElement>(`[${attribute}]`))
    if (el.getAttribute(attribute) === value) return el;
  return null;
}

/** The element an anchor names: the sanitised id, the sanitised name, the id as written, the id in lower case. */
export function findAnchor(root: ParentNode, id: string): HTMLElement | null {
  return (
    elementWith(root, 'id', `user-content-${id}`) ??
    elementWith(root, 'name', `user-content-${id}`) ??
    elementWith(root, 'id', id) ??
    elementWith(root, 'id', `user-content-${id.toLowerCase()}`)
  );
}

/** Scrolls the element to 8 pixels below the top of the scrolling area. */
export function scrollToElement(scroller: HTMLElement, el: Element): void {
  const offset = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  scroller.scrollTop = Math.max(0, scroller.scrollTop + offset - 8);
}

async function confirmOpen(app: App, target: string): Promise<boolean> {
  const { t } = app;
  if (linkOpenPolicy(target) === 'refuse') {
    app.notifications.warn(t('mdpreview:link.refused', { url: target }));
    return false;
  }
  const answer = await app.dialogs.message({
    kind: 'question',
    title: t('mdpreview:link.askTitle'),
    message: t('mdpreview:link.askMessage'),
    detail: target,
    buttons: [
      { id: 'open', label: t('mdpreview:link.open'), primary: true },
      { id: 'cancel', label: t('common:actions.cancel') },
    ],
    cancelId: 'cancel',
  });
  return answer === 'open';
}

async function opening(app: App, target: string, open: () => Promise<unknown>): Promise<void> {
  try {
    await open();
  } catch (error) {
    console.error('[vantorel] could not open link', error);
    app.notifications.error(app.t('mdpreview:link.failed', { url: target }));
  }
}

export interface LinkContext {
  /** The shown document's folder; null for an unsaved one. */
  folder: string | null;
  /** The preview's body and its scrolling area, for anchors. */
  body: ParentNode;
  scroller: HTMLElement;
  /** Builds the parts of the body not built yet that may hold this anchor. */
  buildAnchor?: (id: string) => Promise<void>;
}

/** Does what a click on a link with this target does. */
export async function followLink(app: App, href: string, context: LinkContext): Promise<void> {
  const target = classifyLink(href, context.folder);
  const shell = app.service(WINDOW);
  const files = app.service(FILES);
  switch (target.kind) {
    case 'none':
      return;
    case 'anchor': {
      let el = findAnchor(context.body, target.id);
      if (!el && context.buildAnchor) {
        await context.buildAnchor(target.id);
        el = findAnchor(context.body, target.id);
      }
      if (el) scrollToElement(context.scroller, el);
      return;
    }
    case 'web':
      return opening(app, target.url, () => shell.openExternal(target.url));
    case 'external':
      if (await confirmOpen(app, target.url)) await opening(app, target.url, () => shell.openExternal(target.url));
      return;
    case 'file': {
      const shown = href.trim();
      if (target.network && !(await confirmOpen(app, shown))) return;
      const stat = await app
        .service(DOCUMENTS)
        .stat(target.path)
        .catch(() => null);
      if (!stat) {
        app.notifications.warn(app.t('mdpreview:link.notFound', { path: target.path }));
        return;
      }
      if (stat.isDir) return opening(app, shown, () => shell.revealInFolder(target.path));
      const extension = extensionOf(target.path);
      if (IMAGE_EXTENSIONS.has(extension) || OPEN_WITH_APP.has(extension)) {
        if (!target.network && !(await confirmOpen(app, shown))) return;
        return opening(app, shown, () => files.openPath(target.path));
      }
      await app.docs.open(target.path);
      return;
    }
  }
}

/** The 1-based line of the nearest element with a source line, or null. */
export function sourceLineAt(node: EventTarget | null): number | null {
  const el = node instanceof Element ? node : node instanceof Node ? node.parentElement : null;
  const value = el?.closest('[data-line]')?.getAttribute('data-line');
  const line = value == null ? NaN : Number.parseInt(value, 10);
  return Number.isFinite(line) && line >= 0 ? line + 1 : null;
}

export interface LinkHandlingOptions {
  context: () => LinkContext | null;
  /** Alt-click: go to the source line (1-based). */
  revealLine: (line: number) => void;
  follow: (href: string, context: LinkContext) => void;
  /** Whether "select all" is Command-A (else Control-A). */
  mac: boolean;
  /** Builds whatever of the body is not built yet, before all of it is selected. */
  buildAll?: () => Promise<void>;
}

/** Click, middle-click, drag and select-all handling on the preview's scrolling area. */
export function handlePreviewInput(scroller: HTMLElement, body: HTMLElement, options: LinkHandlingOptions): () => void {
  const linkOf = (event: Event) => (event.target instanceof Element ? event.target.closest('a') : null);
  const onClick = (event: MouseEvent) => {
    const link = linkOf(event);
    if (link) event.preventDefault();
    if (event.altKey) {
      const line = sourceLineAt(event.target);
      if (line !== null) options.revealLine(line);
      return;
    }
    const href = link?.getAttribute('href');
    const context = options.context();
    if (href != null && context && body.contains(link)) options.follow(href, context);
  };
  const onAuxClick = (event: MouseEvent) => {
    if (linkOf(event)) event.preventDefault();
  };
  const onMouseDown = (event: MouseEvent) => {
    if (event.button === 1 && linkOf(event)) event.preventDefault();
  };
  const onDragStart = (event: DragEvent) => {
    if (linkOf(event)) event.preventDefault();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const mod = options.mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
    if (!mod || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'a') return;
    event.preventDefault();
    event.stopPropagation();
    const select = () => scroller.ownerDocument.getSelection()?.selectAllChildren(body);
    if (options.buildAll) void options.buildAll().then(select);
    else select();
  };
  scroller.addEventListener('click', onClick);
  scroller.addEventListener('auxclick', onAuxClick);
  scroller.addEventListener('mousedown', onMouseDown);
  scroller.addEventListener('dragstart', onDragStart);
  scroller.addEventListener('keydown', onKeyDown);
  return () => {
    scroller.removeEventListener('click', onClick);
    scroller.removeEventListener('auxclick', onAuxClick);
    scroller.removeEventListener('mousedown', onMouseDown);
    scroller.removeEventListener('dragstart', onDragStart);
    scroller.removeEventListener('keydown', onKeyDown);
  };
}
