// @vitest-environment jsdom
// Exporting and copying the Markdown preview: the file name, the cleaning, the page around it,
// and the export and copy commands against a stubbed back end.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { LanguageRegistry } from '../../src/services/languages/languages';
import { builtinLanguages } from '../../src/services/languages/builtin';
import { CodeBlockColourer } from '../../src/features/mdpreview/codeblocks';
import {
  buildExportDocument,
  cleanExportBody,
  copyPreviewHtml,
  copyShownBody,
  exportFileName,
  exportPreview,
  exportVariables,
  freshExportBody,
  type ExportSource,
} from '../../src/features/mdpreview/export';
import english from '../../src/features/mdpreview/locales/en.json';
import type { Backend } from '../../src/backend/types';
import type { ClipboardFormats } from '../../src/backend/domains/clipboard';
import { mapStore } from '../support/map-store';

describe('export file name', () => {
  it.each([
    ['notes.md', 'notes.html'],
    ['Notes.MARKDOWN', 'Notes.html'],
    ['a.mdown', 'a.html'],
    ['a.mkdn', 'a.html'],
    ['a.mkd', 'a.html'],
    ['a.mdwn', 'a.html'],
    ['a.markdn', 'a.html'],
    ['read.me.txt', 'read.me.html'],
    ['.md', 'preview.html'],
    ['new 1', 'new 1.html'],
    ['archive.md.bak', 'archive.md.bak.html'],
  ])('%s → %s', (title, name) => {
    expect(exportFileName(title)).toBe(name);
  });
});

function shownBody(): HTMLElement {
  const body = document.createElement('div');
  body.className = 'vl-md-body';
  body.innerHTML = `<div class="vl-md-chunk"><h1 id="user-content-hello" data-line="0">Hello</h1>
<h1 id="user-content-hello-1" data-line="2">Hello</h1><a name="user-content-top" href="#hello">up</a></div>
<div class="vl-md-chunk"><p data-line="4"><span class="vl-md-img-placeholder" data-state="blocked">Remote image not loaded</span><img data-vl-src="https://example.com/a.png" data-state="blocked" decoding="async" hidden alt="a">
<img data-vl-src="pic.png" data-state="loaded" src="data:image/png;base64,AA" decoding="async">
<img data-vl-src="file:///x.png" data-state="error" hidden>
<img data-vl-src="https://example.com/b.png" data-state="lazy" decoding="async"></p></div>`;
  return body;
}

describe('cleaning the exported body', () => {
  it('unwraps chunks, drops placeholders and live attributes, and gives ids back their own names', () => {
    const body = cleanExportBody(shownBody());
    expect(
      body.querySelector('.vl-md-chunk, .vl-md-img-placeholder, [data-line], [data-state], [decoding]'),
    ).toBeNull();
    expect(body.querySelector('[data-vl-src]')).toBeNull();
    expect([...body.querySelectorAll('h1')].map((h) => h.id)).toEqual(['hello', 'hello-1']);
    expect(body.querySelector('a')!.getAttribute('name')).toBe('top');
    const images = [...body.querySelectorAll('img')];
    expect(images.map((img) => img.getAttribute('src'))).toEqual([
      'https://example.com/a.png',
      'data:image/png;base64,AA',
      null,
      'https://example.com/b.png',
    ]);
    expect(images[0]!.hidden).toBe(false);
    expect(body.children[0]!.tagName).toBe('H1');
  });

  it('renders the document afresh and exports its headings as "hello" and "hello-1"', async () => {
    const body = await freshExportBody('# Hello\n\nText with [a link](#hello).\n\n# Hello\n', 'table');
    expect([...body.querySelectorAll('h1')].map((h) => h.id)).toEqual(['user-content-hello', 'user-content-hello-1']);
    expect(body.querySelector('h1')!.getAttribute('data-line')).toBe('0');
    const cleaned = cleanExportBody(body);
    expect([...cleaned.querySelectorAll('h1')].map((h) => h.id)).toEqual(['hello', 'hello-1']);
    expect(cleaned.querySelector('a')!.getAttribute('href')).toBe('#hello');
    expect(cleaned.innerHTML).not.toContain('data-line');
  });

  it('makes images still waiting in a copy of the shown body load again, and leaves the shown body alone', () => {
    const shown = shownBody();
    const copy = copyShownBody(shown);
    expect(copy.querySelectorAll('img[data-state]').length).toBe(3);
    expect(shown.querySelectorAll('img[data-state]').length).toBe(4);
  });
});

