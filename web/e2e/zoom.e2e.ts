// The editor font layer in the preview: zoom keys, the wheel, the status item, distraction-free
// mode and the line-number toggle.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite, useSharedPreviewPage } from './harness';

const suite = useBrowserSuite();
// The tests leave no palette, dialog or mode open, and each works in a document of its own.
const sharedPage = useSharedPreviewPage(suite);

async function openText(page: Page, text: string) {
  await page.evaluate((text) => {
    const { docs } = globalThis.__vl!;
    docs.activate(docs.newDocument('main', text));
  }, text);
  await page.waitForFunction((length) => globalThis.__vl!.docs.activeView()?.state.doc.length === length, text.length, {
    timeout: DEADLINE,
  });
  await page.click('.vl-pane[data-pane="main"] .cm-content');
}

const fontSize = (page: Page) =>
  page.evaluate(() => document.documentElement.style.getPropertyValue('--vl-editor-font-size'));
const waitForFontSize = (page: Page, size: string) =>
  page.waitForFunction(
    (size) => document.documentElement.style.getPropertyValue('--vl-editor-font-size') === size,
    size,
    { timeout: DEADLINE },
  );
const zoomItem = '.vl-status-item[data-status="zoom"]';

describe('zooming in the preview', () => {
  it('zooms with Ctrl+= and restores from the status item', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, 'one\ntwo\nthree');
    expect(await fontSize(page)).toBe('13px');
    expect(await page.locator(zoomItem).count()).toBe(0);
    await page.keyboard.press('Control+Equal');
    await page.keyboard.press('Control+Equal');
    await page.locator(`${zoomItem}:has-text("Zoom: 115%")`).waitFor({ timeout: DEADLINE });
    expect(await fontSize(page)).toBe('15px');
    await page.locator('.vl-zoom-indicator[role="status"]:has-text("Zoom: 115%")').waitFor({ timeout: DEADLINE });
    // The editor measured the new size.
    await page.waitForFunction(
      () => Math.round(parseFloat(getComputedStyle(document.querySelector('.cm-content')!).fontSize)) === 15,
      undefined,
      { timeout: DEADLINE },
    );
    await page.click(`${zoomItem} button`);
    await waitForFontSize(page, '13px');
    await page.locator(zoomItem).waitFor({ state: 'detached', timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('view.zoom'))).toBe(0);
    // The indicator goes away on its own.
    await page.locator('.vl-zoom-indicator').waitFor({ state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
  });

  it('zooms with Ctrl and the wheel over the editor only', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, 'text');
    const box = (await page.locator('.vl-pane[data-pane="main"] .cm-content').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -120);
    await page.keyboard.up('Control');
    await waitForFontSize(page, '14px');
    // Over the status bar the wheel does nothing.
    const bar = (await page.locator('.vl-statusbar').boundingBox())!;
    await page.mouse.move(bar.x + 10, bar.y + bar.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -120);
    await page.keyboard.up('Control');
    // A later zoom in by key shows the wheel over the bar added nothing.
    await page.keyboard.press('Control+Equal');
    await waitForFontSize(page, '15px');
    expect(errors).toEqual([]);
  });
});

describe('distraction-free mode in the preview', () => {
  it('hides the chrome, notifies once, and leaves with Escape', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, 'words');
    const notice = page.locator('.vl-toast:has-text("Distraction free mode: press Esc to leave.")');
    await page.evaluate(() => globalThis.__vl!.commands.execute('view.distractionFree'));
    await notice.first().waitFor({ timeout: DEADLINE });
    expect(await page.evaluate(() => document.body.classList.contains('vl-distraction-free'))).toBe(true);
    expect(await page.locator('.vl-statusbar').isVisible()).toBe(false);
    expect(await page.locator('.vl-toolbar').isVisible()).toBe(false);
    // The focus went back to the editor, so Escape reaches the key bindings from there.
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()?.hasFocus === true, undefined, {
      timeout: DEADLINE,
    });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.body.classList.contains('vl-distraction-free'), undefined, {
      timeout: DEADLINE,
    });
    expect(await page.locator('.vl-statusbar').isVisible()).toBe(true);
    expect(await notice.count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it('"Show Line Numbers" hides the gutter numbers', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, 'a\nb\nc');
    const numbers = page.locator('.cm-lineNumbers .cm-gutterElement:has-text("2")');
    await numbers.first().waitFor({ timeout: DEADLINE });
    await page.click('.vl-menubar-item[data-menu="view"]');
    await page.click('.vl-menu-item:has-text("Show Line Numbers")');
    await page.locator('.cm-lineNumbers').waitFor({ state: 'detached', timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('editor.lineNumbers'))).toBe(false);
    expect(errors).toEqual([]);
  });
});
