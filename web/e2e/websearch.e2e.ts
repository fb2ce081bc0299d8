import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite, waitForFeatureCode } from './harness';

const suite = useBrowserSuite();

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openPreviewPage(suite);
  await page.waitForSelector('.vl-tab.active');
  // The feature loads once start-up is done; the tests below run its commands directly.
  await waitForFeatureCode(page, 'websearch');
  await page.evaluate(() => {
    const view = (globalThis as any).__vl.docs.activeView();
    view.dispatch({ changes: { from: 0, insert: 'call parseInt here\n' }, selection: { anchor: 7 } });
  });
  return { page, errors };
}

const openedUrls = (page: Page) =>
  page.evaluate(() =>
    (globalThis as any).__vlTest.calls
      .filter((c: { method: string }) => c.method === 'openExternal')
      .map((c: { args: unknown[] }) => c.args[0]),
  );

describe('web search in the browser preview', () => {
  it('searches the word at the cursor from the context menu', async () => {
    const { page, errors } = await openPage();
    await page.click('.cm-content .cm-line >> nth=0', { button: 'right', position: { x: 60, y: 5 } });
    await page.waitForSelector('.vl-context-menu .vl-menu-item');
    await page.click('.vl-context-menu .vl-menu-item:has-text("Search with Google")');
    await expect
      .poll(() => openedUrls(page), { timeout: DEADLINE })
      .toEqual(['https://www.google.com/search?q=parseInt']);

    await page.evaluate(() =>
      (globalThis as any).__vl.commands.execute('webSearch.search', { engine: 'github code', text: 'a b\n c' }),
    );
    await expect
      .poll(() => openedUrls(page), { timeout: DEADLINE })
      .toEqual(['https://www.google.com/search?q=parseInt', 'https://github.com/search?type=code&q=a%20b%20c']);
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('edits the engines in the preferences and leaves nothing behind when switched off', async () => {
    const { page, errors } = await openPage();
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('webSearch.options'));
    await page.waitForSelector('.vl-websearch-row');
    expect(await page.locator('.vl-websearch-row').count()).toBe(6);
    await page.click('.vl-websearch-actions button:has-text("Add Engine")');
    const row = page.locator('.vl-websearch-row').nth(6);
    await row.locator('input[name="engineName"]').fill('Docs');
    await row.locator('input[name="engineUrl"]').fill('https://docs.example.org/find');
    await expect
      .poll(() => row.locator('[role="alert"]').textContent())
      .toBe('The URL must contain %s or {query} where the search text goes.');
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('webSearch.engines').length)).toBe(6);
    await row.locator('input[name="engineUrl"]').fill('https://docs.example.org/find?q={query}');
    await page.waitForFunction(() => (globalThis as any).__vl.settings.get('webSearch.engines').length === 7);
    expect(await row.locator('[role="alert"]').count()).toBe(0);
    await page.keyboard.press('Escape');

    await page.evaluate(async () => {
      const app = (globalThis as any).__vl;
      app.settings.set('extensions.disabled', ['vl.websearch']);
    });
    await page.waitForFunction(() => !(globalThis as any).__vl.commands.get('webSearch.search'));
    await page.click('.cm-content .cm-line >> nth=0', { button: 'right', position: { x: 60, y: 5 } });
    await page.waitForSelector('.vl-context-menu .vl-menu-item');
    expect(await page.locator('.vl-context-menu .vl-menu-item:has-text("Search with")').count()).toBe(0);
    expect(await page.locator('.vl-context-menu .vl-menu-item:has-text("Search the Web")').count()).toBe(0);
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });
});
