// The preview as a standalone page or as an HTML fragment on the clipboard: a body is prepared
// (code coloured, images loaded eagerly), cleaned of everything that only the live preview needs,
// and wrapped with the preview stylesheet and the theme's current colours.
import type { App } from '../../services/app';
import { PLACEHOLDER_CLASS } from '../../services/preview-images/loader';
import { CodeBlockColourer, EXPORT_LIMIT, escapeHtml } from './codeblocks';
import { LARGE_TEXT, PreviewBody } from './place';
import previewStylesheet from './preview-body.css?raw';
import type { FrontMatterMode } from './render';
import { MarkdownRenderer } from './renderer';
import { planBatches, sanitizeBatch } from './sanitize';
import { runSliced } from './schedule';
import { CLIPBOARD, DOCUMENTS, WINDOW } from '../../services/backend-domains';

export { previewStylesheet };

const LANGUAGE_WAIT_MS = 5_000;
const IMAGE_WAIT_MS = 15_000;
const PREPARING_NOTE_MS = 400;

const MARKDOWN_SUFFIX = /\.(md|markdown|mdown|mkdn|mkd|mdwn|markdn|txt)$/i;

/** The proposed file name: the title without its Markdown extension ("preview" if nothing is left) and ".html". */
export function exportFileName(title: string): string {
  const stem = title.replace(MARKDOWN_SUFFIX, '');
  return `${stem === '' ? 'preview' : stem}.html`;
}

/** A copy of the shown body for export: images still waiting to load lose their state and load again. */
export function copyShownBody(body: HTMLElement): HTMLElement {
  const copy = body.cloneNode(true) as HTMLElement;
  for (const img of copy.querySelectorAll('img[data-state="loading"], img[data-state="lazy"]'))
    img.removeAttribute('data-state');
  return copy;
}

/** The whole text rendered afresh, with nothing reused from the shown body, into a detached body. */
export async function freshExportBody(text: string, frontMatter: FrontMatterMode): Promise<HTMLElement> {
  const renderer = new MarkdownRenderer();
  try {
    const { segments } = await renderer.render(text, frontMatter, []);
    const body = new PreviewBody();
    body.reset(text.length > LARGE_TEXT);
    const htmls = segments.map((s) => s.html ?? '');
    function* steps(): Generator<void> {
      for (const batch of planBatches(htmls)) {
        const cleaned = sanitizeBatch(
          batch.map((i) => htmls[i]!),
          batch.map((i) => segments[i]!.authorHtml !== false),
        );
        body.append(batch.map((i, k) => ({ segment: segments[i]!, fragment: cleaned[k]! })));
        yield;
      }
    }
    await runSliced(steps(), () => true);
    return body.element;
  } finally {
    renderer.dispose();
  }
}

const USER_CONTENT = 'user-content-';

/** Removes chunks, placeholders, the live preview's attributes and the sanitiser's id prefix. */
export function cleanExportBody(body: HTMLElement): HTMLElement {
  for (const chunk of [...body.querySelectorAll('.vl-md-chunk')]) chunk.replaceWith(...chunk.childNodes);
  for (const placeholder of [...body.querySelectorAll(`.${PLACEHOLDER_CLASS}`)]) placeholder.remove();
  for (const img of body.querySelectorAll('img')) {
    if (img.getAttribute('data-state') === 'loaded' && img.hasAttribute('src')) continue;
    const source = img.getAttribute('data-vl-src') ?? '';
    if (/^https?:\/\//i.test(source)) {
      img.setAttribute('src', source);
      img.hidden = false;
    } else {
      img.removeAttribute('src');
    }
  }
  for (const el of body.querySelectorAll('*')) {
    for (const name of ['data-vl-src', 'data-state', 'decoding', 'data-line']) el.removeAttribute(name);
    for (const name of ['id', 'name']) {
      const value = el.getAttribute(name);
      if (value?.startsWith(USER_CONTENT)) el.setAttribute(name, value.slice(USER_CONTENT.length));
    }
  }
  return body;
}

