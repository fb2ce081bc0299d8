import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

/** Opens a generated log and analyzes it from the command. */
async function analyzeLog(page: Page, path: string, text: string): Promise<void> {
  await page.evaluate(
    async ({ path, text }) => {
      globalThis.__vlTest!.writeFiles({ [path]: text });
      await globalThis.__vl!.docs.open(path);
      await globalThis.__vl!.commands.execute('logAnalyzer.analyze');
    },
    { path, text },
  );
  await page.waitForSelector('.vl-la[data-status="done"] .vl-la-report', { timeout: DEADLINE });
}

describe('the log report in the browser preview', () => {
  it('shows the cards of a report without requests', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const levels = ['INFO', 'WARN', 'ERROR', 'INFO', 'FATAL'];
    const text = levels.map((level, i) => `2026-10-07 18:0${i}:00 ${level} worker ${i} done`).join('\n') + '\n';
    await analyzeLog(page, '/logs/app.log', text);
    const labels = await page.locator('.vl-la-card .vl-la-card-label').allTextContents();
    expect(labels).toEqual(['Entries', 'Errors', 'Warnings', 'Time range']);
    const values = await page.locator('.vl-la-card .vl-la-card-value').allTextContents();
    expect(values).toEqual(['5', '2', '1', '2026-10-07 18:00–18:04']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('puts a path term into the filter from "Top paths" and lists 100,000 matching rows', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const text = await page.evaluate(() => {
      const lines: string[] = [];
      for (let i = 0; i < 100_000; i++) {
        const second = Math.floor((i * 3600) / 100_000);
        const mm = String(Math.floor(second / 60)).padStart(2, '0');
        const ss = String(second % 60).padStart(2, '0');
        lines.push(
          `10.0.${i % 7}.${i % 200} - - [07/Oct/2026:18:${mm}:${ss} +0000] "GET /api/item/${i % 9} HTTP/1.1" ${i % 10 ? 200 : 404} ${i} "-" "Mozilla/5.0"`,
        );
      }
      return lines.join('\n') + '\n';
    });
    await analyzeLog(page, '/logs/access.log', text);
    const top = page.locator('[data-table="paths"] .vl-la-entry').first();
    const key = (await top.getAttribute('data-key'))!;
    await top.click();
    const input = page.locator('.vl-la-filter-input');
    await page.waitForFunction(
      (expected) => (document.querySelector('.vl-la-filter-input') as HTMLInputElement | null)?.value === expected,
      `path=${key}`,
      { timeout: DEADLINE },
    );
    await page.waitForSelector('.vl-la-side[data-status="done"] .vl-la-rows [role="option"]', { timeout: DEADLINE });
    expect(await input.inputValue()).toBe(`path=${key}`);

    // Every line matches a query for the method.
    await input.fill('method=GET');
    await input.press('Enter');
    await page.waitForFunction(
      () => document.querySelector('.vl-la-results-status')?.textContent === '100,000 matching lines',
      undefined,
      { timeout: DEADLINE },
    );
    expect(await page.locator('.vl-la-rows [role="option"]').count()).toBeLessThan(100);
    const list = page.locator('.vl-la-rows[role="listbox"]');
    await list.focus();
    await list.press('End');
    await page.waitForSelector('#vl-la-row-99999', { timeout: DEADLINE });
    expect(await list.getAttribute('aria-activedescendant')).toBe('vl-la-row-99999');
    expect(await page.locator('.vl-la-rows [role="option"]').count()).toBeLessThan(100);
    await list.press('Enter');
    await page.waitForSelector('#vl-la-row-99999[aria-selected="true"]', { timeout: DEADLINE });
    expect(errors).toEqual([]);
    await context.close();
    // Two analyses of 100,000 lines: on a busy machine each can take a minute.
  }, 300_000);
});
