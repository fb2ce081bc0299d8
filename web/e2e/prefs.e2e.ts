// The Preferences dialog and the prefs behaviours in the preview: search, validation, links,
// smart highlighting and the caret attribute.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

function openDocument(page: Page, text: string) {
  return page.evaluate((text) => {
    const { docs } = globalThis.__vl!;
    const doc = docs.newDocument('main', text);
    docs.activate(doc);
  }, text);
}

const openPreferences = (page: Page, category?: string) =>
  page.evaluate(
    (category) => void globalThis.__vl!.commands.execute('settings.preferences', category ? { category } : undefined),
    category,
  );

describe('the Preferences dialog', () => {
  it('focuses the search, shows the requested category, and says when nothing matches', async () => {
    const { page, errors } = await sharedPage();
    await openPreferences(page, 'cloudLink');
    await page.waitForSelector('.vl-prefs', { timeout: DEADLINE });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Search settings');
    expect(await page.locator('.vl-prefs [role="tab"][aria-selected="true"]').textContent()).toBe('Cloud & Link');
    expect(await page.locator('.vl-prefs-row[data-setting="link.enabled"].kind-boolean').count()).toBe(1);

    // A second call while open does nothing.
    await openPreferences(page);
    expect(await page.locator('.vl-prefs').count()).toBe(1);

    await page.keyboard.type('zzzz');
    await page.waitForSelector('text=No settings match your search.', { timeout: DEADLINE });
    expect(await page.locator('.vl-prefs-row').count()).toBe(0);

    await page.fill('.vl-prefs-search', 'tab size');
    await page.waitForSelector('.vl-prefs-row[data-setting="editor.tabSize"]', { timeout: DEADLINE });
    await page.click('.vl-prefs [role="tab"][data-category="general"]');
    expect(await page.inputValue('.vl-prefs-search')).toBe('');
    expect(errors).toEqual([]);
  });

  it('keeps an invalid tab size in the field without writing it, and writes a valid one at once', async () => {
    const { page, errors } = await sharedPage();
    await openPreferences(page, 'editing');
    const field = page.locator('.vl-prefs-row[data-setting="editor.tabSize"] input');
    await field.fill('1.5');
    await page.waitForSelector('.vl-prefs-row[data-setting="editor.tabSize"] input[aria-invalid="true"]', {
      timeout: DEADLINE,
    });
    await field.fill('0');
    await page.waitForSelector('.vl-prefs-row[data-setting="editor.tabSize"] input[aria-invalid="true"]', {
      timeout: DEADLINE,
    });
    const stored = await page.evaluate(async () => {
      await globalThis.__vl!.flushSettings();
      return [
        globalThis.__vl!.settings.get('editor.tabSize'),
        await globalThis.__vl!.backend.configRead('settings.json'),
      ];
    });
    expect(stored).toEqual([4, null]);
    expect(await page.locator('.vl-prefs-row[data-setting="editor.tabSize"].modified').count()).toBe(0);
    // Leaving the field shows the setting again.
    await page.locator('.vl-prefs-search').focus();
    expect(await field.inputValue()).toBe('4');
    expect(await field.getAttribute('aria-invalid')).toBe('false');

    await field.fill('8');
    await page.waitForSelector('.vl-prefs-row[data-setting="editor.tabSize"].modified', { timeout: DEADLINE });
    const written = await page.evaluate(async () => {
      await globalThis.__vl!.flushSettings();
      return globalThis.__vl!.backend.configRead('settings.json');
    });
    expect(JSON.parse(written!)).toEqual({ 'editor.tabSize': 8 });

    await page.click('.vl-prefs-row[data-setting="editor.tabSize"] .vl-prefs-reset');
    await page.waitForFunction(() => globalThis.__vl!.settings.get('editor.tabSize') === 4, null, {
      timeout: DEADLINE,
    });
    expect(await field.inputValue()).toBe('4');
    expect(errors).toEqual([]);
  });

  it('keeps the focus inside when Reset disables itself, so Escape still closes; Tab wraps inside', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(() => globalThis.__vl!.settings.set('editor.tabSize', 8));
    await openPreferences(page, 'editing');
    const reset = '.vl-prefs-row[data-setting="editor.tabSize"] .vl-prefs-reset';
    await page.click(reset);
    await page.waitForSelector(`${reset}[disabled]`, { timeout: DEADLINE });
    const focusInDialog = () => page.evaluate(() => !!document.activeElement?.closest('.vl-dialog'));
    await page.waitForFunction(() => !!document.activeElement?.closest('.vl-dialog'), null, { timeout: DEADLINE });

    await page.keyboard.press('Shift+Tab');
    expect(await focusInDialog()).toBe(true);
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('vl-dialog-close');
    await page.keyboard.press('Shift+Tab');
    expect(await focusInDialog()).toBe(true);

    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-prefs', { state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
  });

  it('keeps the UI-language list clear of its reset button, arrow in sight, in every language and size', async () => {
    const { page, errors } = await sharedPage();
    const locales = await page.evaluate(() => globalThis.__vl!.i18n.availableLocales());
    expect(locales.length).toBeGreaterThan(30);
    const faults: string[] = [];
    for (const [width, height] of [
      [1200, 800],
      [480, 320],
    ] as const) {
      await page.setViewportSize({ width, height });
      for (const locale of locales) {
        await page.evaluate((locale) => globalThis.__vl!.settings.set('app.locale', locale), locale);
        await page.waitForFunction((locale) => document.documentElement.lang === locale, locale, {
          timeout: DEADLINE,
        });
        await openPreferences(page, 'general');
        const row = '.vl-prefs-row[data-setting="app.locale"]';
        await page.waitForFunction(
          (row) =>
            document.querySelector(`${row} .vl-prefs-reset`)?.textContent === globalThis.__vl!.t('prefs:dialog.reset'),
          row,
          { timeout: DEADLINE },
        );
        const found = await page.evaluate((row) => {
          const select = document.querySelector<HTMLSelectElement>(`${row} select`)!;
          const reset = document.querySelector<HTMLButtonElement>(`${row} .vl-prefs-reset`)!;
          const s = select.getBoundingClientRect();
          const r = reset.getBoundingClientRect();
          const problems: string[] = [];
          const apart = s.right <= r.left || r.right <= s.left || s.bottom <= r.top || r.bottom <= s.top;
          if (!apart) problems.push(`overlap: list ${s.left}-${s.right}, reset ${r.left}-${r.right}`);
          // The drop-down arrow sits at the list's end edge: that spot must show the list itself.
          const rtl = getComputedStyle(select).direction === 'rtl';
          const arrow = { x: rtl ? s.left + 6 : s.right - 6, y: (s.top + s.bottom) / 2 };
          if (document.elementFromPoint(arrow.x, arrow.y) !== select) problems.push('arrow hidden');
          const centre = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          if (!centre || !reset.contains(centre)) problems.push('reset hidden');
          return problems;
        }, row);
        if (found.length > 0) faults.push(`${locale} ${width}x${height}: ${found.join('; ')}`);
        await page.keyboard.press('Escape');
        await page.waitForSelector('.vl-prefs', { state: 'detached', timeout: DEADLINE });
      }
    }
    expect(faults).toEqual([]);
    expect(errors).toEqual([]);
  });
});