/** The `--vl-` custom properties the stylesheet uses, with their current values where usable. */
export function exportVariables(stylesheet: string, valueOf: (name: string) => string): Array<[string, string]> {
  const names = new Set<string>();
  for (const m of stylesheet.matchAll(/var\(\s*(--vl-[\w-]+)/g)) names.add(m[1]!);
  const out: Array<[string, string]> = [];
  for (const name of [...names].sort()) {
    const value = valueOf(name).trim();
    if (value !== '' && !/[<>{};]/.test(value)) out.push([name, value]);
  }
  return out;
}

export interface ExportPage {
  lang: string;
  dark: boolean;
  title: string;
  variables: Array<[string, string]>;
  stylesheet: string;
  bodyHtml: string;
}

/** The standalone page around the cleaned body. */
export function buildExportDocument(page: ExportPage): string {
  const variables = page.variables.map(([name, value]) => ` ${name}: ${value};`).join('');
  const style = [
    `:root { color-scheme: ${page.dark ? 'dark' : 'light'};${variables} }`,
    `html, body { margin: 0; background: var(--vl-editor-bg, ${page.dark ? '#1e1e1e' : '#ffffff'}); }`,
    page.stylesheet.replace(/<\/style/gi, '<\\/style'),
    '.vl-md-body { max-width: 980px; margin: 0 auto; padding: 32px 40px; box-sizing: border-box; }',
  ].join('\n');
  return [
    '<!DOCTYPE html>',
    `<html lang="${escapeHtml(page.lang)}" data-theme-kind="${page.dark ? 'dark' : 'light'}">`,
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<meta name="generator" content="Fennimar+">',
    `<title>${escapeHtml(page.title)}</title>`,
    `<style>\n${style}\n</style>`,
    '</head>',
    '<body>',
    `<article class="vl-md-body">${page.bodyHtml}</article>`,
    '</body>',
    '</html>',
    '',
  ].join('\n');
}

/** What the preview hands the export: the document shown and a body to export. */
export interface ExportSource {
  title: string;
  /** The document's folder; null for an unsaved one. */
  folder: string | null;
  /** Asks first when the document is large; answers whether to go on. */
  confirmLarge(): Promise<boolean>;
  /** A detached body: a copy of the shown one when it is current, else a fresh render without reuse. */
  body(): Promise<HTMLElement>;
  /** Starts loading the body's images at once, without laziness. */
  loadImages(body: HTMLElement): void;
  /** Resolves when the image loads have finished, or after `ms`. */
  imagesIdle(ms: number): Promise<void>;
}

/** The cleaned body, with code coloured and images loaded (waiting a bounded time for both). */
export async function prepareExportBody(source: ExportSource, colourer: CodeBlockColourer): Promise<HTMLElement> {
  const body = await source.body();
  await colourer.colour(body, { limit: EXPORT_LIMIT, waitForLoads: LANGUAGE_WAIT_MS });
  source.loadImages(body);
  await source.imagesIdle(IMAGE_WAIT_MS);
  return cleanExportBody(body);
}

async function withPreparingNote<T>(app: App, work: () => Promise<T>): Promise<T> {
  let note: number | null = null;
  const timer = setTimeout(() => {
    note = app.notifications.show({ kind: 'info', message: app.t('mdpreview:export.preparing'), timeout: 0 });
  }, PREPARING_NOTE_MS);
  try {
    return await work();
  } finally {
    clearTimeout(timer);
    if (note !== null) app.notifications.dismiss(note);
  }
}

function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The page's current value of a custom property. */
const rootValue = (name: string) => getComputedStyle(document.documentElement).getPropertyValue(name);

/** "Export Preview as HTML": asks for a file unless a path is given; answers whether it wrote one. */
export async function exportPreview(
  app: App,
  source: ExportSource,
  colourer: CodeBlockColourer,
  args: { path?: unknown } = {},
): Promise<boolean> {
  const { t } = app;
  if (!(await source.confirmLarge())) return false;
  let path = typeof args.path === 'string' && args.path !== '' ? args.path : null;
  if (path === null) {
    const folder = (source.folder ?? app.lastDir ?? app.homeDir).replace(/[\\/]+$/, '');
    path = await app.service(WINDOW).showSaveDialog({
      title: t('mdpreview:export.title'),
      defaultPath: `${folder}/${exportFileName(source.title)}`,
      filters: [{ name: t('mdpreview:export.filter'), extensions: ['html', 'htm'] }],
    });
    if (!path) return false;
  }
  try {
    const text = await withPreparingNote(app, async () => {
      const body = await prepareExportBody(source, colourer);
      return buildExportDocument({
        lang: app.i18n.locale,
        dark: document.documentElement.getAttribute('data-theme-kind') === 'dark',
        title: source.title,
        variables: exportVariables(previewStylesheet, rootValue),
        stylesheet: previewStylesheet,
        bodyHtml: body.innerHTML,
      });
    });
    const outcome = await app.service(DOCUMENTS).saveFile(path, text, {
      encoding: 'utf-8',
      bom: false,
      eol: 'lf',
      preserveEol: true,
      replaceUnmappable: false,
    });
    if (outcome.kind !== 'saved') throw new Error('the text could not be encoded');
  } catch (error) {
    app.docs.reportError(error, path);
    return false;
  }
  app.rememberDirectory(path);
  app.notifications.show({
    kind: 'success',
    message: t('mdpreview:export.done', { name: fileName(path) }),
    detail: path,
    timeout: 3000,
  });
  return true;
}

/** "Copy Preview HTML": the cleaned body's HTML as both the text and the HTML of the clipboard. */
export async function copyPreviewHtml(app: App, source: ExportSource, colourer: CodeBlockColourer): Promise<boolean> {
  const { t } = app;
  try {
    const html = await withPreparingNote(app, async () => (await prepareExportBody(source, colourer)).innerHTML.trim());
    const written = await app.service(CLIPBOARD).writeClipboardFormats({ text: html, html });
    // A clipboard that kept only the plain text has not got the HTML.
    if (!written.html) {
      app.notifications.show({ kind: 'error', message: t('mdpreview:copy.failed') });
      return false;
    }
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    app.notifications.show({ kind: 'error', message: t('mdpreview:copy.failed'), detail: message });
    return false;
  }
  app.notifications.show({ kind: 'success', message: t('mdpreview:copy.done'), timeout: 2500 });
  return true;
}
