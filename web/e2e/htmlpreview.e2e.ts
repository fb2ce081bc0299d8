import { describe, expect, it } from 'vitest';
import type { Frame, Page } from 'playwright-core';
import { useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const PAGE = [
  '<!DOCTYPE html><html><head><title>Site</title></head><body>',
  '<img id="logo" src="logo.png" alt="Logo">',
  '<img id="far" src="http://example.com/far.png">',
  '<p id="out">static</p>',
  '<script>document.getElementById("out").textContent = "script ran";</script>',
  '</body></html>',
].join('');

async function previewFrame(page: Page, sandbox: string): Promise<Frame> {
  const handle = await page.waitForSelector(`iframe.vl-htmlpreview-frame[sandbox="${sandbox}"]`);
  const frame = (await handle.contentFrame())!;
  await frame.waitForSelector('#out');
  return frame;
}

describe('the HTML preview in the browser preview', () => {
  it('shows a saved page with its folder image, counts remote ones, and keeps scripts off', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(
      async ({ html, png }) => {
        const g = globalThis as any;
        g.__vlTest.fs.writeFile(
          '/home/user/site/logo.png',
          Uint8Array.from(atob(png), (c) => c.charCodeAt(0)),
        );
        g.__vlTest.writeFiles({ '/home/user/site/index.html': html });
        await g.__vl.docs.open('/home/user/site/index.html', { pane: 'main' });
        await g.__vl.commands.execute('htmlPreview.toggle');
      },
      { html: PAGE, png: PNG_BASE64 },
    );
    const staticFrame = await previewFrame(page, 'allow-same-origin');
    await staticFrame.waitForFunction(() => {
      const img = document.getElementById('logo') as HTMLImageElement;
      return img.complete && img.naturalWidth === 1;
    });
    expect(await staticFrame.getAttribute('#logo', 'src')).toMatch(/^data:image\/png;base64,/);
    expect(await staticFrame.textContent('#out')).toBe('static');
    expect(await staticFrame.evaluate(() => document.querySelectorAll('script').length)).toBe(0);
    expect(await page.textContent('.vl-htmlpreview-note')).toBe('1 remote resource is not loaded in the preview.');
    expect(await page.getAttribute('iframe.vl-htmlpreview-frame', 'referrerpolicy')).toBe('no-referrer');
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('htmlPreviewReady'))).toBe(true);

    // A browser page cannot refuse its frame's navigations, so scripts stay off and the panel
    // says so where they are offered.
    const unavailable = "Scripts stay off in the browser preview: a browser page cannot keep the preview's frame";
    await page.waitForSelector(`.vl-htmlpreview-note:has-text("${unavailable}")`);
    const button = page.locator('.vl-htmlpreview-toolbar button[aria-pressed]');
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute('title')).toContain(unavailable);
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('htmlPreview.toggleScripts'));
    await page.waitForSelector(`.vl-toast:has-text("${unavailable}")`);
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('htmlPreview.runScripts'))).toBe(false);
    // Even a setting turned on elsewhere does not run them.
    await page.evaluate(() => (globalThis as any).__vl.settings.set('htmlPreview.runScripts', true));
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('htmlPreview.refresh'));
    expect(await page.evaluate(() => document.querySelectorAll('iframe[sandbox="allow-scripts"]').length)).toBe(0);
    expect(await (await previewFrame(page, 'allow-same-origin')).textContent('#out')).toBe('static');

    // An edit re-renders the static frame after a short pause.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('static');
      view.dispatch({ changes: { from: at, to: at + 'static'.length, insert: 'edited' } });
    });
    await page.waitForFunction(() => {
      const frame = document.querySelector<HTMLIFrameElement>('iframe.vl-htmlpreview-frame');
      return frame?.contentDocument?.getElementById('out')?.textContent === 'edited';
    });
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('follows no link of any kind out of the static frame', async () => {
    const { page, errors } = await sharedPage();
    const origin = new URL(page.url()).origin;
    const outside: string[] = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(origin) && !request.url().startsWith('data:')) outside.push(request.url());
    });
    const html = [
      '<!DOCTYPE html><html><body><p id="out">static</p>',
      '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="120" height="40">',
      '<a xlink:href="http://127.0.0.1:9/svg-xlink"><rect id="svg-xlink" width="60" height="40" fill="blue"/></a>',
      '<a href="http://127.0.0.1:9/svg-href"><rect id="svg-href" x="60" width="60" height="40" fill="red"/></a></svg>',
      '<img src="data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==" usemap="#m" width="40" height="40" id="mapped">',
      '<map name="m"><area href="http://127.0.0.1:9/area" shape="rect" coords="0,0,40,40"></map>',
      '<p><a id="html" href="http://127.0.0.1:9/html" target="_blank">html</a></p>',
      '<form action="http://127.0.0.1:9/form"><button id="submit">go</button></form>',
      '<p style="margin-top:2000px" id="far">far</p><a id="anchor" href="#far">to far</a>',
      '</body></html>',
    ].join('');
    await page.evaluate(async (html) => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/site/links.html': html });
      await g.__vl.docs.open('/home/user/site/links.html', { pane: 'main' });
      await g.__vl.commands.execute('htmlPreview.toggle');
    }, html);
    const frame = await previewFrame(page, 'allow-same-origin');
    const opened: string[] = await page.evaluate(() => {
      const g = globalThis as any;
      const list: string[] = [];
      g.__vl.backend.openExternal = async (url: string) => void list.push(url);
      g.__openedLinks = list;
      return list;
    });
    expect(opened).toEqual([]);
    for (const selector of ['#svg-xlink', '#svg-href', '#mapped', '#html', '#submit']) await frame.click(selector);
    await frame.click('#svg-xlink', { button: 'middle' });
    await frame.click('#anchor');
    await frame.waitForFunction(() => window.scrollY > 1000);
    // The frame still shows its own document, and the web links went to the system browser.
    expect(await frame.textContent('#out')).toBe('static');
    expect(frame.url()).toBe('about:srcdoc');
    expect(await page.evaluate(() => (globalThis as any).__openedLinks)).toEqual([
      'http://127.0.0.1:9/svg-xlink',
      'http://127.0.0.1:9/svg-href',
      'http://127.0.0.1:9/area',
      'http://127.0.0.1:9/html',
    ]);
    expect(outside).toEqual([]);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('asks to save an unsaved page before opening it in the browser', async () => {
    const { page, errors } = await sharedPage();
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('htmlPreview.openInBrowser'));
    await page.waitForSelector(
      '.vl-toast:has-text("Save the document to open it in the browser: the browser shows the file as it is on disk.")',
    );
    expect(await page.isVisible('.vl-toast button:has-text("Save")')).toBe(true);
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
