import { describe, expect, it } from 'vitest';
import type { Frame, Page } from 'playwright-core';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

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
  it('shows a saved page with its folder image, counts remote ones, and runs scripts only when asked', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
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

    await page.evaluate(() => (globalThis as any).__vl.commands.execute('htmlPreview.toggleScripts'));
    const scriptFrame = await previewFrame(page, 'allow-scripts');
    await scriptFrame.waitForFunction(() => document.getElementById('out')!.textContent === 'script ran');
    await page.waitForSelector('.vl-htmlpreview-note:has-text("Scripts run in an isolated frame")');

    // Back to a static frame; an edit re-renders it after a short pause.
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('htmlPreview.toggleScripts'));
    await previewFrame(page, 'allow-same-origin');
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
    await context.close();
  });

  it('asks to save an unsaved page before opening it in the browser', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('htmlPreview.openInBrowser'));
    await page.waitForSelector(
      '.vl-toast:has-text("Save the document to open it in the browser: the browser shows the file as it is on disk.")',
    );
    expect(await page.isVisible('.vl-toast button:has-text("Save")')).toBe(true);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
