import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

async function openPage(files: Record<string, string>): Promise<{ page: Page; errors: string[] }> {
  const page = await suite.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.evaluate((files) => (globalThis as unknown as Globals).__vlTest.writeFiles(files), files);
  return { page, errors };
}

const open = (page: Page, path: string) =>
  page.evaluate(async (path) => (await (globalThis as unknown as Globals).__vl.docs.open(path))?.id ?? null, path);
const activeText = (page: Page) => page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.active()?.text);

describe('monitoring in the browser preview', () => {
  it('shows the reload question for a file changed outside and reloads on Yes', async () => {
    const { page, errors } = await openPage({ '/w/a.txt': 'one\n' });
    await open(page, '/w/a.txt');
    await page.evaluate(() => (globalThis as unknown as Globals).__vlTest.writeFiles({ '/w/a.txt': 'two\n' }));
    const dialog = await page.waitForSelector('.vl-monitor-prompt.vl-monitor-prompt-modified', { timeout: DEADLINE });
    expect(await dialog.$eval('.vl-dialog-title', (e) => e.textContent)).toBe('Reload');
    expect(await dialog.$eval('.vl-monitor-prompt-path', (e) => e.textContent)).toBe('\u201c/w/a.txt\u201d');
    expect(await dialog.$eval('.vl-monitor-prompt-text', (e) => e.textContent)).toBe(
      'This file has been modified by another program.\nDo you want to reload it?',
    );
    // Yes has the focus.
    expect(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.button)).toBe('yes');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-monitor-prompt', { state: 'detached' });
    await page.waitForFunction(() => (globalThis as unknown as Globals).__vl.docs.active()?.text === 'two\n');
    expect(errors).toEqual([]);
  });

  it('follows a monitored file, shows the status item, and the item turns monitoring off', async () => {
    const { page, errors } = await openPage({ '/w/log.txt': 'a\n' });
    await open(page, '/w/log.txt');
    await page.click('.vl-toolbar [data-command="view.toggleMonitoring"]');
    const status = await page.waitForSelector('.vl-monitor-status[data-monitoring="true"]');
    expect(await status.textContent()).toBe('Monitoring');
    expect(await status.getAttribute('title')).toBe('Monitoring (tail -f) is on: click to turn it off');
    await page.evaluate(() => (globalThis as unknown as Globals).__vlTest.appendFile('/w/log.txt', 'b\r\nc\n'));
    await page.waitForFunction(() => (globalThis as unknown as Globals).__vl.docs.active()?.text === 'a\nb\nc\n');
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.active()!.isReadOnly())).toBe(true);
    await status.click();
    await page.waitForSelector('.vl-monitor-status', { state: 'detached' });
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.active()!.monitoring)).toBe(false);
    expect(await activeText(page)).toBe('a\nb\nc\n');
    expect(errors).toEqual([]);
  });
});