describe('the prefs behaviours', () => {
  it('marks links with their tooltip and refuses a Ctrl+click on a script link', async () => {
    const { page, errors } = await sharedPage();
    await openDocument(page, 'see (https://a.b/c_(d)) .\nfile:///tmp/x.sh\nfile:///tmp/x.txt');
    const first = page.locator('.vl-link').first();
    await first.waitFor({ timeout: DEADLINE });
    expect(await first.textContent()).toBe('https://a.b/c_(d)');
    expect(await first.getAttribute('title')).toBe('Ctrl+click or double-click to open the link');

    await page.locator('.vl-link', { hasText: 'x.sh' }).click({ modifiers: ['Control'] });
    await page.waitForSelector(
      'text=Fennimar+ does not open links to programs, scripts or shortcuts: file:///tmp/x.sh',
      { timeout: DEADLINE },
    );
    expect(await page.locator('.vl-context-menu, [role="menu"]').count()).toBe(0);

    await page.locator('.vl-link', { hasText: 'x.txt' }).click({ modifiers: ['Control'] });
    await page.waitForSelector('.vl-dialog-title:text("Open Link")', { timeout: DEADLINE });
    expect(await page.locator('.vl-message-detail').textContent()).toBe('file:///tmp/x.txt');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-dialog', { state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
  });

  it('marks the other occurrences of the word at the caret and follows the caret width', async () => {
    const { page, errors } = await sharedPage();
    await openDocument(page, 'alpha beta alpha gamma alphabet alpha');
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.focus();
      view.dispatch({ selection: { anchor: 1 } });
    });
    await page.waitForFunction(() => document.querySelectorAll('.cm-selectionMatch').length === 3, null, {
      timeout: DEADLINE,
    });
    expect(await page.locator('.cm-selectionMatch-main').count()).toBe(1);
    expect(await page.locator('.cm-selectionMatch').allTextContents()).toEqual(['alpha', 'alpha', 'alpha']);

    expect(await page.evaluate(() => document.documentElement.dataset.caret)).toBeUndefined();
    await page.evaluate(() => globalThis.__vl!.settings.set('editor.caretWidth', 'block'));
    await page.waitForFunction(() => document.documentElement.dataset.caret === 'block', null, { timeout: DEADLINE });
    await page.evaluate(() => globalThis.__vl!.settings.set('editor.caretWidth', 'default'));
    await page.waitForFunction(() => document.documentElement.dataset.caret === undefined, null, { timeout: DEADLINE });
    expect(errors).toEqual([]);
  });

  it('mirrors the query into the other view only when asked', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('sub', 'beta alpha beta'));
      const main = docs.newDocument('main', 'alpha beta gamma');
      docs.activate(main);
      const view = docs.activeView()!;
      view.focus();
      view.dispatch({ selection: { anchor: 7 } });
    });
    const subMarks = () => page.locator('[data-pane="sub"] .cm-selectionMatch').count();
    await page.waitForFunction(
      () => document.querySelectorAll('[data-pane="main"] .cm-selectionMatch-main').length === 1,
      null,
      { timeout: DEADLINE },
    );
    expect(await subMarks()).toBe(0);
    await page.evaluate(() => globalThis.__vl!.settings.set('highlight.smart.otherView', true));
    await page.waitForFunction(
      () => document.querySelectorAll('[data-pane="sub"] .cm-selectionMatch').length === 2,
      null,
      { timeout: DEADLINE },
    );
    expect(await page.locator('[data-pane="sub"] .cm-selectionMatch').allTextContents()).toEqual(['beta', 'beta']);
    expect(errors).toEqual([]);
  });

  it('moves the caret on a right-click outside the selection unless told to keep it', async () => {
    const { page, errors } = await sharedPage();
    await openDocument(page, 'first line here\nsecond line here');
    const select = () =>
      page.evaluate(() => {
        const view = globalThis.__vl!.docs.activeView()!;
        view.dispatch({ selection: { anchor: 0, head: 5 } });
      });
    const selection = () => page.evaluate(() => globalThis.__vl!.docs.activeView()!.state.selection.main.toJSON());
    const second = page.locator('.cm-line', { hasText: 'second' });
    await select();
    await second.click({ button: 'right', position: { x: 3, y: 5 } });
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.selection.main.head > 15, null, {
      timeout: DEADLINE,
    });
    await page.keyboard.press('Escape');

    await page.evaluate(() => globalThis.__vl!.settings.set('editor.rightClickKeepsSelection', true));
    await select();
    await second.click({ button: 'right', position: { x: 3, y: 5 } });
    await page.waitForSelector('.vl-context-menu', { timeout: DEADLINE });
    expect(await selection()).toEqual({ anchor: 0, head: 5 });
    expect(errors).toEqual([]);
  });

  it('closes a tab on a double click and refuses to drag locked tabs', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(() => {
      const { docs, settings } = globalThis.__vl!;
      settings.setMany({ 'tabs.doubleClickClose': true, 'tabs.lockDrag': true });
      docs.activate(docs.newDocument('main', 'two'));
    });
    await page.waitForFunction(() => document.querySelectorAll('[data-pane="main"] .vl-tab').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await page.evaluate(() => document.documentElement.classList.contains('vl-tabs-locked'))).toBe(true);
    const refused = await page.evaluate(() => {
      const tab = document.querySelector('[data-pane="main"] .vl-tab')!;
      const event = new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() });
      tab.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(refused).toBe(true);
    await page.locator('[data-pane="main"] .vl-tab').nth(1).locator('.vl-tab-title').dblclick();
    await page.waitForFunction(() => document.querySelectorAll('[data-pane="main"] .vl-tab').length === 1, null, {
      timeout: DEADLINE,
    });
    expect(errors).toEqual([]);
  });
});
