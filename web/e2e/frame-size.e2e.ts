// The frame at the smallest window and at the default one: open panels leave the editor room,
// every menu and toolbar button stays reachable, status cells do not overlap, the Find dialog
// fits the window.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const EDITOR_MIN_HEIGHT = 80;
const TOP_MENUS = [
  'file',
  'edit',
  'search',
  'view',
  'encoding',
  'language',
  'settings',
  'tools',
  'macro',
  'run',
  'plugins',
  'window',
  'help',
];

type Box = { left: number; top: number; right: number; bottom: number };
const box = (page: Page, selector: string) =>
  page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
const inside = (b: Box, v: { width: number; height: number }) =>
  b.left >= 0 && b.top >= 0 && b.right <= v.width + 0.5 && b.bottom <= v.height + 0.5;

async function openFrame(viewport: { width: number; height: number }) {
  const page = await suite.browser.newPage({ viewport });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.evaluate(async () => {
    const g = globalThis as any;
    g.__vlTest.writeFiles({
      '/w/sum.c': 'int total = 0;\nint main(void) {\n  total = total + 1;\n  return total;\n}\n',
    });
    g.__vlTest.setGitFile('/w/sum.c', {
      info: {
        repoRoot: '/w',
        branch: 'feature/a-long-branch-name',
        relativePath: 'sum.c',
        tracked: true,
        headText: 'int total;\n',
      },
    });
    await g.__vl.docs.open('/w/sum.c');
    g.__vl.panels.open('documentList');
    g.__vl.panels.open('functionList');
    g.__vl.panels.open('run.output');
    g.__vl.panels.setSize('bottom', 400);
  });
  await page.waitForSelector('.vl-panel-region.bottom', { state: 'attached' });
  await page.waitForSelector('.vl-git-branch-chip');
  return { page, errors };
}

