import { describe, expect, it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('colour swatches and rainbow brackets in the browser preview', () => {
  it('shows swatches before colour literals and colours brackets by depth', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ changes: { from: 0, insert: '#abc #abcde x#abc rgb(300,0,0) rgba(0,0,0,.5)\n( [ ) ]\n' } });
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-color-swatch-wrap').length === 2);
    const tokens = await page.$$eval('.vl-color-swatch-wrap', (wraps) =>
      wraps.map((w) => (w as HTMLElement).dataset.colorToken),
    );
    expect(tokens).toEqual(['#abc', 'rgba(0,0,0,.5)']);
    expect(await page.getAttribute('.vl-color-swatch', 'title')).toBe('Pick color: #abc');
    const marked = await page.$$eval('.cm-line:nth-child(2) [class*="vl-rb-"]', (els) =>
      els.map((el) => `${el.textContent}${el.className}`),
    );
    expect(marked).toEqual(['(vl-rb-0', '[vl-rb-1', ')vl-rb-0']);

    await page.evaluate(() => (globalThis as any).__vl.commands.execute('view.toggleRainbowBrackets'));
    await page.waitForFunction(() => document.querySelectorAll('[class*="vl-rb-"]').length === 0);
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('view.toggleColorSwatches'));
    await page.waitForFunction(() => document.querySelectorAll('.vl-color-swatch-wrap').length === 0);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
