import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { activeText as docText, openPreviewPage, setActiveText as setText, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const { context, page, errors } = await openPreviewPage(suite);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.url.replace(/\/$/, '') });
  await page.waitForSelector('.vl-tab.active');
  return { page, errors };
}

const tabCount = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.all().length);

async function runFromMenu(page: Page, label: string) {
  await page.click('.vl-menubar-item[data-menu="tools"]');
  await page.hover('.vl-menu-item:has-text("Filter & Extract")');
  await page.click(`.vl-menu-item:has-text("${label}")`);
}

describe('filter and extract in the browser preview', () => {
  it('extracts IP addresses into a new tab from the Tools menu', async () => {
    const { page, errors } = await openPage();
    await setText(page, 'from 10.0.0.1 to 300.1.1.1\nping ::1 and 10.0.0.1 again\n');
    await runFromMenu(page, 'Extract Unique IP Addresses to New Tab');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.all().length === 2);
    expect(await docText(page)).toBe('10.0.0.1\n::1');
    await page.waitForSelector('.vl-toast:has-text("Extracted 2 unique IP addresses to a new tab.")');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('filters lines live and extracts captured values', async () => {
    const { page, errors } = await openPage();
    await setText(page, 'user_id=12 ok\nERROR user_id=7\nnothing\n');
    await runFromMenu(page, 'Filter & Extract Lines…');
    const dialog = page.locator('.vl-textextract-filter');
    await dialog.waitFor();
    await expect
      .poll(() => dialog.locator('.vl-textextract-stats').textContent())
      .toBe('Enter a pattern to filter 3 lines.');
    await dialog.locator('select[name="mode"]').selectOption('extractMatches');
    await dialog.getByLabel('Regular expression').check();
    await dialog.locator('input[name="pattern"]').fill('user_id=(');
    await dialog.locator('[role="alert"]').waitFor();
    expect(await dialog.locator('button:has-text("Extract to New Tab")').isDisabled()).toBe(true);
    await dialog.locator('input[name="pattern"]').fill('user_id=(\\d+)');
    await expect
      .poll(() => dialog.locator('.vl-textextract-stats').textContent())
      .toBe('2 matches · 2 output lines (from 3)');
    await dialog.locator('button:has-text("Apply to Document")').click();
    await page.waitForFunction(() =>
      (globalThis as any).__vl.docs.activeView().state.doc.toString().startsWith('12\n'),
    );
    expect(await docText(page)).toBe('12\n7\n');
    expect(await tabCount(page)).toBe(1);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('numbers lines and shows the summary', async () => {
    const { page, errors } = await openPage();
    await setText(page, 'alpha\n\nbeta\n');
    await runFromMenu(page, 'Number / Prefix / Suffix Lines…');
    const dialog = page.locator('.vl-textextract-decorate');
    await dialog.locator('input[name="padWidth"]').fill('3');
    await expect.poll(() => dialog.locator('.vl-textextract-preview').textContent()).toBe('001. alpha\n\n002. beta');
    await dialog.locator('button:has-text("Apply")').click();
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.toString().startsWith('001'));
    expect(await docText(page)).toBe('001. alpha\n\n002. beta\n');

    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('view.summary'));
    const summary = page.locator('.vl-summary');
    await summary.waitFor();
    await expect.poll(() => summary.locator('.vl-summary-row:has-text("Non-empty lines") dd').textContent()).toBe('2');
    await summary.locator('button:has-text("Copy Summary")').click();
    await page.waitForSelector('.vl-toast:has-text("Summary copied to the clipboard.")');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied).toContain('Document Summary\n\nFile: ');
    expect(copied).toContain('\nWords: 4\n');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
