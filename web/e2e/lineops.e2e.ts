import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 820 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.url.replace(/\/$/, '') });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForSelector('.vl-tab.active');
  return { page, errors };
}

const docText = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString());

async function typeText(page: Page, text: string) {
  await page.click('.vl-editor-host .cm-content');
  await page.evaluate((t) => {
    const view = (globalThis as any).__vl.docs.activeView();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t }, selection: { anchor: 0 } });
  }, text);
}

describe('line operations in the browser preview', () => {
  it('sorts the document from the Edit menu and undoes it in one step', async () => {
    const { page, errors } = await openPage();
    await typeText(page, 'pear\nApple\nbanana\n');
    await page.click('.vl-menubar-item[data-menu="edit"]');
    await page.hover('.vl-menu-item:has-text("Line Operations")');
    await page.click('.vl-menu-item:has-text("Sort Lines Lex. Ascending Ignoring Case")');
    await page.waitForFunction(() =>
      (globalThis as any).__vl.docs.activeView().state.doc.toString().startsWith('Apple'),
    );
    expect(await docText(page)).toBe('Apple\nbanana\npear\n');
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() =>
      (globalThis as any).__vl.docs.activeView().state.doc.toString().startsWith('pear'),
    );
    expect(await docText(page)).toBe('pear\nApple\nbanana\n');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('Line Cut puts the line on the clipboard and Paste brings it back elsewhere', async () => {
    const { page, errors } = await openPage();
    await typeText(page, 'one\ntwo\nthree\n');
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: 5 } });
    });
    await page.keyboard.press('Control+l');
    await page.waitForFunction(
      () => (globalThis as any).__vl.docs.activeView().state.doc.toString() === 'one\nthree\n',
    );
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('two\n');
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await page.click('.vl-menubar-item[data-menu="edit"]');
    await page.click('.vl-menu-item:has-text("Paste")');
    await page.waitForFunction(
      () => (globalThis as any).__vl.docs.activeView().state.doc.toString() === 'one\nthree\ntwo\n',
    );
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('the search engine dialog accepts only http or https templates with a host; the format dialog stores its format', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-menubar-item[data-menu="edit"]');
    await page.hover('.vl-menu-item:has-text("On Selection")');
    await page.click('.vl-menu-item:has-text("Change Search Engine…")');
    await page.waitForSelector('.vl-lineops-engine');
    await page.click('.vl-lineops-engine label:has-text("Custom URL") input');
    await page.fill('.vl-lineops-engine input[type="text"]', 'ftp://example.org/?q=$(CURRENT_WORD)');
    expect(await page.textContent('.vl-lineops-engine .vl-prompt-error')).toBe(
      'Enter a URL starting with http:// or https://.',
    );
    expect(await page.isDisabled('.vl-lineops-engine button[type="submit"]')).toBe(true);
    await page.fill('.vl-lineops-engine input[type="text"]', 'HTTPS://search.example.org/?q=$(CURRENT_WORD)');
    await page.click('.vl-lineops-engine button[type="submit"]');
    await page.waitForSelector('.vl-lineops-engine', { state: 'detached' });
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('edit.searchEngineUrl'))).toBe(
      'HTTPS://search.example.org/?q=$(CURRENT_WORD)',
    );

    // The command settles when the dialog closes; start it without waiting.
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('edit.dateTimeFormat'));
    await page.waitForSelector('.vl-lineops-datetime');
    await page.fill('.vl-lineops-datetime input[type="text"]', '   ');
    expect(await page.isDisabled('.vl-lineops-datetime button[type="submit"]')).toBe(true);
    await page.fill('.vl-lineops-datetime input[type="text"]', "'year' yyyy");
    await page.waitForFunction(() =>
      /^year \d{4}$/.test(document.querySelector('.vl-lineops-datetime output')?.textContent ?? ''),
    );
    await page.click('.vl-lineops-datetime button[type="submit"]');
    await page.waitForSelector('.vl-lineops-datetime', { state: 'detached' });
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('insert.dateTimeFormat'))).toBe(
      "'year' yyyy",
    );
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
