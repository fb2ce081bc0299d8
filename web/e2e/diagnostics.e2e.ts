import { describe, expect, it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('live diagnostics in the browser preview', () => {
  it('marks a repeated JSON key while typing, steps to it and lists it in the Problems panel', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => {
      const app = (globalThis as any).__vl;
      app.docs.setLanguage(app.docs.active(), 'json');
      app.docs.activeView().focus();
    });
    await page.keyboard.type('{"a": 1, ');
    await page.keyboard.type('"a": 2}');
    await page.waitForSelector('.vl-diag-squiggle-warning');
    expect(await page.textContent('.vl-diag-squiggle-warning')).toBe('"a"');
    await page.waitForSelector('.vl-diag-gutter .vl-diag-dot-warning');

    await page.hover('.vl-diag-squiggle-warning');
    await page.waitForSelector('.vl-diag-tooltip:has-text("Duplicate key \\"a\\" (first defined on line 1).")');
    expect(await page.textContent('.vl-diag-tooltip-source')).toBe('json');

    const head = () => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.selection.main.head);
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: 0 } });
      view.focus();
    });
    await page.keyboard.press('Alt+F8');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.selection.main.head === 9);
    await page.keyboard.press('Alt+Shift+F8');
    expect(await head()).toBe(9);

    await page.click('.vl-diag-status');
    await page.waitForSelector('.vl-problems-row');
    expect(await page.textContent('.vl-problems-chip[aria-pressed="true"]')).toBe('All (1)');
    expect(await page.textContent('.vl-problems-message')).toBe('Duplicate key "a" (first defined on line 1).');
    expect(await page.textContent('.vl-problems-where')).toBe('1:10');
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: 0 } });
    });
    await page.click('.vl-problems-row');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.selection.main.head === 9);
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().hasFocus)).toBe(true);

    // Fixing the text clears the panel.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: 10, head: 11 } });
    });
    await page.keyboard.type('b');
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString())).toBe(
      '{"a": 1, "b": 2}',
    );
    await page.waitForSelector('.vl-problems-empty:has-text("No problems detected.")');
    expect(await page.$('.vl-diag-squiggle')).toBeNull();
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
