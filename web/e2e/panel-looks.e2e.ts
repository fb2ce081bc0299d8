// How panels look: the Character Panel's header and columns; notices kept clear of panels.
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('the Character Panel', () => {
  it('opens at the top, with an opaque header over the rows and headings that do not overlap', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate(() => (globalThis as any).__vl.panels.open('characterPanel'));
    await page.waitForSelector('.vl-charpanel-table tbody tr[data-code="255"]');
    expect(await page.$eval('.vl-charpanel-scroll', (el) => el.scrollTop)).toBe(0);

    const headings = await page.$$eval('.vl-charpanel-table th', (els) =>
      els.map((el) => {
        const r = el.getBoundingClientRect();
        return {
          text: el.textContent,
          left: r.left,
          right: r.right,
          top: r.top,
          bottom: r.bottom,
          fits: el.scrollWidth <= el.clientWidth,
          lines: Math.round(r.height / parseFloat(getComputedStyle(el).lineHeight || '16')),
        };
      }),
    );
    expect(headings.map((h) => h.text)).toEqual([
      'Value',
      'Hex',
      'Character',
      'HTML Name',
      'HTML Decimal',
      'HTML Hexadecimal',
    ]);
    for (let i = 1; i < headings.length; i++)
      expect(headings[i]!.left).toBeGreaterThanOrEqual(headings[i - 1]!.right - 0.5);
    expect(headings.every((h) => h.fits)).toBe(true);
    // One line each: every heading is as tall as the first.
    expect(new Set(headings.map((h) => Math.round(h.bottom - h.top))).size).toBe(1);

    // Scrolled down, each heading is what shows at its place: no row is drawn over it.
    await page.$eval('.vl-charpanel-scroll', (el) => (el.scrollTop = 300));
    const covered = await page.$$eval('.vl-charpanel-table th', (els) =>
      els
        .map((el) => {
          const r = el.getBoundingClientRect();
          const x = Math.min(r.left + r.width / 2, window.innerWidth - 1);
          const hit = document.elementFromPoint(x, r.top + r.height / 2);
          return hit && el.contains(hit) ? '' : (el.textContent ?? '?');
        })
        .filter((text) => text !== ''),
    );
    const visible = headings.filter((h) => (h.left + h.right) / 2 < 1200).map((h) => h.text);
    expect(covered.filter((t) => visible.includes(t))).toEqual([]);
    const bg = await page.$eval('.vl-charpanel-table th', (el) => getComputedStyle(el).backgroundColor);
    expect(bg === 'transparent' || /rgba\(.*,\s*0\)$/.test(bg)).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe.each([
  { width: 1280, height: 820 },
  { width: 480, height: 320 },
])('a notice that stays, at $width x $height', (viewport) => {
  it('covers no open panel and stays inside the editor area', async () => {
    const page = await suite.browser.newPage({ viewport });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${suite.url}?nosession`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    await page.evaluate(async () => {
      const g = globalThis as any;
      for (const id of ['documentList', 'functionList', 'run.output']) g.__vl.panels.open(id);
      g.__vlTest.writeFiles({ '/w/mixed.txt': 'one\r\ntwo\nthree\r\n' });
      await g.__vl.docs.open('/w/mixed.txt');
    });
    await page.waitForSelector('.vl-toast', { timeout: DEADLINE });
    expect(await page.textContent('.vl-toast-message')).toContain('mixes line endings');
    const boxes = await page.evaluate(() => {
      const rect = (el: Element) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      };
      return {
        toasts: rect(document.querySelector('.vl-toasts')!),
        area: rect(document.querySelector('.vl-editor-area')!),
        panels: [...document.querySelectorAll('.vl-panel-region')].map(rect),
      };
    });
    expect(boxes.panels).toHaveLength(3);
    for (const panel of boxes.panels) {
      const apart =
        boxes.toasts.right <= panel.left ||
        panel.right <= boxes.toasts.left ||
        boxes.toasts.bottom <= panel.top ||
        panel.bottom <= boxes.toasts.top;
      expect(apart, JSON.stringify({ toasts: boxes.toasts, panel })).toBe(true);
    }
    const { toasts, area } = boxes;
    expect(
      toasts.left >= area.left && toasts.right <= area.right && toasts.top >= area.top && toasts.bottom <= area.bottom,
    ).toBe(true);
    // Its close button stays within reach.
    await page.click('.vl-toast-close');
    await page.waitForSelector('.vl-toast', { state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
    await page.close();
  });
});
