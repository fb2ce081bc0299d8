// A panel's page as its frame gets it: the plugin's HTML without anything that runs or loads from
// elsewhere, its own stylesheets and images inlined, the editor's theme, a policy that admits
// only the bridge script, and the bridge.
import { BRIDGE, BRIDGE_DIGEST } from 'virtual:panel-bridge';
import type { PluginSource } from '../host/record';
import { pluginDataUrl } from '../host/sources';

export interface PanelTheme {
  vars: Readonly<Record<string, string>>;
  kind: 'light' | 'dark';
}

export interface PanelPageInput {
  source: Pick<PluginSource, 'readBytes' | 'readText'>;
  /** The HTML file, relative to the plugin folder. */
  path: string;
  panelId: string;
  theme: PanelTheme;
}

const REMOVED =
  'script, iframe, frame, frameset, object, embed, applet, portal, fencedframe, base, meta, noscript, template';
export const NO_SCRIPTS_COMMENT = ' Plugin panels do not run scripts: the plugin worker updates the page (vl.panels). ';
const URL_ATTRIBUTES = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'poster', 'background', 'srcset']);
const UNSAFE_URL = /^(?:javascript|vbscript|data:text\/html)/i;
const BLANKS = /[\s\u0000-\u001f\u007f]+/g;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const UNSAFE_PATH_CHARACTER = /[\u0000-\u001f\u007f:*?"<>|\\]/;
const MAX_PATH = 400;
const THEME_VAR = /^--vl-[\w-]+$/;
const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  webp: 'image/webp',
  ico: 'image/x-icon',
};
const BASE_STYLE =
  "html, body { margin: 0; background: var(--vl-panel-bg, var(--vl-bg, Canvas)); color: var(--vl-panel-fg, var(--vl-fg, CanvasText)); font: 13px system-ui, -apple-system, 'Segoe UI', sans-serif; }";

/** The policy of every panel page: no script but the bridge, nothing loaded from anywhere. */
export function panelPolicy(digest = BRIDGE_DIGEST): string {
  return [
    "default-src 'none'",
    `script-src 'sha256-${digest}'`,
    "style-src 'unsafe-inline'",
    'img-src data:',
    'font-src data:',
    'media-src data:',
    "form-action 'none'",
    "base-uri 'none'",
  ].join('; ');
}

const decodeSegment = (segment: string): string => {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
};

/** A reference of the page as a path of the plugin's files, or null when it does not resolve to one. */
export function resolvePluginReference(htmlPath: string, reference: string): string | null {
  if (SCHEME.test(reference) || reference.startsWith('/') || reference.startsWith('\\')) return null;
  const bare = reference.replace(/[?#].*$/s, '');
  const parts = htmlPath.split('/').slice(0, -1);
  for (const segment of bare.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(decodeSegment(segment));
  }
  const path = parts.join('/');
  const safe =
    path !== '' &&
    path.length <= MAX_PATH &&
    !UNSAFE_PATH_CHARACTER.test(path) &&
    path.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
  return safe ? path : null;
}

export function isUnsafeUrl(value: string): boolean {
  return UNSAFE_URL.test(value.replace(BLANKS, ''));
}

/** The theme's first style line: its panel variables (nothing that could end the rule) and the kind. */
function themeRule(theme: PanelTheme): string {
  const declarations = Object.entries(theme.vars)
    .filter(([name]) => THEME_VAR.test(name))
    .map(([name, value]) => `${name}: ${String(value).replace(/[<>{}]/g, '')}; `)
    .join('');
  return `:root { ${declarations}color-scheme: ${theme.kind}; }`;
}

async function inlineStylesheet(doc: Document, link: Element, input: PanelPageInput): Promise<void> {
  const rel = (link.getAttribute('rel') ?? '').toLowerCase().split(/\s+/);
  const path = rel.includes('stylesheet') ? resolvePluginReference(input.path, link.getAttribute('href') ?? '') : null;
  if (path === null) {
    link.remove();
    return;
  }
  try {
    const style = doc.createElement('style');
    style.textContent = (await input.source.readText(path)).replace(/<\/(style)/gi, '<\\/$1');
    link.replaceWith(style);
  } catch {
    link.remove();
  }
}

async function inlineImage(image: Element, input: PanelPageInput): Promise<void> {
  const src = image.getAttribute('src');
  const path = src === null ? null : resolvePluginReference(input.path, src);
  const type = path === null ? undefined : IMAGE_TYPES[path.slice(path.lastIndexOf('.') + 1).toLowerCase()];
  if (path === null || type === undefined || !path.includes('.')) return;
  try {
    image.setAttribute('src', pluginDataUrl(type, await input.source.readBytes(path)));
  } catch {
    image.removeAttribute('src');
  }
}

function stripAttributes(element: Element): void {
  for (const { name, value } of [...element.attributes]) {
    const lower = name.toLowerCase();
    if (
      lower.startsWith('on') ||
      lower === 'ping' ||
      lower === 'srcdoc' ||
      (URL_ATTRIBUTES.has(lower) && isUnsafeUrl(value))
    ) {
      element.removeAttribute(name);
    }
  }
}

/** Reads the panel's HTML file and gives the page for its frame. */
export async function preparePanelPage(input: PanelPageInput): Promise<string> {
  const html = await input.source.readText(input.path);
  const doc = new DOMParser().parseFromString(html, 'text/html');
  let scripts = 0;
  for (const element of doc.querySelectorAll(REMOVED)) {
    if (element.localName === 'script') scripts++;
    element.remove();
  }
  if (scripts > 0) doc.body.prepend(doc.createComment(NO_SCRIPTS_COMMENT));
  await Promise.all([
    ...[...doc.querySelectorAll('link')].map((link) => inlineStylesheet(doc, link, input)),
    ...[...doc.querySelectorAll('img')].map((image) => inlineImage(image, input)),
  ]);
  for (const element of doc.querySelectorAll('*')) stripAttributes(element);

  const charset = doc.createElement('meta');
  charset.setAttribute('charset', 'utf-8');
  const policy = doc.createElement('meta');
  policy.setAttribute('http-equiv', 'Content-Security-Policy');
  policy.setAttribute('content', panelPolicy());
  const style = doc.createElement('style');
  style.textContent = `${themeRule(input.theme)}\n${BASE_STYLE}`;
  const bridge = doc.createElement('script');
  bridge.textContent = BRIDGE;
  doc.head.prepend(charset, policy, style, bridge);

  const root = doc.documentElement;
  root.setAttribute('data-vl-panel', input.panelId);
  root.setAttribute('data-theme-kind', input.theme.kind);
  return `<!doctype html>\n${root.outerHTML}`;
}
