// The side panels in the preview.
import { describe, expect, it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const DEADLINE = 15000;

describe('Character Panel in the preview', () => {
  it('lists a windows-1252 document\'s codes and inserts from the keyboard and by double click', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'x'));
    });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('encoding.convertTo', { encoding: 'windows-1252' }, 'menu'));
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.meta.encoding === 'windows-1252', null, { timeout: DEADLINE });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('characterPanel.toggle'));
    const head = page.locator('.vl-charpanel-head');
    await head.waitFor({ timeout: DEADLINE });
    expect(await head.textContent()).toMatch(/^Codes of .*1252/);
    expect(await page.locator('.vl-charpanel tbody tr').count()).toBe(256);
    const row = (code: number) => page.locator(`.vl-charpanel tr[data-code="${code}"]`);
    expect(await row(0x80).locator('td[data-column="char"]').textContent()).toBe('€');
    expect(await row(0x80).locator('td[data-column="name"]').textContent()).toBe('&euro;');
    expect(await row(0x81).getAttribute('title')).toBe('Not defined in this code page');
    expect(await row(0x80).getAttribute('title')).toBeNull();

    // Double click on the name of code 0x80 inserts "&euro;" and gives the editor the focus.
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await row(0x80).locator('td[data-column="name"]').dblclick();
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.doc.toString() === 'x&euro;', null, { timeout: DEADLINE });
    // The current cell moves with the keys; Enter inserts its character and keeps the focus.
    await page.locator('.vl-charpanel-scroll').focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.doc.toString() === 'x&euro;‚', null, { timeout: DEADLINE });
    expect(await page.evaluate(() => document.activeElement?.classList.contains('vl-charpanel-scroll'))).toBe(true);
    // An undefined byte inserts nothing.
    expect(await page.evaluate(() => globalThis.__vl!.commands.execute('characterPanel.insert', { code: 0x81, form: 'char' }))).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('Clipboard History in the preview', () => {
  it('lists copies once, newest first, leaves out a 2 MB copy with the notice, and pastes with Enter', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'alpha beta\r\ngamma'));
    });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('clipboardHistory.toggle'));
    await page.locator('.vl-cliphistory-empty').waitFor({ timeout: DEADLINE });
    expect(await page.locator('.vl-cliphistory-empty').textContent()).toBe('Text you copy or cut appears here.');

    // Copies from the editor, and writes through the page clipboard.
    const copyRange = (from: number, to: number) =>
      page.evaluate(([from, to]) => {
        const view = globalThis.__vl!.docs.activeView()!;
        view.focus();
        view.dispatch({ selection: { anchor: from!, head: to } });
        document.execCommand('copy');
      }, [from, to] as const);
    await copyRange(0, 5);
    await copyRange(6, 10);
    await copyRange(0, 5);
    await page.evaluate(() => navigator.clipboard.writeText('x\r\ny'));
    const previews = () => page.locator('.vl-cliphistory-preview').allTextContents();
    await page.waitForFunction(() => document.querySelectorAll('.vl-cliphistory-preview').length === 3, null, { timeout: DEADLINE });
    expect(await previews()).toEqual(['x↵y', 'alpha', 'beta']);
    expect(await page.locator('.vl-cliphistory-lines').allTextContents()).toEqual(['2 lines']);

    await page.evaluate(() => navigator.clipboard.writeText('z'.repeat(2 * 1024 * 1024)));
    const skipped = page.locator('.vl-cliphistory-skipped');
    await skipped.waitFor({ timeout: DEADLINE });
    expect(await skipped.textContent()).toBe('The last copy (2 MB) was not kept: copies over 1 MB are left out.');
    expect(await previews()).toEqual(['x↵y', 'alpha', 'beta']);

    // Keyboard: focus selects the first entry, ArrowDown moves, Enter pastes with focus kept.
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await page.locator('.vl-cliphistory-list').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.doc.toString().endsWith('gammaalpha'), null, { timeout: DEADLINE });
    expect(await page.evaluate(() => document.activeElement?.classList.contains('vl-cliphistory-list'))).toBe(true);
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => document.querySelectorAll('.vl-cliphistory-preview').length === 2, null, { timeout: DEADLINE });
    expect(await previews()).toEqual(['x↵y', 'beta']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
