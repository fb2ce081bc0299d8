// The theme engine in the preview: following the system appearance (Chromium's emulated colour
// scheme), unknown ids, a fixed-table theme at start-up, writing a theme's properties, and moving
// a user theme file named by a built-in id.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

/** A fresh page in the given colour scheme, with configuration files stored before boot. */
async function open(colorScheme: 'light' | 'dark', config: Record<string, string> = {}) {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 }, colorScheme });
  await context.addInitScript((config: Record<string, string>) => {
    // Only on the first load: a reload must see what the page itself stored.
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [name, text] of Object.entries(config)) localStorage.setItem(`vl-config:${name}`, text);
  }, config);
  const page = await context.newPage();
  const errors: string[] = [];
  const warnings: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text());
  });
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  return { context, page, errors, warnings };
}

const root = (page: Page) =>
  page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    kind: document.documentElement.dataset.themeKind,
    scheme: document.documentElement.style.getPropertyValue('color-scheme'),
  }));

const setting = (page: Page, key: string) => page.evaluate((key) => globalThis.__vl!.settings.get(key), key);

/** Monokai's editor background, keyword, string and comment colours. */
const MONOKAI_VARS = ['#272822', '#ff4f8b', '#e6db74', '#9a9580'];

const waitForTheme = (page: Page, id: string) =>
  page.waitForFunction((id) => document.documentElement.dataset.theme === id, id, { timeout: DEADLINE });

describe('the theme engine in the preview', () => {
  it('follows the system appearance in "auto" without changing a setting', async () => {
    const { context, page, errors } = await open('dark');
    expect(await root(page)).toEqual({ theme: 'kelda-deep-sea', kind: 'dark', scheme: 'dark' });
    // The frame paints with the theme's colours.
    const menubar = await page.$eval('.vl-menubar', (el) => getComputedStyle(el).backgroundColor);
    expect(menubar).toBe('rgb(7, 17, 33)');
    await page.emulateMedia({ colorScheme: 'light' });
    await waitForTheme(page, 'kelda-deep-sea-light');
    expect(await root(page)).toEqual({ theme: 'kelda-deep-sea-light', kind: 'light', scheme: 'light' });
    expect(await setting(page, 'theme.id')).toBe('auto');
    expect(await page.evaluate(() => globalThis.__vl!.settings.isModified('theme.id'))).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the light default for an unknown id, marks it in the Theme menu and keeps the setting', async () => {
    const { context, page, errors } = await open('dark', { 'settings.json': JSON.stringify({ 'theme.id': 'nope' }) });
    expect((await root(page)).theme).toBe('kelda-deep-sea-light');
    await page.click('.vl-menubar-item[data-menu="settings"]');
    await page.click('.vl-menu-item[aria-haspopup="menu"]:has-text("Theme")');
    const checked = page.locator('.vl-menu-list[data-depth="1"] .vl-menu-item[aria-checked="true"]');
    await checked.first().waitFor({ timeout: DEADLINE });
    expect(await checked.allTextContents()).toEqual([expect.stringContaining('Calderwyn Deep Sea Light')]);
    expect(await setting(page, 'theme.id')).toBe('nope');
    // Choosing from the menu stores the id.
    await page.click('.vl-menu-list[data-depth="1"] .vl-menu-item:has-text("Monokai")');
    await waitForTheme(page, 'monokai');
    expect(await setting(page, 'theme.id')).toBe('monokai');
    expect(errors).toEqual([]);
    await context.close();
  });

  // The fixed tables expand when a theme is first read: the boot must still paint the stored one.
  it('paints a fixed-table theme chosen before start-up with its own colours', async () => {
    const { context, page, errors } = await open('dark', {
      'settings.json': JSON.stringify({ 'theme.id': 'monokai' }),
    });
    expect(await root(page)).toEqual({ theme: 'monokai', kind: 'dark', scheme: 'dark' });
    const vars = await page.evaluate(() => {
      const style = document.documentElement.style;
      return ['--vl-editor-bg', '--vl-tok-keyword', '--vl-tok-string', '--vl-tok-comment'].map((name) =>
        style.getPropertyValue(name),
      );
    });
    expect(vars).toEqual(MONOKAI_VARS);
    const editorBg = await page.$eval('.cm-editor', (el) => getComputedStyle(el).backgroundColor);
    expect(editorBg).toBe('rgb(39, 40, 34)');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('writes the shared caret width over the high-contrast one', async () => {
    const { context, page, errors } = await open('light');
    const caretWidth = () =>
      page.evaluate(() => document.documentElement.style.getPropertyValue('--vl-editor-caret-width'));
    const choose = (id: string) =>
      page.evaluate((id) => globalThis.__vl!.commands.execute('settings.setTheme', { id }), id);
    expect(await choose('high-contrast')).toBe(true);
    expect(await caretWidth()).toBe('2px');
    expect(await choose('dark')).toBe(true);
    expect(await caretWidth()).toBe('1.5px');
    expect(await root(page)).toEqual({ theme: 'dark', kind: 'dark', scheme: 'dark' });
    expect(await choose('missing')).toBe(false);
    expect((await root(page)).theme).toBe('dark');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves a user theme file named by a built-in id to a free name, once', async () => {
    const classic = JSON.stringify({ name: 'Classic', kind: 'light', vars: { '--vl-bookmark': '#ff0000' } });
    const { context, page, errors, warnings } = await open('light', { 'themes/classic.json': classic });
    const files = () =>
      page.evaluate(() =>
        Object.keys(localStorage)
          .filter((k) => k.startsWith('vl-config:themes/'))
          .sort(),
      );
    await page.waitForFunction(() => localStorage.getItem('vl-config:themes/classic-2.json') !== null, null, {
      timeout: DEADLINE,
    });
    expect(await files()).toEqual(['vl-config:themes/classic-2.json']);
    const moved = 'classic.json: "classic" is a built-in theme id; moved to themes/classic-2.json';
    expect(warnings.filter((w) => w.includes('theme file skipped'))).toEqual([
      `[vantorel] theme file skipped: ${moved}`,
    ]);
    // The moved theme can be chosen; its own property is written.
    expect(await page.evaluate(() => globalThis.__vl!.commands.execute('settings.setTheme', { id: 'classic-2' }))).toBe(
      true,
    );
    expect(await page.evaluate(() => document.documentElement.style.getPropertyValue('--vl-bookmark'))).toBe('#ff0000');

    await page.evaluate(() => globalThis.__vl!.flushSettings());
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    await waitForTheme(page, 'classic-2');
    expect(await files()).toEqual(['vl-config:themes/classic-2.json']);
    expect(warnings.filter((w) => w.includes('theme file skipped'))).toHaveLength(1);
    expect(errors).toEqual([]);
    await context.close();
  });
});