describe('the exported page', () => {
  it('takes the referenced --vl- variables whose values are safe', () => {
    const css = '.a { color: var(--vl-tok-keyword, red); background: var( --vl-editor-bg); } .b { x: var(--other) }';
    const values: Record<string, string> = { '--vl-tok-keyword': ' #ff0000 ', '--vl-editor-bg': '} body { x' };
    expect(exportVariables(css, (name) => values[name] ?? '')).toEqual([['--vl-tok-keyword', '#ff0000']]);
    const stylesheet = readFileSync(resolve(__dirname, '../../src/features/mdpreview/preview-body.css'), 'utf8');
    const names = exportVariables(stylesheet, () => '1px').map(([n]) => n);
    expect(names).toEqual(expect.arrayContaining(['--vl-editor-fg', '--vl-tok-string', '--vl-tok-keyword-weight']));
    expect(names.every((n) => /^--vl-[\w-]+$/.test(n))).toBe(true);
  });

  it('wraps the body with the head, the variables and a stylesheet that cannot close its element', () => {
    const page = buildExportDocument({
      lang: 'en',
      dark: true,
      title: 'a <b> & c',
      variables: [['--vl-editor-bg', '#101010']],
      stylesheet: '.x { content: "</style><script>" }',
      bodyHtml: '<p>hi</p>',
    });
    expect(page.startsWith('<!DOCTYPE html>\n<html lang="en" data-theme-kind="dark">')).toBe(true);
    expect(page).toContain('<meta charset="utf-8">');
    expect(page).toContain('<meta name="generator" content="Fennimar+">');
    expect(page).toContain('<title>a &lt;b&gt; &amp; c</title>');
    expect(page).toContain(':root { color-scheme: dark; --vl-editor-bg: #101010; }');
    expect(page).toContain('background: var(--vl-editor-bg, #1e1e1e)');
    expect(page).toContain('content: "<\\/style><script>"');
    expect(page.match(/<\/style/g)).toHaveLength(1);
    expect(page).toContain('<article class="vl-md-body"><p>hi</p></article>');
    const parsed = new DOMParser().parseFromString(page, 'text/html');
    expect(parsed.querySelector('script')).toBeNull();
    expect(parsed.querySelector('article h1, article p')?.textContent).toBe('hi');
  });
});

