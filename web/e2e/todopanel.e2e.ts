import { describe, expect, it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('the TODO panel in the browser preview', () => {
  it('lists annotations, filters them by tag and exports them as a checklist', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({
        changes: { from: 0, insert: 'int a;\n// TODO: first\n// NOTE just prose\n/* FIXME(ana): second */\n' },
      });
    });
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('tools.todoPanel'));
    await page.waitForFunction(() => document.querySelectorAll('.vl-todo-row').length === 2);
    expect(await page.textContent('.vl-todo-chip[aria-pressed="true"]')).toBe('All (2)');

    await page.click('.vl-todo-chip[data-tag="FIXME"]');
    await page.waitForFunction(() => document.querySelectorAll('.vl-todo-row').length === 1);
    await page.click('.vl-todo-row');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.selection.main.head === 44);

    await page.click('.vl-todo-chip[data-tag="FIXME"]');
    await page.waitForFunction(() => document.querySelectorAll('.vl-todo-row').length === 2);
    await page.click('.vl-todo button:has-text("Export Markdown")');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.all().length === 2);
    const exported = await page.evaluate(() => {
      const app = (globalThis as any).__vl;
      return { text: app.docs.activeView().state.doc.toString(), language: app.docs.active().meta.languageId };
    });
    expect(exported.text).toBe(
      '# TODO & Annotations\n\n- [ ] `new 1:2` **TODO**: first\n- [ ] `new 1:4` **FIXME** (ana): second\n',
    );
    expect(exported.language).toBe('markdown');
    await page.waitForSelector('.vl-toast:has-text("Exported 2 annotations to a Markdown checklist.")');
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
