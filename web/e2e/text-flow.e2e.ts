// How texts flow in the window: notification details and tooltips break between words, and right
// to left the arrows turn round while English texts keep their punctuation at their end.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '?nosession', { reset: true });

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

const PROSE =
  'The settings file is set to read-only, so it cannot be changed from here; copy it to another ' +
  'folder and open that copy instead, or ask whoever shares this folder with you to change it.';
const LONG_PATH = `/home/ana/${'projects/'.repeat(12)}notes.txt`;

/**
 * The words of the element's text that a line break cuts in two, and whether its text runs past
 * its box. Lines are told apart by the tops of each word's boxes.
 */
function lineBreaks(page: Page, selector: string) {
  return page.evaluate((selector) => {
    const element = document.querySelector(selector)!;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const cut: string[] = [];
    let longest = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? '';
      for (const match of text.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, match.index);
        range.setEnd(node, match.index + match[0].length);
        const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
        longest = Math.max(longest, lines.size);
        if (lines.size > 1) cut.push(match[0]);
      }
    }
    return { cut, longest, overflows: element.scrollWidth > element.clientWidth + 1 };
  }, selector);
}

const setLocale = async (page: Page, locale: string) => {
  await page.evaluate((locale) => (globalThis as unknown as Globals).__vl.settings.set('app.locale', locale), locale);
  await page.waitForFunction((locale) => document.documentElement.lang === locale, locale, { timeout: DEADLINE });
};

/** Where the first and the last character of the element's text stand on the screen. */
function ends(page: Page, selector: string) {
  return page.evaluate((selector) => {
    const element = document.querySelector(selector)!;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const nodes: Text[] = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
    const box = (node: Text, at: number) => {
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      return range.getBoundingClientRect();
    };
    const first = nodes[0]!;
    const last = nodes[nodes.length - 1]!;
    return { first: box(first, 0).left, last: box(last, last.length - 1).left };
  }, selector);
}

describe('line breaks in notifications and tooltips', () => {
  it('breaks between words, and inside only a token longer than the line', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(
      ([prose, path]) => {
        const { notifications } = (globalThis as unknown as Globals).__vl;
        notifications.error('The settings were not saved.', prose);
        notifications.warn('The file is not in the workspace.', path);
      },
      [PROSE, LONG_PATH],
    );
    await page.waitForSelector('.vl-toast:nth-child(2) .vl-toast-detail', { timeout: DEADLINE });
    const prose = await lineBreaks(page, '.vl-toast:nth-child(1) .vl-toast-detail');
    expect(prose.cut).toEqual([]);
    expect(prose.overflows).toBe(false);
    const path = await lineBreaks(page, '.vl-toast:nth-child(2) .vl-toast-detail');
    expect(path.longest).toBeGreaterThan(1);
    expect(path.overflows).toBe(false);

    await page.evaluate((prose) => {
      const target = document.createElement('div');
      target.id = 'tip-target';
      target.dataset.tooltip = prose;
      target.textContent = 'tip';
      target.style.cssText = 'position: fixed; left: 300px; top: 300px; z-index: 3000;';
      document.body.append(target);
    }, PROSE);
    await page.mouse.move(305, 305);
    await page.mouse.move(308, 306);
    await page.waitForSelector('.vl-tooltip[role="tooltip"]:not([style*="hidden"])', { timeout: DEADLINE });
    const tip = await lineBreaks(page, '.vl-tooltip');
    expect(tip.longest).toBe(1);
    expect(tip.cut).toEqual([]);
    expect(errors).toEqual([]);
  });
});