describe('export and copy commands', () => {
  afterEach(() => vi.restoreAllMocks());

  async function setup() {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    app.i18n.addBundle('mdpreview', { en: english });
    const shown: Array<{ kind: string; message: string; detail?: string }> = [];
    vi.spyOn(app.notifications, 'show').mockImplementation((n) => {
      shown.push({ kind: n.kind, message: n.message, ...(n.detail ? { detail: n.detail } : {}) });
      return 0;
    });
    const languages = new LanguageRegistry();
    for (const definition of builtinLanguages()) languages.register(definition);
    // Loaded before the export: the export waits only a bounded time for a language's code, which a
    // busy machine can pass while the module is still being transformed.
    await languages.load('javascript');
    const loadImages = vi.fn();
    const source: ExportSource = {
      title: 'Guide.md',
      folder: '/docs',
      confirmLarge: async () => true,
      body: async () => {
        const body = document.createElement('div');
        body.innerHTML =
          '<h1 id="user-content-hello" data-line="0">Hello</h1>\n<pre data-line="1"><code class="language-js">let a = 1\n</code></pre>';
        return body;
      },
      loadImages,
      imagesIdle: async () => undefined,
    };
    return { app, backend, shown, source, loadImages, colourer: new CodeBlockColourer(languages) };
  }

  it('proposes the document’s folder and name, writes the page and reports it', async () => {
    const s = await setup();
    const dialog = vi.spyOn(s.backend, 'showSaveDialog').mockResolvedValue('/out/Guide.html');
    const save = vi.spyOn(s.backend, 'saveFile');
    expect(await exportPreview(s.app, s.source, s.colourer)).toBe(true);
    expect(dialog).toHaveBeenCalledWith({
      title: 'Export Preview as HTML',
      defaultPath: '/docs/Guide.html',
      filters: [{ name: 'HTML files', extensions: ['html', 'htm'] }],
    });
    const [path, text, target] = save.mock.calls[0]!;
    expect(path).toBe('/out/Guide.html');
    expect(target).toMatchObject({ encoding: 'utf-8', bom: false, eol: 'lf' });
    expect(text).toContain('<article class="vl-md-body"><h1 id="hello">Hello</h1>');
    expect(text).toContain('<span class="vl-md-tok-keyword">let</span>');
    expect(s.loadImages).toHaveBeenCalled();
    expect(s.shown).toEqual([{ kind: 'success', message: 'Exported Guide.html', detail: '/out/Guide.html' }]);
    expect(s.app.lastDir).toBe('/out');
  });

  it('writes to a given path without asking, and a cancelled dialog writes nothing', async () => {
    const s = await setup();
    const dialog = vi.spyOn(s.backend, 'showSaveDialog').mockResolvedValue(null);
    const save = vi.spyOn(s.backend, 'saveFile');
    expect(await exportPreview(s.app, s.source, s.colourer)).toBe(false);
    expect(save).not.toHaveBeenCalled();
    expect(await exportPreview(s.app, s.source, s.colourer, { path: '/out/x.html' })).toBe(true);
    expect(dialog).toHaveBeenCalledTimes(1);
    expect(save.mock.calls[0]![0]).toBe('/out/x.html');
  });

  it('stops before the dialog when the large-document question is declined', async () => {
    const s = await setup();
    const dialog = vi.spyOn(s.backend, 'showSaveDialog');
    const save = vi.spyOn(s.backend, 'saveFile');
    expect(await exportPreview(s.app, { ...s.source, confirmLarge: async () => false }, s.colourer)).toBe(false);
    expect(dialog).not.toHaveBeenCalled();
    expect(save).not.toHaveBeenCalled();
  });

  it('reports a failed save through the document manager and not as a success', async () => {
    const s = await setup();
    vi.spyOn(s.backend, 'saveFile').mockRejectedValue(new Error('disk full'));
    const report = vi.spyOn(s.app.docs, 'reportError').mockImplementation(() => undefined);
    expect(await exportPreview(s.app, s.source, s.colourer, { path: '/out/x.html' })).toBe(false);
    expect(report).toHaveBeenCalledWith(expect.any(Error), '/out/x.html');
    expect(s.shown).toEqual([]);
  });

  it('copies the cleaned fragment as text and HTML, and says so when the clipboard refuses', async () => {
    const s = await setup();
    const calls: ClipboardFormats[] = [];
    const write = vi
      .spyOn(s.backend as Backend, 'writeClipboardFormats')
      .mockImplementation(async (formats: ClipboardFormats) => {
        calls.push(formats);
        return { html: true, rtf: false };
      });
    expect(await copyPreviewHtml(s.app, s.source, s.colourer)).toBe(true);
    const formats = calls[0]!;
    expect(formats.html).toBe(formats.text);
    expect(formats.html!.startsWith('<h1 id="hello">Hello</h1>')).toBe(true);
    expect(formats.html!.endsWith('</pre>')).toBe(true);
    expect(s.shown).toEqual([{ kind: 'success', message: 'Preview HTML copied' }]);
    write.mockRejectedValueOnce(new Error('not in the browser preview'));
    expect(await copyPreviewHtml(s.app, s.source, s.colourer)).toBe(false);
    expect(s.shown[1]).toEqual({
      kind: 'error',
      message: 'Could not copy the HTML',
      detail: 'not in the browser preview',
    });
    write.mockResolvedValueOnce({ html: false, rtf: false });
    expect(await copyPreviewHtml(s.app, s.source, s.colourer)).toBe(false);
    expect(s.shown[2]).toEqual({ kind: 'error', message: 'Could not copy the HTML' });
  });
});
