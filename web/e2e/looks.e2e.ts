// How the frame looks at the default and at the smallest window size: marks drawn as icons,
// titles and button labels on one line.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite();

/** The number of lines the text of each matching element is laid out on. */
const textLines = (page: Page, selector: string) =>
  page.$$eval(selector, (els) =>
    els.map((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      return [el.textContent, tops.size] as const;
    }),
  );

describe.each([
  { width: 1280, height: 820 },
  { width: 480, height: 320 },
])('the frame at $width x $height', (viewport) => {
  it('draws the read-only mark as an icon and keeps panel titles and About buttons on one line', async () => {
    const page = await suite.browser.newPage({ viewport });
    await page.goto(suite.url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(async () => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/locked.txt': 'x\n' });
      const doc = await g.__vl.docs.open('/home/user/locked.txt');
      g.__vl.docs.setReadOnly(doc, true);
      g.__vl.panels.open('workspace');
      g.__vl.panels.open('documentList');
    });
    await page.waitForSelector('.vl-doclist-row');
    // An emoji shows as an empty box where no emoji font is installed; the icon set always draws.
    const marks = await page.$$eval('.vl-tab.readonly .vl-tab-mark, .vl-doclist-row .vl-doclist-mark', (els) =>
      els.map((e) => [e.tagName.toLowerCase(), e.textContent]),
    );
    expect(marks).toEqual([
      ['svg', ''],
      ['svg', ''],
    ]);
    expect(await textLines(page, '.vl-panel-tab-label')).toEqual([
      ['Folder as Workspace', 1],
      ['Document List', 1],
    ]);
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('help.about'));
    await page.waitForSelector('.vl-wb-about');
    expect(await textLines(page, '.vl-wb-about .vl-dialog-footer button')).toEqual([
      ['Send Feedback & Ideas', 1],
      ['Fennimar+ on GitHub', 1],
      ['OK', 1],
    ]);
    await page.close();
  });
});
