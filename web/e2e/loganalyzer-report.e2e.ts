import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite('loganalyzer-report-harness');

type Kind = 'access' | 'levels' | 'timed';
interface Harness {
  calls: unknown[][];
  prepare(kind: Kind, n: number): { format: string; rows: number };
  showReport(kind: Kind, query?: string): void;
  showRows(truncated?: boolean): void;
  setFilter(filter: unknown): void;
}
declare const __la: Harness;

async function open(width = 1400) {
  const context = await suite.browser.newContext({ viewport: { width, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  return { context, page, errors };
}

const calls = (page: Page) => page.evaluate(() => __la.calls.splice(0));
const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();

describe('log report display', () => {
  it('shows the cards and chart series of a report without requests', async () => {
    const { context, page, errors } = await open();
    await page.evaluate(() => {
      __la.prepare('levels', 600);
      __la.showReport('levels');
    });
    expect(await texts(page, '.vl-la-card .vl-la-card-label')).toEqual(['Entries', 'Errors', 'Warnings', 'Time range']);
    expect(await page.locator('[data-card="total"] .vl-la-card-value').textContent()).toBe('600');
    expect(await page.locator('[data-card="errors"] .vl-la-card-value').textContent()).toBe('120');
    expect(await page.locator('[data-card="timeRange"] .vl-la-card-value').textContent()).toBe(
      '2026-10-07 18:00–18:09',
    );
    expect(await texts(page, '.vl-la-legend-item')).toEqual(['Other', 'Warnings', 'Errors']);
    expect(await texts(page, '.vl-la-chart-unit')).toEqual(['per minute']);
    expect(await texts(page, '.vl-la-table-title')).toEqual(['Levels', 'Error messages']);
    // Hovering a bucket shows its figures.
    const box = (await page.locator('.vl-la-chart svg').boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + box.height / 2);
    expect(await page.locator('.vl-la-tooltip').innerText()).toBe(
      '2026-10-07 18:00 UTC\nTotal: 60\nOther: 36\nWarnings: 12\nErrors: 12',
    );
    expect(errors).toEqual([]);
    await context.close();
  });

  it('fits every card value beside the latency card, and a whole IPv4 address in its column', async () => {
    const { context, page, errors } = await open(1600);
    /** The selected elements whose text is wider than their box. */
    const cut = (selector: string) =>
      page.$$eval(selector, (els) => els.filter((el) => el.scrollWidth > el.clientWidth).map((el) => el.textContent));
    await page.evaluate(() => {
      __la.prepare('timed', 600);
      __la.showReport('timed');
    });
    expect(await texts(page, '.vl-la-card .vl-la-card-label')).toContain('p95 latency');
    expect(await cut('.vl-la-card-value')).toEqual([]);
    // No card reaches into the next one.
    const boxes = await page.$$eval('.vl-la-card', (els) => els.map((el) => el.getBoundingClientRect().toJSON()));
    for (let i = 1; i < boxes.length; i++)
      if (boxes[i].top === boxes[i - 1].top) expect(boxes[i].left).toBeGreaterThanOrEqual(boxes[i - 1].right);

    await page.evaluate(() => {
      __la.prepare('access', 20);
      __la.showReport('access');
      const row = { time: Date.UTC(2026, 9, 7, 18), method: 'GET', path: '/a', status: 200 };
      __la.setFilter({
        status: 'done',
        rows: [
          { ...row, line: 1, ip: '255.255.255.255' },
          { ...row, line: 2, ip: '192.168.100.200' },
        ],
        summary: { matched: 2, returned: 2, truncated: false, lines: 2 },
      });
    });
    await page.waitForSelector('.vl-la-row[data-line="2"]');
    // A face as wide as a desktop's can be: dots as wide as digits.
    await page.addStyleTag({ content: '.vl-la-row { font-family: monospace; }' });
    expect(await cut('.vl-la-row[data-line] > span:nth-child(5)')).toEqual([]);
    expect(await texts(page, '.vl-la-row[data-line] > span:nth-child(5)')).toEqual([
      '255.255.255.255',
      '192.168.100.200',
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('filters from the top lists and the chart, and jumps from the slowest requests', async () => {
    const { context, page, errors } = await open();
    await page.evaluate(() => {
      __la.prepare('access', 2000);
      __la.showReport('access', 'status=500 time>=2026-01-01');
    });
    expect(await texts(page, '.vl-la-card .vl-la-card-label')).toEqual([
      'Requests',
      'Error rate 4xx / 5xx',
      'Unique IPs',
      'Time range',
    ]);
    expect(await texts(page, '.vl-la-table-title')).toEqual([
      'Status codes',
      'Top IPs',
      'Top paths',
      'Methods',
      'User agents',
      'Bots and scripts',
      'Referrers',
    ]);
    const path = page.locator('[data-table="paths"] .vl-la-entry').first();
    const key = await path.getAttribute('data-key');
    expect(await path.getAttribute('title')).toBe(`Filter to ${key}`);
    await path.click();
    await page.locator('[data-table="methods"] .vl-la-entry[data-key="POST"]').press('Enter');
    await page.locator('[data-table="statusCodes"] .vl-la-entry[data-key="404"]').press(' ');
    expect(await calls(page)).toEqual([
      ['addTerm', 'path', key],
      ['addTerm', 'method', 'POST'],
      ['addTerm', 'status', '404'],
    ]);
    // Over an hour the chart has minute buckets; the first one is 18:00.
    await page.locator('.vl-la-bucket').first().click();
    expect(await calls(page)).toEqual([
      ['runFilter', 'status=500 time>=2026-10-07T18:00:00Z time<2026-10-07T18:01:00Z'],
    ]);
    // The slowest requests: method and path, else the line; a click or Enter jumps to the line.
    await page.evaluate(() => {
      __la.prepare('timed', 6);
      __la.showReport('timed');
    });
    expect(await texts(page, '[data-table="slowest"] .vl-la-entry-key')).toEqual([
      'GET /slow/5',
      'GET /slow/4',
      'Line 4',
      'GET /slow/2',
      'GET /slow/1',
      'Line 1',
    ]);
    expect(await texts(page, '[data-table="slowest"] .vl-la-entry-share')).toEqual([
      '200',
      '504',
      '',
      '504',
      '200',
      '',
    ]);
    const slow = page.locator('[data-table="slowest"] .vl-la-entry[data-line="4"]');
    expect(await slow.getAttribute('title')).toBe('Go to line 4');
    expect(await slow.locator('.vl-la-entry-count').textContent()).toBe('40 ms');
    await slow.click();
    await page.locator('[data-table="slowest"] .vl-la-entry[data-line="6"]').press('Enter');
    await page.locator('[data-table="slowest"] .vl-la-entry[data-line="5"]').press(' ');
    expect(await calls(page)).toEqual([
      ['jumpTo', 4],
      ['jumpTo', 6],
    ]);
    expect(await texts(page, '.vl-la-card .vl-la-card-label')).toEqual([
      'Requests',
      'Error rate 4xx / 5xx',
      'Unique IPs',
      'Time range',
      'p95 latency',
    ]);
    expect(await page.locator('[data-card="p95"] .vl-la-card-note').textContent()).toBe(
      'p50 30 ms · p99 60 ms · max 60 ms',
    );
    expect(errors).toEqual([]);
    await context.close();
  });

  it('lists 100,000 matching rows virtually and moves through them with the keyboard', async () => {
    const { context, page, errors } = await open();
    const prepared = await page.evaluate(() => {
      const result = __la.prepare('access', 100_000);
      __la.showReport('access');
      __la.showRows(true);
      return result;
    });
    expect(prepared.rows).toBe(100_000);
    expect(await page.locator('.vl-la-results-status').textContent()).toBe('First 100,000 of 100,005 matching lines');
    expect(await page.locator('.vl-la-results-limit').textContent()).toBe('At most 100,000 lines are listed.');
    const built = await page.locator('.vl-la-rows [role="option"]').count();
    expect(built).toBeGreaterThan(8);
    expect(built).toBeLessThan(100);
    const list = page.locator('[role="listbox"]');
    await list.focus();
    await list.press('End');
    await page.waitForSelector('#vl-la-row-99999');
    expect(await list.getAttribute('aria-activedescendant')).toBe('vl-la-row-99999');
    expect(await page.locator('.vl-la-rows [role="option"]').count()).toBeLessThan(100);
    await list.press('Home');
    await list.press('ArrowDown');
    expect(await list.getAttribute('aria-activedescendant')).toBe('vl-la-row-1');
    const inView = await list.evaluate((box) => Math.floor(box.clientHeight / 22));
    await list.press('PageDown');
    expect(await list.getAttribute('aria-activedescendant')).toBe(`vl-la-row-${1 + Math.max(1, inView - 1)}`);
    await list.press('PageUp');
    await list.press('Enter');
    expect(await calls(page)).toEqual([['jumpTo', 2]]);
    expect(await page.locator('#vl-la-row-1').getAttribute('aria-selected')).toBe('true');
    await page.locator('#vl-la-row-3').click();
    expect(await calls(page)).toEqual([['jumpTo', 4]]);
    expect(await list.getAttribute('aria-activedescendant')).toBe('vl-la-row-3');
    // A new filter after scrolling to the end lists its rows from the top.
    await list.press('End');
    await page.waitForSelector('#vl-la-row-99999');
    await page.evaluate(() => {
      __la.setFilter({ status: 'running', rows: [], summary: null });
    });
    await page.evaluate(() => __la.showRows());
    await page.waitForSelector('#vl-la-row-0', { timeout: DEADLINE });
    expect(await list.evaluate((box) => box.scrollTop)).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the status of a filter', async () => {
    const { context, page } = await open();
    const status = () => page.locator('.vl-la-results-status').textContent();
    await page.evaluate(() => __la.prepare('levels', 3));
    expect(await status()).toBe(
      'Click a row of a table, a bar of the chart or type a filter to list the matching lines.',
    );
    const row = { line: 1, level: 'ERROR', message: 'boom' };
    for (const [filter, text] of [
      [{ status: 'running', rows: [row], summary: null }, 'Filtering… 1 line so far'],
      [{ status: 'running', rows: Array(1234).fill(row), summary: null }, 'Filtering… 1,234 lines so far'],
      [{ status: 'cancelled', rows: [row], summary: null }, 'Filter stopped'],
      [{ status: 'error', rows: [], summary: null }, ''],
      [
        { status: 'done', rows: [row], summary: { matched: 1, returned: 1, truncated: false, lines: 9 } },
        '1 matching line',
      ],
      [
        { status: 'done', rows: [], summary: { matched: 0, returned: 0, truncated: false, lines: 9 } },
        '0 matching lines',
      ],
    ] as const) {
      await page.evaluate((f) => __la.setFilter(f), filter);
      expect(await status()).toBe(text);
    }
    expect(await page.locator('.vl-la-results-empty').textContent()).toBe('No line matches the filter.');
    // Without a report every column shows; the level gets its style class.
    await page.evaluate((r) => __la.setFilter({ status: 'done', rows: [r], summary: null }), row);
    expect(await texts(page, '.vl-la-row-head span')).toEqual([
      'Line',
      'Time',
      'Status',
      'Request / message',
      'IP',
      'Duration',
    ]);
    expect(await page.locator('#vl-la-row-0 .l-error').textContent()).toBe('ERROR');
    await context.close();
  });
});
