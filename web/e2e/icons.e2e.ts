// Marks and buttons drawn with the toolbar's icon set, not with emoji or symbol characters that
// show as empty boxes where no such font is installed.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

/** Characters a text font may lack: pictographs, and the dingbat and enclosed signs used as marks. */
const PICTOGRAPH = /[\p{Extended_Pictographic}\u2713\u2714\u24d8\u2139]/u;

const iconOf = (page: Page, selector: string) =>
  page.$eval(selector, (el) => ({ svg: el.querySelectorAll('svg').length, text: el.textContent }));

describe('icons', () => {
  it('draws the Find in Files folder button as an icon beside the Directory field', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('search.findInFiles', { directory: '/w' }));
    // The Find in Files tab's body arrives with its code, after the dialog itself.
    await page.waitForSelector('.vl-find-dialog[data-tab="findInFiles"] [data-action="browseDirectory"]', {
      timeout: DEADLINE,
    });
    expect(await iconOf(page, '[data-action="browseDirectory"]')).toEqual({ svg: 1, text: '' });
    const [field, button] = await page.$$eval(
      ['#vl-fif-directory', '[data-action="browseDirectory"]'].join(','),
      (els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return { left: r.left, right: r.right, middle: (r.top + r.bottom) / 2, height: r.height };
        }),
    );
    expect(button!.left).toBeGreaterThanOrEqual(field!.right);
    expect(Math.abs(button!.middle - field!.middle)).toBeLessThan(field!.height / 2);
    expect(await page.$eval('.vl-find-dialog', (el) => el.textContent)).not.toMatch(PICTOGRAPH);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('draws the large-file bar sign and the menu check marks as icons', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate(async () => {
      const g = globalThis as any;
      g.__vl.settings.set('largeFile.restrictedThresholdMB', 1);
      g.__vlTest.writeFiles({ '/w/big.js': 'const a = 1;\n'.repeat(100_000) });
      await g.__vl.docs.open('/w/big.js');
    });
    await page.waitForSelector('.vl-largefile-infobar:not([hidden]) .vl-largefile-infobar-icon svg', {
      timeout: DEADLINE,
    });
    // The bar that is shown: a hidden one may come first in the page.
    const shown = '.vl-largefile-infobar:not([hidden])';
    // Another shown bar (of the tab the opened file replaces) may still be on its way out.
    await expect
      .poll(() => iconOf(page, `${shown} .vl-largefile-infobar-icon`), { timeout: DEADLINE })
      .toEqual({ svg: 1, text: '' });
    expect(await page.$eval(shown, (el) => el.textContent)).not.toMatch(PICTOGRAPH);

    await page.click('.vl-menubar-item[data-menu="view"]');
    await page.waitForSelector('.vl-menubar-item[data-menu="view"] .vl-menu-list');
    const checks = await page.$$eval('.vl-menubar .vl-menu-check', (els) =>
      els.map((el) => [el.querySelectorAll('svg').length, el.textContent]),
    );
    expect(checks.some(([svg]) => svg === 1)).toBe(true);
    expect(checks.every(([, text]) => text === '')).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});
