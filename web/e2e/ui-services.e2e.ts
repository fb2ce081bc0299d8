import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite('ui-harness');

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const page = await suite.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.focus('#start');
  return { page, errors };
}

const results = (page: Page) => page.evaluate(() => (globalThis as unknown as { __uiResults: unknown[] }).__uiResults);
const focusedClass = (page: Page) => page.evaluate(() => document.activeElement?.className ?? '');

describe('workbench UI with the keyboard', () => {
  it('opens a message dialog from a key, focuses the primary button, and Escape dismisses it', async () => {
    const { page, errors } = await openPage();
    await page.keyboard.press('F6');
    await page.waitForSelector('[role="dialog"]');
    expect(await page.textContent('[role="dialog"] .vl-dialog-title')).toBe('Save changes?');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Save');
    // The dialog is open, so the command's when-clause blocks a second one.
    await page.keyboard.press('F6');
    expect(await page.locator('[role="dialog"]').count()).toBe(1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    expect(await results(page)).toEqual(['cancel']);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('start');

    await page.keyboard.press('F6');
    await page.waitForSelector('[role="dialog"]');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    expect(await results(page)).toEqual(['cancel', 'discard']);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('validates a prompt while typing and submits with Enter', async () => {
    const { page } = await openPage();
    await page.keyboard.press('F7');
    await page.waitForSelector('.vl-prompt-input');
    expect(await focusedClass(page)).toBe('vl-prompt-input');
    await page.keyboard.press('Backspace');
    expect(await page.textContent('.vl-prompt-error')).toBe('A name is required.');
    expect(await page.isDisabled('.vl-dialog-footer [data-primary="true"]')).toBe(true);
    await page.keyboard.press('Enter');
    expect(await page.locator('[role="dialog"]').count()).toBe(1);
    await page.keyboard.type('new.txt');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    expect(await results(page)).toEqual(['new.txt']);
    await page.close();
  });

  it('shows a notification from a user binding and closes it from the keyboard', async () => {
    const { page } = await openPage();
    await page.keyboard.press('Control+Alt+n');
    await page.waitForSelector('.vl-toast.warning');
    expect(await page.textContent('.vl-toast-message')).toBe('Disk almost full');
    await page.focus('.vl-toast-close');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-toast', { state: 'detached' });
    await page.keyboard.press('F8');
    await page.waitForSelector('.vl-toast');
    await page.focus('.vl-toast-action');
    await page.keyboard.press('Space');
    await page.waitForSelector('.vl-toast', { state: 'detached' });
    expect(await results(page)).toEqual(['details']);
    await page.close();
  });

  it('toggles a panel with its key, also from a text field inside it', async () => {
    const { page } = await openPage();
    await page.keyboard.press('Control+Shift+Y');
    await page.waitForSelector('.vl-panel-region[data-region="bottom"] .vl-panel-body[data-panel="test.panel"]');
    expect(await page.textContent('.vl-panel-tab-label')).toBe('Test Panel');
    await page.focus('.test-panel-input');
    await page.keyboard.press('y');
    expect(await page.inputValue('.test-panel-input')).toBe('y');
    await page.keyboard.press('Control+Shift+Y');
    await page.waitForSelector('.vl-panel-region', { state: 'detached' });
    await page.keyboard.press('Control+Shift+Y');
    await page.waitForSelector('.vl-panel-region');
    await page.focus('.vl-panel-tab-close');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-panel-region', { state: 'detached' });
    await page.close();
  });
});
