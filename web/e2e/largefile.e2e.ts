import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

const LINES = 7_000_000;

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  return { page, errors };
}

/** Whether every drawn line number ends at one right edge, inside the gutter, as the editor's do. */
const numbersAlignRight = (page: Page) =>
  page.evaluate(() => {
    const gutter = document.querySelector('.vl-paged-gutter')!.getBoundingClientRect();
    const spans = [...document.querySelectorAll('.vl-paged-lnum')].map((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return range.getBoundingClientRect();
    });
    const right = spans[0]!.right;
    return (
      spans.length > 1 &&
      spans.every((r) => Math.abs(r.right - right) < 1 && r.left >= gutter.left && r.right <= gutter.right - 2)
    );
  });

const notices = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Globals).__vl.notifications.items.get().map((n) => n.message));
const waitFor = (page: Page, fn: () => boolean) => page.waitForFunction(fn, undefined, { timeout: DEADLINE });

describe('the paged viewer in the browser preview', () => {
  it('opens a 70 MB file paged, counts while indexing and goes to a line that is not indexed yet', async () => {
    const { page, errors } = await openPage();
    // 7,000,000 lines "L00000000" to "L06999999", 70,000,000 bytes.
    await page.evaluate((lines) => {
      const { __vlTest } = globalThis as unknown as Globals;
      const bytes = new Uint8Array(lines * 10);
      for (let i = 0, at = 0; i < lines; i++, at += 10) {
        bytes[at] = 76;
        for (let d = 8, n = i; d >= 1; d--, n = Math.floor(n / 10)) bytes[at + d] = 48 + (n % 10);
        bytes[at + 9] = 10;
      }
      __vlTest.writeFiles({ '/w/huge.log': bytes });
    }, LINES);
    // Opening must not wait for the index; it is held part-way so the running state can be seen:
    // caught on the fly, the index could run to the end before the page looked.
    await page.evaluate(async () => {
      const { __vl, __vlTest } = globalThis as unknown as Globals;
      __vlTest.largeFileHoldIndexing(true, 1_000_001);
      await __vl.docs.open('/w/huge.log');
    });
    await waitFor(page, () => {
      const paged = (globalThis as unknown as Globals).__vl.docs.active()?.paged as {
        progress?: { get(): { lines: number } };
      } | null;
      return (paged?.progress?.get().lines ?? 0) > 1_000_000;
    });
    await page.waitForSelector('.vl-paged-row[data-line="1"]', { timeout: DEADLINE });
    expect(await page.textContent('.vl-paged-row[data-line="1"]')).toBe('L00000000');
    expect(await numbersAlignRight(page)).toBe(true);
    await waitFor(page, () =>
      /^Indexing \d{1,2}%$/.test(document.querySelector('.vl-paged-indexing')?.textContent ?? ''),
    );
    expect(await page.textContent('.vl-paged-lines')).toMatch(/^≈ [\d,]+ lines$/);
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.active()?.largeFile)).toEqual({
      mode: 'paged',
      size: 70_000_000,
    });

    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.commands.execute(
        'search.execute',
        { action: 'goTo', line: 5_000_000 },
        'api',
      ),
    );
    await page.waitForSelector('.vl-paged-row.caret');
    const held = Number(await page.getAttribute('.vl-paged-row.caret', 'data-line'));
    expect(held).toBeGreaterThan(1_000_000);
    expect(held).toBeLessThan(5_000_000);

    await page.evaluate(() => (globalThis as unknown as Globals).__vlTest.largeFileHoldIndexing(false));
    await page.waitForSelector('.vl-paged-row.caret[data-line="5000000"]', { timeout: DEADLINE });
    await waitFor(
      page,
      () => document.querySelector('.vl-paged-row.caret[data-line="5000000"]')?.textContent === 'L04999999',
    );
    await waitFor(page, () => document.querySelector('.vl-paged-lines')?.textContent === '7,000,001 lines');
    expect(await page.$('.vl-paged-indexing')).toBeNull();
    expect(await numbersAlignRight(page)).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
    // A 70 MB file built, decoded and indexed in the page: on a busy machine over a minute.
  }, 300_000);

  it('shows the last lines at Ctrl+End before the index reaches them, numbered once it does', async () => {
    const { page, errors } = await openPage();
    await page.evaluate(async () => {
      const { __vl, __vlTest } = globalThis as unknown as Globals;
      __vl.settings.set('largeFile.pagedThresholdMB', 1);
      const body = Array.from({ length: 150_000 }, (_, i) => `row ${i}`).join('\r\n');
      __vlTest.writeFiles({ '/w/tail.log': `${body}\r\nlast but one\rthe end é` });
      __vlTest.largeFileHoldIndexing(true);
      await __vl.docs.open('/w/tail.log');
    });
    await page.waitForSelector('.vl-paged-wait');
    await page.focus('.vl-paged-scroll');
    await page.keyboard.press('Control+End');
    await waitFor(page, () => document.querySelector('.vl-paged-row.caret')?.textContent === 'the end é');
    const rows = await page.$$eval('.vl-paged-row[data-tail]', (els) => els.map((el) => el.textContent));
    expect(rows.slice(-3)).toEqual(['row 149999', 'last but one', 'the end é']);
    const numbers = await page.$$eval('.vl-paged-lnum', (els) => els.map((el) => el.textContent));
    expect(numbers.length).toBe(rows.length);
    expect(new Set(numbers)).toEqual(new Set(['?']));
    expect(await page.textContent('.vl-paged-status-position')).toMatch(/^Ln: \?/);
    expect(await page.textContent('.vl-paged-lines')).toMatch(/^≈/);

    await page.evaluate(() => (globalThis as unknown as Globals).__vlTest.largeFileHoldIndexing(false));
    await waitFor(
      page,
      () => document.querySelector('.vl-paged-row.caret[data-line="150002"]')?.textContent === 'the end é',
    );
    expect(await page.$('.vl-paged-row[data-tail]')).toBeNull();
    expect(await page.textContent('.vl-paged-row[data-line="150001"]')).toBe('last but one');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('reports a text it cannot find, and copies three lines of a CR LF file', async () => {
    const { page, errors } = await openPage();
    await page.evaluate(async () => {
      const { __vl, __vlTest } = globalThis as unknown as Globals;
      __vl.settings.set('largeFile.pagedThresholdMB', 1);
      const filler = Array.from({ length: 80_000 }, (_, i) => `filler line ${i}`).join('\r\n');
      __vlTest.writeFiles({ '/w/crlf.log': `alpha\r\nbeta\r\ngamma\r\n${filler}\r\n` });
      await __vl.docs.open('/w/crlf.log');
    });
    await page.waitForSelector('.vl-paged-row[data-line="3"]');
    await waitFor(page, () => /^[\d,]+ lines$/.test(document.querySelector('.vl-paged-lines')?.textContent ?? ''));

    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.commands.execute('search.find', undefined, 'api'),
    );
    await page.fill('.vl-paged-find-input', 'zz');
    await page.press('.vl-paged-find-input', 'Enter');
    await waitFor(page, () => document.querySelector('.vl-paged-find-text')?.textContent === 'Can\'t find "zz"');

    await page.fill('.vl-paged-find-input', 'gamma');
    await page.press('.vl-paged-find-input', 'Enter');
    await waitFor(page, () => document.querySelector('.vl-paged-find-text')?.textContent === 'Line 3, column 1');
    expect(await page.textContent('.vl-paged-row[data-line="3"] .vl-paged-match')).toBe('gamma');
    await page.press('.vl-paged-find-input', 'Escape');

    await page.click('.vl-paged-row[data-line="1"]', { force: true });
    await page.click('.vl-paged-row[data-line="3"]', { force: true, modifiers: ['Shift'] });
    await page.keyboard.press('Control+c');
    await waitFor(page, () =>
      (globalThis as unknown as Globals).__vl.notifications.items.get().some((n) => n.message === 'Copied 3 lines.'),
    );
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('alpha\r\nbeta\r\ngamma');
    expect(await notices(page)).not.toContain('Could not copy to the clipboard.');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows the information bar of a restricted document, and "Enable all features" turns everything back on', async () => {
    const { page, errors } = await openPage();
    await page.evaluate(async () => {
      const { __vl, __vlTest } = globalThis as unknown as Globals;
      __vl.settings.set('largeFile.restrictedThresholdMB', 1);
      __vlTest.writeFiles({ '/w/big.js': 'const a = 1;\n'.repeat(100_000) });
      await __vl.docs.open('/w/big.js');
    });
    await page.waitForSelector('.vl-largefile-infobar:not([hidden])');
    expect(await page.textContent('.vl-largefile-infobar-text')).toBe(
      'Large file (1.2 MB): syntax highlighting, word wrap and other features are disabled for speed.',
    );
    expect(await page.textContent('.vl-largefile-badge')).toBe('Large file');
    await page.click('.vl-largefile-infobar-close');
    await page.waitForSelector('.vl-largefile-infobar', { state: 'hidden' });
    await page.click('.vl-largefile-badge');
    await page.waitForSelector('.vl-largefile-infobar:not([hidden])');
    await page.click('.vl-largefile-infobar-enable');
    await page.waitForSelector('.vl-largefile-infobar', { state: 'hidden' });
    await waitFor(page, () => document.querySelector('.vl-largefile-badge') === null);
    expect(
      await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.active()?.largeFile ?? null),
    ).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });
});
