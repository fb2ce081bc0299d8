import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

// The preview with a test-only Turkish help folder beside the shipped English one.
const suite = useBrowserSuite('help-harness');

const tabTitles = (page: Page) =>
  page.$$eval('.vl-editor-host .vl-tab-title, .vl-tab .vl-tab-title', (all) => all.map((el) => el.textContent));
const activeText = (page: Page) =>
  page.evaluate(() => (globalThis as any).__vl.docs.active()?.primary.state.doc.toString() as string);

describe('help documents in the browser preview', () => {
  it('opens the user guide once, in place of the empty tab, read-only, and follows the language', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    expect(await page.$$eval('.vl-tab', (tabs) => tabs.length)).toBe(1);

    await page.click('.cm-content');
    await page.keyboard.press('Shift+F1');
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('help.userGuide'));
    await page.waitForSelector('.vl-tab.active .vl-tab-title:text-is("User Guide")');
    expect(await page.$$eval('.vl-tab', (tabs) => tabs.length)).toBe(1);
    expect(await tabTitles(page)).toEqual(['User Guide']);
    const guide = await activeText(page);
    expect(guide.startsWith('# Fennimar+ User Guide\n')).toBe(true);

    // Typing changes nothing.
    await page.click('.cm-content');
    await page.keyboard.type('typed');
    expect(await activeText(page)).toBe(guide);

    await page.evaluate(() => (globalThis as any).__vl.settings.set('app.locale', 'tr'));
    await page.waitForSelector('.vl-tab.active .vl-tab-title:text-is("Test Kılavuzu")');
    await page.waitForFunction(() =>
      (globalThis as any).__vl.docs.active()?.primary.state.doc.toString().startsWith('# Test Kılavuzu'),
    );
    expect(await activeText(page)).toBe(
      '# Test Kılavuzu\n\n[Başlarken](#başlarken)\n\n---\n\n# Başlarken\n\nTest metni.\n',
    );
    const state = await page.evaluate(() => {
      const { __vl, __cm } = globalThis as any;
      const doc = __vl.docs.active();
      return { undo: __cm.undoDepth(doc.primary.state), dirty: doc.isDirty(), head: doc.state.selection.main.head };
    });
    expect(state).toEqual({ undo: 0, dirty: false, head: 0 });
    expect(await page.$$eval('.vl-tab', (tabs) => tabs.length)).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('opens the shortcut reference beside a document with text', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => {
      const { docs } = (globalThis as any).__vl;
      docs.activeView().dispatch({ changes: { from: 0, insert: 'kept' } });
    });
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('help.keyboardShortcuts'));
    await page.waitForSelector('.vl-tab.active .vl-tab-title:text-is("Keyboard Shortcuts")');
    expect(await page.$$eval('.vl-tab', (tabs) => tabs.length)).toBe(2);
    const text = await activeText(page);
    expect(text.startsWith('# Keyboard Shortcuts\n\nEvery command of Fennimar+')).toBe(true);
    expect(text).toContain('| User Guide | `Shift+F1` | `⇧F1` | `help.userGuide` |');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('recognises the guide tab after a restart and opens no second one', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    const id: string = await page.evaluate(async () => {
      const { __vl } = globalThis as any;
      __vl.settings.set('backup.intervalSeconds', 1);
      return (await __vl.commands.execute('help.userGuide')).id;
    });
    await page.waitForFunction(
      (docId) =>
        (localStorage.getItem('vl-config:session.json') ?? '').includes(docId) &&
        localStorage.getItem(`vl-config:backup/${docId}.txt`)?.startsWith('# Fennimar+ User Guide'),
      id,
      { timeout: DEADLINE },
    );
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    // Asked for at once, before help's code has surely arrived: the restored tab is the guide.
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('help.userGuide'));
    const restored = await page.evaluate((docId) => {
      const doc = (globalThis as any).__vl.docs.get(docId);
      return doc && { marker: doc.data.get('docs.help'), dirty: doc.isDirty(), name: doc.untitledName };
    }, id);
    expect(restored).toEqual({ marker: 'userGuide', dirty: false, name: 'User Guide' });
    expect(await page.$$eval('.vl-tab', (tabs) => tabs.length)).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('reports an issue through the opener with an https address and the environment', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('help.reportIssue'));
    const urls: string[] = await page.evaluate(() =>
      (globalThis as any).__vlTest.calls
        .filter((c: { method: string }) => c.method === 'openExternal')
        .map((c: { args: unknown[] }) => c.args[0]),
    );
    expect(urls).toHaveLength(1);
    const url = new URL(urls[0]!);
    expect(url.protocol).toBe('https:');
    const body = url.searchParams.get('body')!;
    expect(body).toContain('\n**Environment**\n\n```\nFennimar+ ');
    expect(body).toContain(`\nUser agent: ${await page.evaluate(() => navigator.userAgent)}\n\`\`\`\n`);
    expect(errors).toEqual([]);
    await context.close();
  });
});
