// The UI language in the preview: the menu bar follows "app.locale", and an open help tab is
// reloaded in the new language outside the undo history.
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
});
