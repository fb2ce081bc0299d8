// A feature whose code loads on first use, in the preview: keys for its commands pressed while its
// chunk is on the way all run once it arrives, in order; a chunk that fails to load is reported and
// the editor goes on working.
import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import {
  DEADLINE,
  activeText,
  openNewDocumentPage,
  routeScripts,
  useBrowserSuite,
  waitForFeatureCode,
} from './harness';

const suite = useBrowserSuite();

/** Text only the line operations' own chunk holds. */
const LINE_OPS_CODE = 'unknown case conversion rules';

/** Routes the page's script requests, handing the line operations' chunk to `hold`. */
async function interceptLineOps(page: Page, hold: (route: Route, body: string) => void): Promise<void> {
  await routeScripts(page, async (route, body, response) => {
    if (body.includes(LINE_OPS_CODE)) hold(route, body);
    else await route.fulfill({ response, body });
  });
}

const lineOpsActive = (page: Page) =>
  page.evaluate(() => !globalThis.__vl!.commands.isDeclared('edit.insertBlankLineBelow'));

describe('a feature loaded on first use', () => {
  it('runs every key pressed for its commands while its chunk loads, in order, once it arrives', async () => {
    const { page, errors, close } = await openNewDocumentPage(suite, 'one\ntwo', 'text');
    const held: Array<() => Promise<void>> = [];
    await interceptLineOps(page, (route, body) =>
      held.push(() => route.fulfill({ body, contentType: 'text/javascript' })),
    );
    expect(await lineOpsActive(page)).toBe(false);
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+Home');

    // Two blank lines below line 1, then "one" lower-cased after selecting it: three presses.
    await page.keyboard.press('Control+Alt+Shift+Enter');
    await page.keyboard.press('Control+Alt+Shift+Enter');
    await expect.poll(() => held.length, { timeout: DEADLINE }).toBe(1);
    expect(await activeText(page)).toBe('one\ntwo');

    await held[0]!();
    await expect.poll(() => activeText(page), { timeout: DEADLINE }).toBe('one\n\n\ntwo');
    expect(await lineOpsActive(page)).toBe(true);
    await page.keyboard.press('Control+Alt+Shift+Enter');
    await expect.poll(() => activeText(page), { timeout: DEADLINE }).toBe('one\n\n\n\ntwo');
    expect(errors).toEqual([]);
    // Scripts still on their way when the page closes are dropped, not reported.
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await close();
  });

  it('says which command could not be loaded and keeps the editor working', async () => {
    const { page, close } = await openNewDocumentPage(suite, 'one', 'text');
    let refused = 0;
    await interceptLineOps(page, (route) => {
      refused++;
      void route.abort();
    });
    await page.locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Control+Alt+Shift+Enter');
    await page.waitForSelector('.vl-toast-message', { timeout: DEADLINE });
    expect(await page.textContent('.vl-toast-message')).toBe('Insert Blank Line Below Current could not be loaded');
    expect(refused).toBe(1);
    await page.keyboard.type(' more');
    await expect.poll(() => activeText(page), { timeout: DEADLINE }).toBe('one more');
    // Scripts still on their way when the page closes are dropped, not reported.
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await close();
  });

  it.each([
    ['Control+f', '.vl-find-dialog #vl-find-what'],
    ['Control+g', '#vl-goto-value'],
  ])('types the keys pressed right after %s into its dialog once the dialog code arrives', async (key, field) => {
    // Text only the search dialogs' chunk holds.
    const SEARCH_DIALOGS = 'vl-find-titlebar';
    const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
    const page = await context.newPage();
    const held: Array<() => Promise<void>> = [];
    await routeScripts(page, async (route, body, response) => {
      if (!body.includes(SEARCH_DIALOGS)) return route.fulfill({ response, body });
      held.push(() => route.fulfill({ body, contentType: 'text/javascript' }));
    });
    await page.goto(`${suite.url}?nosession`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'alpha\nbeta\ngamma'));
    });
    // The chunk is asked for once start-up is done; it waits here.
    await expect.poll(() => held.length, { timeout: DEADLINE }).toBe(1);
    await page.locator('.cm-content').click();
    await page.keyboard.press(key);
    await page.keyboard.type('2');
    await page.keyboard.type('3');
    expect(await activeText(page)).toBe('alpha\nbeta\ngamma');

    await held[0]!();
    await expect.poll(() => page.locator(field).inputValue(), { timeout: DEADLINE }).toBe('23');
    expect(await activeText(page)).toBe('alpha\nbeta\ngamma');
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('leaves the text where it was drawn when the features that load after start-up arrive', async () => {
    // Text only the git and diagnostics registrations' chunks hold: both add a gutter column.
    const LATE = ['the compare view is not available', 'diagnostics.summary'];
    const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
    const page = await context.newPage();
    const held: Array<() => Promise<void>> = [];
    const seen = new Set<string>();
    await routeScripts(page, async (route, body, response) => {
      const late = LATE.filter((text) => body.includes(text));
      if (late.length === 0) return route.fulfill({ response, body });
      late.forEach((text) => seen.add(text));
      held.push(() => route.fulfill({ body, contentType: 'text/javascript' }));
    });
    await page.goto(`${suite.url}?nosession`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await expect.poll(() => seen.size, { timeout: DEADLINE }).toBe(LATE.length);
    const textLeft = () =>
      page.evaluate(() => globalThis.__vl!.docs.activeView()!.contentDOM.getBoundingClientRect().left);
    const before = await textLeft();
    for (const release of held) await release();
    await waitForFeatureCode(page, 'git');
    await waitForFeatureCode(page, 'diagnostics');
    // The new columns are drawn by the frame after the features registered.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await textLeft()).toBe(before);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });
});
