import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const openPage = () => openPreviewPage(suite);

const docText = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString());

describe('macros in the browser preview', () => {
  it('records typing, plays it 1,000 times, and one Undo removes the whole playback', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.waitForSelector('.vl-macro-rec');
    expect(await page.getAttribute('.vl-macro-rec', 'title')).toBe('Recording a macro. Click to stop recording.');
    await page.keyboard.type('ab');
    await page.keyboard.press('Enter');
    await page.click('.vl-macro-rec');
    await page.waitForSelector('.vl-macro-rec', { state: 'detached' });
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    expect(await docText(page)).toBe('ab\n');
    const played = page.evaluate(() => (globalThis as any).__vl.commands.execute('macro.play', { times: 1000 }));
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroPlaying') === false, undefined, { timeout: 120_000 });
    expect(await played).toBe(true);
    expect(await docText(page)).toBe('ab\n'.repeat(1001));
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.length === 3);
    expect(await docText(page)).toBe('ab\n');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('Run a Macro Multiple Times refuses 0 and runs the chosen count', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+Shift+r');
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    await page.click('.vl-menubar-item[data-menu="macro"]');
    await page.click('.vl-menu-item:has-text("Run a Macro Multiple Times…")');
    await page.waitForSelector('.vl-macro-run');
    await page.fill('.vl-macro-run input[name="times"]', '0');
    expect(await page.textContent('.vl-macro-run .vl-prompt-error')).toBe('Enter a whole number from 1 to 100,000.');
    expect(await page.isDisabled('.vl-macro-run button[type="submit"]')).toBe(true);
    await page.fill('.vl-macro-run input[name="times"]', '3');
    await page.click('.vl-macro-run button[type="submit"]');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.toString() === 'xxxx');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