describe.each([
  { width: 480, height: 320 },
  { width: 1280, height: 820 },
])('the frame at $width x $height', (viewport) => {
  it('keeps the editor visible beside and above open panels', async () => {
    const { page, errors } = await openFrame(viewport);
    await page.screenshot({ path: `/tmp/vl-frame-${viewport.width}x${viewport.height}.png` });
    const editor = await box(page, '.vl-pane[data-pane="main"] .cm-editor');
    expect(editor.bottom - editor.top).toBeGreaterThanOrEqual(EDITOR_MIN_HEIGHT);
    expect(editor.right - editor.left).toBeGreaterThanOrEqual(150);
    for (const region of ['left', 'right', 'bottom'])
      expect(inside(await box(page, `.vl-panel-region.${region}`), viewport)).toBe(true);
    expect(inside(await box(page, '.vl-statusbar'), viewport)).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('reaches every top menu and every toolbar button by mouse', async () => {
    const { page, errors } = await openFrame(viewport);
    for (const id of TOP_MENUS) {
      const title = page.locator(`.vl-menubar-item[data-menu="${id}"]`);
      if (await title.isVisible()) {
        expect(inside(await box(page, `.vl-menubar-item[data-menu="${id}"]`), viewport)).toBe(true);
        await title.click();
        await page.waitForSelector(`.vl-menubar-item[data-menu="${id}"] .vl-menu-list`, { timeout: DEADLINE });
      } else {
        const text = (await title.textContent())!;
        expect(inside(await box(page, '.vl-menubar-more'), viewport)).toBe(true);
        await page.click('.vl-menubar-more');
        const entry = page.locator('.vl-menubar-more .vl-menu-list .vl-menu-item', { hasText: text }).first();
        await entry.hover();
        await page.waitForSelector('.vl-menubar-more .vl-menu-list .vl-menu-list', { timeout: DEADLINE });
      }
      const lists = await page.$$eval('.vl-menubar .vl-menu-list', (els) =>
        els.map((e) => ({
          items: e.querySelectorAll(':scope > .vl-menu-item').length,
          bottom: e.getBoundingClientRect().bottom,
        })),
      );
      expect(
        lists.every((l) => l.items > 0 && l.bottom <= viewport.height + 0.5),
        `${id} ${JSON.stringify(lists)}`,
      ).toBe(true);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.vl-menubar .vl-menu-list', { state: 'detached', timeout: DEADLINE });
    }

    const buttons = await page.$$eval('.vl-toolbar-items > button[data-command]', (els) =>
      els.map((e) => ({
        command: e.getAttribute('data-command')!,
        shown: !(e as HTMLElement).hidden,
        right: e.getBoundingClientRect().right,
      })),
    );
    const shown = buttons.filter((b) => b.shown);
    expect(shown.length).toBeGreaterThan(0);
    const row = await box(page, '.vl-toolbar-items');
    expect(shown.every((b) => b.right <= row.right + 0.5)).toBe(true);
    const hidden = buttons.filter((b) => !b.shown);
    if (hidden.length > 0) {
      expect(inside(await box(page, '[data-command="toolbar.more"]'), viewport)).toBe(true);
      await page.click('[data-command="toolbar.more"]');
      await page.waitForSelector('.vl-toolbar-more-list', { timeout: DEADLINE });
      expect(await page.locator('.vl-toolbar-more-list .vl-menu-item').count()).toBe(hidden.length);
      expect(inside(await box(page, '.vl-toolbar-more-list'), viewport)).toBe(true);
      await page.keyboard.press('Escape');
    } else {
      expect(await page.locator('[data-command="toolbar.more"]').count()).toBe(0);
    }
    expect(inside(await box(page, '.vl-toolbar-command'), viewport)).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('draws no status cell over another', async () => {
    const { page, errors } = await openFrame(viewport);
    const cells = await page.$$eval('.vl-status-item', (els) =>
      els.map((el) => {
        const r = el.getBoundingClientRect();
        const side = el.parentElement!.getBoundingClientRect();
        return {
          id: (el as HTMLElement).dataset.status!,
          left: Math.max(r.left, side.left),
          right: Math.min(r.right, side.right),
        };
      }),
    );
    expect(cells.map((c) => c.id)).toContain('gitBranch');
    const visible = cells.filter((c) => c.right - c.left > 0.5);
    if (viewport.width >= 1280) expect(visible.map((c) => c.id)).toContain('gitBranch');
    for (const a of visible)
      for (const b of visible)
        if (a !== b) expect(a.right <= b.left + 0.5 || b.right <= a.left + 0.5, `${a.id} and ${b.id}`).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('fits the Replace dialog into the window and scrolls to its last controls', async () => {
    const { page, errors } = await openFrame(viewport);
    await page.click('.cm-content');
    await page.keyboard.press('Control+h');
    await page.waitForSelector('.vl-find-dialog', { timeout: DEADLINE });
    expect(inside(await box(page, '.vl-find-dialog'), viewport)).toBe(true);
    for (const selector of ['.vl-find-mode', '.vl-find-status']) {
      await page.$eval(selector, (el) => el.scrollIntoView({ block: 'nearest' }));
      const b = await box(page, selector);
      const dialog = await box(page, '.vl-find-dialog');
      expect(b.top >= dialog.top && b.bottom <= dialog.bottom + 0.5, selector).toBe(true);
    }
    await page.screenshot({ path: `/tmp/vl-frame-${viewport.width}x${viewport.height}-replace.png` });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('rows that overflow', () => {
  // For the toolbar and the menu bar: how many items are hidden, how many shown ones stick out of
  // the row, and whether the "more" control is there.
  const rows = (page: Page) =>
    page.evaluate(() => {
      const state = (row: Element, more: string) => {
        const items = [...row.querySelectorAll<HTMLElement>('[data-overflow-item]')];
        const right = row.getBoundingClientRect().right;
        return {
          items: items.length,
          hidden: items.filter((e) => e.hidden).length,
          outside: items.filter((e) => !e.hidden && e.getBoundingClientRect().right > right + 0.5).length,
          more: document.querySelector(more) !== null,
        };
      };
      return {
        toolbar: state(document.querySelector('.vl-toolbar-items')!, '[data-command="toolbar.more"]'),
        menubar: state(document.querySelector('.vl-menubar')!, '.vl-menubar-more'),
      };
    });
  type Rows = Awaited<ReturnType<typeof rows>>;
  // Settled: nothing sticks out, and "more" is there exactly when something is hidden.
  const settled = (r: Rows) =>
    Object.values(r).every((row) => row.outside === 0 && row.more === row.hidden > 0 && row.hidden < row.items);

  async function until(page: Page, test: (r: Rows) => boolean, what: string): Promise<Rows> {
    const deadline = Date.now() + DEADLINE;
    for (;;) {
      const r = await rows(page);
      if (test(r)) return r;
      if (Date.now() > deadline) throw new Error(`${what}: ${JSON.stringify(r)}`);
      await page.waitForTimeout(50);
    }
  }

  it('measure again after a resize and after the items change', async () => {
    const page = await suite.browser.newPage({ viewport: { width: 1280, height: 820 } });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${suite.url}?nosession`);
    await page.waitForSelector('body[data-ready="true"] .vl-toolbar-items', { timeout: DEADLINE });
    await until(page, (r) => settled(r) && r.toolbar.hidden === 0 && r.menubar.hidden === 0, 'wide window');

    await page.setViewportSize({ width: 480, height: 320 });
    await until(page, (r) => settled(r) && r.toolbar.hidden > 0 && r.menubar.hidden > 0, 'narrow window');

    // Ten wide text buttons at the row's start: measured again, they push more icons into the list.
    const before = await page.evaluate(() => {
      const app = (globalThis as any).__vl;
      const count = document.querySelectorAll('.vl-toolbar-items [data-overflow-item]').length;
      (globalThis as any).__extra = app.toolbar.add(
        ...Array.from({ length: 10 }, (_, i) => ({
          group: '!extra',
          order: i,
          command: 'file.new',
          label: `Extra ${i}`,
        })),
      );
      return count;
    });
    const crowded = await until(
      page,
      (r) => settled(r) && r.toolbar.items === before + 10,
      'narrow window with ten more buttons',
    );
    await page.click('[data-command="toolbar.more"]');
    await page.waitForSelector('.vl-toolbar-more-list', { timeout: DEADLINE });
    expect(await page.locator('.vl-toolbar-more-list .vl-menu-item').count()).toBe(crowded.toolbar.hidden);
    await page.keyboard.press('Escape');

    await page.evaluate(() => (globalThis as any).__extra.dispose());
    await page.setViewportSize({ width: 1280, height: 820 });
    await until(page, (r) => settled(r) && r.toolbar.hidden === 0 && r.menubar.hidden === 0, 'wide window again');
    expect(errors).toEqual([]);
    await page.close();
  });
});