describe('right to left', () => {
  it('turns the submenu and overflow arrows round and opens a submenu right beside its item', async () => {
    const { page, errors } = await sharedPage();
    const look = () =>
      page.evaluate(() => {
        const parent = document.querySelector('.vl-menu-list[data-depth="0"]')!.getBoundingClientRect();
        const sub = document.querySelector('.vl-menu-list[data-depth="1"]')!.getBoundingClientRect();
        const arrow = document.querySelector('.vl-menu-item.has-sub .vl-menu-arrow')!;
        return {
          arrow: getComputedStyle(arrow).transform,
          // The submenu's edge meets its list's (the list's border may lie under it).
          beside:
            Math.abs(document.documentElement.dir === 'rtl' ? parent.left - sub.right : sub.left - parent.right) <= 2,
        };
      });
    const openSubmenu = async () => {
      await page.click('.vl-menubar-label >> nth=0');
      await page.hover('.vl-menu-item.has-sub >> nth=0');
      await page.waitForSelector('.vl-menu-list[data-depth="1"]:not([style*="hidden"])', { timeout: DEADLINE });
    };
    await openSubmenu();
    expect(await look()).toEqual({ arrow: 'none', beside: true });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-menu-list', { state: 'detached', timeout: DEADLINE });

    await setLocale(page, 'ar');
    await openSubmenu();
    expect(await look()).toEqual({ arrow: 'matrix(-1, 0, 0, 1, 0, 0)', beside: true });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');

    // In a small window the menu bar and the toolbar end in a "more" button whose arrow points on.
    await page.setViewportSize({ width: 480, height: 320 });
    await page.waitForSelector('.vl-menubar svg.vl-mirror-rtl', { timeout: DEADLINE });
    const more = await page.$$eval('.vl-menubar svg, .vl-toolbar svg.vl-mirror-rtl', (icons) =>
      icons.filter((icon) => icon.classList.contains('vl-mirror-rtl')).map((icon) => getComputedStyle(icon).transform),
    );
    expect(more).toEqual(['matrix(-1, 0, 0, 1, 0, 0)', 'matrix(-1, 0, 0, 1, 0, 0)']);
    expect(errors).toEqual([]);
  });

  it('keeps the full stop of an English text at its end: notifications, menu items, tab titles', async () => {
    const { page, errors } = await sharedPage();
    await setLocale(page, 'ar');
    await page.evaluate(async () => {
      const { __vl: app, __vlTest: backend } = globalThis as unknown as Globals;
      app.commands.register({ id: 'test.sayHello', title: 'Say Hello…', run: () => undefined });
      app.menus.add('file', { command: 'test.sayHello', label: 'Say Hello…', literal: true, group: 'zz' });
      backend.writeFiles({ '/tmp/notes (old)': 'text' });
      await app.docs.open('/tmp/notes (old)');
      app.notifications.info('Hello.', 'The plugin could not read the file.');
    });
    await page.waitForSelector('.vl-toast .vl-toast-detail', { timeout: DEADLINE });
    for (const selector of ['.vl-toast-message', '.vl-toast-detail', '.vl-tab.active .vl-tab-title']) {
      const { first, last } = await ends(page, selector);
      expect(last, selector).toBeGreaterThan(first);
    }
    await page.click('.vl-menubar-label >> nth=0');
    const item = '.vl-menu-item[data-command="test.sayHello"] .vl-menu-label';
    await page.waitForSelector(item, { timeout: DEADLINE });
    const { first, last } = await ends(page, item);
    expect(last).toBeGreaterThan(first);
    // The window's own texts stay right to left, aligned to the right.
    const label = await page.$eval(item, (element) => {
      const own = element.getBoundingClientRect();
      const text = element.querySelector('bdi')!.getBoundingClientRect();
      return { gap: Math.round(own.right - text.right), dir: getComputedStyle(element).direction };
    });
    expect(label).toEqual({ gap: 0, dir: 'rtl' });
    expect(errors).toEqual([]);
  });

  it('shows the paths and lines of search results and the paths of the Document List left to right', async () => {
    const { page, errors } = await sharedPage();
    await setLocale(page, 'ar');
    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vlTest.writeFiles({ '/w/a.txt': 'call(needle);\n' }),
    );
    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.commands.execute('search.findInFiles', { directory: '/w', filters: '*' }),
    );
    await page.fill('#vl-find-what', 'needle');
    await page.click('.vl-button[data-action="findAllInFiles"]');
    await page.waitForSelector('.vl-sr-hit .vl-sr-text', { timeout: DEADLINE });
    const line = await ends(page, '.vl-sr-hit .vl-sr-text');
    expect(line.last).toBeGreaterThan(line.first);
    // The path's leading slash stays left of the name.
    const path = await page.evaluate(() => {
      const row = document.querySelector('.vl-sr-file')!;
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.textContent!.indexOf('/w/a.txt');
        if (at < 0) continue;
        const x = (offset: number) => {
          const range = document.createRange();
          range.setStart(node, offset);
          range.setEnd(node, offset + 1);
          return range.getBoundingClientRect().left;
        };
        return { slash: x(at), t: x(at + '/w/a.tx'.length) };
      }
      return null;
    });
    expect(path).not.toBeNull();
    expect(path!.t).toBeGreaterThan(path!.slash);

    await page.evaluate(async () => {
      const { __vl: app } = globalThis as unknown as Globals;
      await app.docs.open('/w/a.txt');
      await app.settings.set('view.documentList', true);
    });
    const listed = '.vl-doclist-row[data-tooltip="/w/a.txt"] .vl-doclist-cell.path';
    await page.waitForSelector(listed, { timeout: DEADLINE });
    const cell = await ends(page, listed);
    expect(cell.last).toBeGreaterThan(cell.first);
    expect(errors).toEqual([]);
  });
});
