// Find in Files and Replace in Files over the preview's simulated files.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function seed(page: Page, files: Record<string, string>) {
  await page.evaluate((files) => {
    const fs = (globalThis.__vl!.backend as unknown as { fs: { writeFile(p: string, b: Uint8Array): void } }).fs;
    for (const [path, text] of Object.entries(files)) fs.writeFile(path, new TextEncoder().encode(text));
  }, files);
}

describe('find in files in the preview', () => {
  it('lists the matches of the simulated files, using the buffer of an edited open document', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await seed(page, {
      '/w/a.txt': 'one needle\ntwo',
      '/w/sub/b.txt': 'needle needle',
      '/w/c.md': 'needle',
      '/w/d.txt': 'plain',
    });
    await page.evaluate(async () => {
      const { docs } = globalThis.__vl!;
      const doc = await docs.open('/w/d.txt');
      doc!.dispatch({ changes: { from: 0, insert: 'needle ' } });
    });
    await page.evaluate(() =>
      globalThis.__vl!.commands.execute('search.findInFiles', { directory: '/w', filters: '*.txt' }),
    );
    await page.waitForSelector('.vl-find-dialog[data-tab="findInFiles"]', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'needle');
    await page.click('.vl-button[data-action="findAllInFiles"]');
    await page.waitForFunction(
      () => document.querySelector('.vl-find-status')?.textContent?.startsWith('Find in Files: 4 hits in 3 files'),
      null,
      { timeout: DEADLINE },
    );
    const header = await page.locator('.vl-sr-header').first().innerText();
    expect(header).toContain('Search "needle" (4 hits in 3 files of');
    const fileRows = await page.locator('.vl-sr-set >> nth=0 >> .vl-sr-file').allInnerTexts();
    expect(fileRows.map((r) => r.replace(/^[▸▾] /, ''))).toEqual([
      '/w/a.txt (1 hit)',
      '/w/d.txt (1 hit)',
      '/w/sub/b.txt (2 hits)',
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('replaces in files after confirming, keeping CRLF, and reports', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await seed(page, { '/r/a.txt': 'x1\r\nx2\r\n', '/r/b.txt': 'none' });
    await page.evaluate(() => globalThis.__vl!.commands.execute('search.findInFiles', { directory: '/r' }));
    await page.waitForSelector('.vl-find-dialog[data-tab="findInFiles"]', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'x');
    await page.fill('#vl-replace-with', 'yy');
    await page.click('.vl-button[data-action="replaceInFiles"]');
    await page.click('.vl-dialog button:has-text("Replace in Files")', { timeout: DEADLINE });
    await page.waitForFunction(
      () =>
        document.querySelector('.vl-find-status')?.textContent ===
        'Replace in Files: 2 occurrences replaced in 1 file.',
      null,
      { timeout: DEADLINE },
    );
    const bytes = await page.evaluate(() => {
      const fs = (globalThis.__vl!.backend as unknown as { fs: { files: Map<string, { bytes: Uint8Array }> } }).fs;
      return new TextDecoder().decode(fs.files.get('/r/a.txt')!.bytes);
    });
    expect(bytes).toBe('yy1\r\nyy2\r\n');
    expect(errors).toEqual([]);
    await context.close();
  });
});
