import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { activeText as docText, openPreviewPage, setActiveText as setText, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openPreviewPage(suite);
  await page.waitForSelector('.vl-tab.active');
  return { page, errors };
}

async function runFromMenu(page: Page, submenu: string, label: string) {
  await page.click('.vl-menubar-item[data-menu="tools"]');
  await page.hover(`.vl-menu-item:has-text("${submenu}")`);
  await page.click(`.vl-menu-item:has-text("${label}")`);
}

describe('type generation in the browser preview', () => {
  it('generates Go structs from a JSON sample with comments into a new tab', async () => {
    const { page, errors } = await openPage();
    await setText(page, '// sample\n{"user-id": 1, "tags": ["a"],}');
    await runFromMenu(page, 'Generate Types & Schema', 'Go Structs');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.all().length === 2);
    expect(await docText(page)).toBe(
      'type Root struct {\n\tUserID int64 `json:"user-id"`\n\tTags []string `json:"tags"`\n}\n',
    );
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.active().meta.languageId)).toBe('go');
    await page.waitForSelector('.vl-toast:has-text("Generated Go Structs in a new tab.")');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
