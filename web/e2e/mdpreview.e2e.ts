import { describe, expect, it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const DOC = ['# Notes', '', 'First paragraph.', '', '- [x] done', '- [ ] open', '', '<script>window.__pwned = 1</script>', ''].join(
  '\n',
);

describe('the Markdown preview in the browser preview', () => {
  it('opens with Ctrl+Shift+M, follows typing and keeps unchanged blocks', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.evaluate(async (text) => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/notes/readme.md': text });
      await g.__vl.docs.open('/home/user/notes/readme.md', { pane: 'main' });
      g.__vl.docs.activeView().focus();
    }, DOC);
    await page.keyboard.press('Control+Shift+M');
    await page.waitForSelector('.vl-md-body h1#user-content-notes');
    expect(await page.textContent('.vl-md-title')).toBe('readme.md');
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('markdownPreviewVisible'))).toBe(true);
    expect(await page.locator('.vl-md-body input[type="checkbox"][disabled]').count()).toBe(2);
    expect(await page.locator('.vl-md-body script').count()).toBe(0);
    expect(await page.evaluate(() => (globalThis as any).__pwned)).toBeUndefined();

    // Typing at the end of the paragraph re-renders it; the heading's node is kept.
    await page.evaluate(() => {
      (globalThis as any).__heading = document.querySelector('.vl-md-body h1');
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('First paragraph.') + 'First paragraph'.length;
      view.dispatch({ selection: { anchor: at } });
      view.focus();
    });
    await page.keyboard.type(' typed here');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.vl-md-body p')].some((p) => p.textContent === 'First paragraph typed here.'),
    );
    expect(await page.evaluate(() => document.querySelector('.vl-md-body h1') === (globalThis as any).__heading)).toBe(
      true,
    );
    // Lines shift with an inserted line above.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ changes: { from: 0, insert: 'Intro line\n\n' } });
    });
    await page.waitForFunction(() => document.querySelector('.vl-md-body h1')?.getAttribute('data-line') === '2');

    // The same keys close it again.
    await page.evaluate(() => (globalThis as any).__vl.docs.activeView().focus());
    await page.keyboard.press('Control+Shift+M');
    await page.waitForSelector('.vl-md-panel', { state: 'detached' });
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('says when the active document is not Markdown and previews it on request', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.evaluate(async () => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/notes/plain.txt': '## Plain heading\n' });
      await g.__vl.docs.open('/home/user/notes/plain.txt', { pane: 'main' });
      await g.__vl.commands.execute('markdownPreview.toggle');
    });
    await page.waitForSelector('.vl-md-message:has-text("plain.txt is not a Markdown document.")');
    await page.click('.vl-md-message button:has-text("Preview as Markdown")');
    await page.waitForSelector('.vl-md-body h2#user-content-plain-heading');
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
