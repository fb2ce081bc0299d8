import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openNewDocumentPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const openCsv = (text: string) => openNewDocumentPage(suite, text, 'csv');

const docText = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString());

describe('the CSV table in the browser preview', () => {
  it('caps a 60,000-line file at 50,000 rows and turns editing off', async () => {
    const lines = Array.from({ length: 60_000 }, (_, i) => `${i},name ${i},${(i * 7) % 1000}`);
    const { page, errors, close } = await openCsv(`${lines.join('\n')}\n`);
    await page.click('.vl-csvtable-status-button');
    await page.waitForSelector('.vl-csvtable-summary:has-text("preview capped")');
    await page.click('.vl-csvtable-header-toggle input');
    await page.waitForSelector('.vl-csvtable-summary:has-text("50000 / 50000 rows · 3 cols · preview capped")');
    expect(await page.$$eval('.vl-csvtable-table tbody tr', (rows) => rows.length)).toBe(250);
    await page.waitForSelector('.vl-csvtable-more:has-text("Show more (49750 remaining)")');
    expect(await page.isDisabled('.vl-csvtable-toolbar button:has-text("Row")')).toBe(true);
    await page.dblclick('.vl-csvtable-table tbody tr:first-child td:nth-child(2)');
    expect(await page.$('.vl-csvtable-editor')).toBeNull();
    expect(await page.$('.vl-csvtable-delete')).toBeNull();

    // Sorting the third column numerically, descending: 999 first.
    await page.click('.vl-csvtable-table th:nth-child(4) button');
    await page.click('.vl-csvtable-table th:nth-child(4) button');
    await page.waitForSelector('.vl-csvtable-status:has-text("Sorted by Col 3, descending, 50000 rows")');
    expect(await page.textContent('.vl-csvtable-table tbody tr:first-child td:nth-child(4)')).toBe('999');
    // The statistics say they describe the loaded rows, not the whole file.
    expect(await page.textContent('.vl-csvtable-stats')).toContain('Max: 0 – 999');
    expect(await page.textContent('.vl-csvtable-stats-partial')).toBe('Loaded rows only');
    expect(errors, errors.join('\n')).toEqual([]);
    await close();
  });

  it('writes an edited cell into the document, and one Undo restores it', async () => {
    const original = 'city,count\nOslo,2\nBergen,10\n';
    const { page, errors, close } = await openCsv(original);
    await page.click('.vl-csvtable-status-button');
    await page.waitForSelector('.vl-csvtable-summary:has-text("2 / 2 rows · 2 cols")');
    await page.dblclick('.vl-csvtable-table tbody tr:nth-child(2) td:nth-child(2)');
    await page.fill('.vl-csvtable-editor', 'Bergen, Norway');
    await page.press('.vl-csvtable-editor', 'Enter');
    await page.waitForFunction(
      () =>
        (globalThis as any).__vl.docs.activeView().state.doc.toString() === 'city,count\nOslo,2\n"Bergen, Norway",10\n',
    );
    // Escape leaves the cell as it was.
    await page.dblclick('.vl-csvtable-table tbody tr:first-child td:nth-child(3)');
    await page.fill('.vl-csvtable-editor', '99');
    await page.press('.vl-csvtable-editor', 'Escape');
    await page.waitForSelector('.vl-csvtable-editor', { state: 'detached' });
    expect(await docText(page)).toBe('city,count\nOslo,2\n"Bergen, Norway",10\n');

    await page.click('.vl-csvtable-toolbar button:has-text("Markdown")');
    await page.waitForSelector('.vl-toast:has-text("Copied Markdown table to clipboard.")');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      '| city | count |\n| --- | --- |\n| Oslo | 2 |\n| Bergen, Norway | 10 |',
    );

    await page.evaluate(() => (globalThis as any).__vl.commands.execute('editor.undo'));
    await page.waitForFunction((t) => (globalThis as any).__vl.docs.activeView().state.doc.toString() === t, original);
    await page.waitForSelector('.vl-csvtable-table tbody tr:nth-child(2) td:nth-child(2):text-is("Bergen")');
    // A table read to its end has statistics without that note.
    await page.click('.vl-csvtable-table th:nth-child(3) button');
    await page.waitForSelector('.vl-csvtable-stats:has-text("Sum: 12")');
    expect(await page.$('.vl-csvtable-stats-partial')).toBeNull();
    expect(errors, errors.join('\n')).toEqual([]);
    await close();
  });
});
