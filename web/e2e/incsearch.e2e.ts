// The incremental search bar and volatile find in the preview.
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('incremental search in the preview', () => {
  it('wraps to a text above the caret, counts, marks a miss, and restores the origin', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      const doc = docs.newDocument('main', 'alpha one\nbeta two\ngamma alpha\nlast');
      docs.activate(doc);
      doc.dispatch({ selection: { anchor: 12 } });
    });
    await page.evaluate(() => globalThis.__vl!.commands.execute('search.incrementalSearch'));
    await page.waitForSelector('.vl-incsearch-input', { timeout: DEADLINE });
    await page.keyboard.type('one');
    await page.waitForFunction(
      () => document.querySelector('.vl-incsearch-status')?.textContent === 'Reached end of page, continued from top',
      null,
      { timeout: DEADLINE },
    );
    await page.waitForFunction(() => document.querySelector('.vl-incsearch-count')?.textContent === '1 of 1', null, {
      timeout: DEADLINE,
    });
    await page.keyboard.press('Control+a');
    await page.keyboard.type('alpha');
    await page.waitForFunction(() => document.querySelector('.vl-incsearch-count')?.textContent === '2 of 2', null, {
      timeout: DEADLINE,
    });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.vl-incsearch-count')?.textContent === '1 of 2', null, {
      timeout: DEADLINE,
    });
    await page.keyboard.press('Control+a');
    await page.keyboard.type('zzz');
    await page.waitForSelector('.vl-incsearch-input.not-found', { timeout: DEADLINE });
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Backspace');
    const sel = await page.evaluate(() => globalThis.__vl!.docs.activeView()!.state.selection.main.from);
    expect(sel).toBe(0);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-incsearch', { state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('volatile find selects the word at the caret and finds its next whole-word use', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      const doc = docs.newDocument('main', 'foo food foo');
      docs.activate(doc);
      doc.dispatch({ selection: { anchor: 1 } });
    });
    await page.evaluate(() => globalThis.__vl!.commands.execute('search.findVolatileNext'));
    const sel = await page.evaluate(() => {
      const s = globalThis.__vl!.docs.activeView()!.state.selection.main;
      return [s.from, s.to];
    });
    expect(sel).toEqual([9, 12]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
