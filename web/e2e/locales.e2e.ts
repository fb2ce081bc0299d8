// The UI language in the preview: the menu bar follows "app.locale", an open help tab is reloaded
// in the new language outside the undo history, and Arabic lays the window out right to left.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const menuBar = (page: Page) => page.$$eval('.vl-menubar-label', (labels) => labels.map((l) => l.textContent));
const setLocale = (page: Page, locale: string) =>
  page.evaluate((locale) => globalThis.__vl!.settings.set('app.locale', locale), locale);

describe('the UI language', () => {
  it('shows the German menu bar for "de" and the English one again for "en"', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const english = await menuBar(page);
    expect(english.slice(0, 4)).toEqual(['File', 'Edit', 'Search', 'View']);
    await setLocale(page, 'de');
    await expect
      .poll(() => menuBar(page), { timeout: DEADLINE })
      .toEqual([
        'Datei',
        'Bearbeiten',
        'Suchen',
        'Ansicht',
        'Kodierung',
        'Sprache',
        'Einstellungen',
        'Extras',
        'Makro',
        'Ausführen',
        'Plugins',
        'Fenster',
        '?',
      ]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');
    await setLocale(page, 'en');
    await expect.poll(() => menuBar(page), { timeout: DEADLINE }).toEqual(english);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reloads an open User Guide in Turkish for "tr", outside the undo history', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate(() => globalThis.__vl!.commands.execute('help.userGuide'));
    await page.waitForSelector('.vl-tab.active .vl-tab-title:text-is("User Guide")', { timeout: DEADLINE });
    const guideText = () => page.evaluate(() => globalThis.__vl!.docs.active()!.primary.state.doc.toString());
    expect((await guideText()).startsWith('# Fennimar+ User Guide\n')).toBe(true);

    await setLocale(page, 'tr');
    await page.waitForSelector('.vl-tab.active .vl-tab-title:text-is("Kullanım Kılavuzu")', { timeout: DEADLINE });
    await expect
      .poll(async () => (await guideText()).split('\n')[0], { timeout: DEADLINE })
      .toBe('# Fennimar+ Kullanım Kılavuzu');
    // Reloaded as saved text: nothing to save, and Undo does not bring the English back.
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.isDirty())).toBe(false);
    await page.evaluate(() => globalThis.__vl!.commands.execute('edit.undo'));
    expect((await guideText()).split('\n')[0]).toBe('# Fennimar+ Kullanım Kılavuzu');
    expect(await menuBar(page)).toContain('Dosya');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('lays the window out right to left for "ar", the editor text left to right, and back for "en"', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate(() => {
      const docs = globalThis.__vl!.docs;
      for (let i = 0; i < 40; i++) docs.activate(docs.newDocument('main', `line of document ${i}`));
    });
    const boxes = (selector: string) =>
      page.$$eval(selector, (els) =>
        els.map((el) => {
          const { left, right } = el.getBoundingClientRect();
          return { left: Math.round(left), right: Math.round(right) };
        }),
      );
    const width = page.viewportSize()!.width;

    await setLocale(page, 'ar');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl', null, { timeout: DEADLINE });
    await expect.poll(async () => (await menuBar(page))[0], { timeout: DEADLINE }).not.toBe('File');
    // The menus run from the right edge leftwards; a menu opens below its title's right edge.
    const titles = await boxes('.vl-menubar-item:has(> .vl-menubar-label)');
    expect(titles[0]!.right).toBeGreaterThan(width - 40);
    expect(titles[1]!.right).toBeLessThanOrEqual(titles[0]!.left + 1);
    await page.click('.vl-menubar-label >> nth=0');
    const [list] = await boxes('.vl-menubar-list');
    expect(Math.abs(list!.right - titles[0]!.right)).toBeLessThanOrEqual(2);
    await page.keyboard.press('Escape');
    // The status bar's first items and the first tab sit on the right; the active (last) tab is
    // scrolled into view.
    const [statusStart] = await boxes('.vl-status-left');
    expect(statusStart!.right).toBeGreaterThan(width - 20);
    const [bar] = await boxes('.vl-tabbar[data-pane="main"]');
    await expect
      .poll(
        async () => {
          const [tab] = await boxes('.vl-tabbar[data-pane="main"] .vl-tab.active');
          return tab !== undefined && tab.left >= bar!.left - 1 && tab.right <= bar!.right + 1;
        },
        { timeout: DEADLINE },
      )
      .toBe(true);
    // The document's text keeps its own direction.
    expect(await page.$eval('.vl-pane .cm-content', (el) => getComputedStyle(el).direction)).toBe('ltr');
    const indent = await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      return view.coordsAtPos(0)!.left - view.contentDOM.getBoundingClientRect().left;
    });
    expect(indent).toBeLessThan(12);

    await setLocale(page, 'en');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr', null, { timeout: DEADLINE });
    await expect.poll(async () => (await menuBar(page))[0], { timeout: DEADLINE }).toBe('File');
    const english = await boxes('.vl-menubar-label');
    expect(english[0]!.left).toBeLessThan(40);
    expect(english[1]!.left).toBeGreaterThanOrEqual(english[0]!.right - 1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("folds a tree with the arrow towards the line's start in Arabic, and unfolds it with the other", async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await setLocale(page, 'ar');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl', null, { timeout: DEADLINE });
    await page.evaluate(async () => {
      const app = globalThis.__vl!;
      app.docs.activate(
        app.docs.newDocument('main', 'class Cart {\n  add() {}\n  total() {}\n}\nfunction checkout() {}\n'),
      );
      await app.commands.execute('language.set', { id: 'javascript' });
      await app.commands.execute('functionList.toggle');
    });
    const rows = () => page.locator('.vl-fl-row').count();
    await expect.poll(rows, { timeout: DEADLINE }).toBe(4);
    await page.focus('.vl-fl-tree');
    await page.keyboard.press('ArrowRight');
    await expect.poll(rows, { timeout: DEADLINE }).toBe(2);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(rows, { timeout: DEADLINE }).toBe(4);
    expect(errors).toEqual([]);
    await context.close();
  });
});
