// Snippets in the preview.
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('Snippets in the preview', () => {
  it('expands a trigger by the document language, walks the tab stops, and tells when nothing matches', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await page.evaluate(async () => {
      const snippets = [
        { id: 'a', name: 'For loop', trigger: 'x.for', language: 'javascript', body: 'for (${1:i}) {\n\t${0}\n}' },
        { id: 'b', name: 'Plain', trigger: 'x.for', language: '*', body: 'plain ${FILENAME}' },
      ];
      await globalThis.__vl!.backend.configWrite('snippets.json', JSON.stringify(snippets));
      const { docs } = globalThis.__vl!;
      const doc = docs.newDocument('main', 'start x.for');
      docs.activate(doc);
      await globalThis.__vl!.commands.execute('language.set', { id: 'javascript' });
    });
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.meta.languageId)).toBe('javascript');
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await page.evaluate(() => globalThis.__vl!.commands.execute('tools.expandSnippetTrigger'));
    const state = () =>
      page.evaluate(() => {
        const view = globalThis.__vl!.docs.activeView()!;
        const main = view.state.selection.main;
        return { text: view.state.doc.toString(), selected: view.state.sliceDoc(main.from, main.to), head: main.head };
      });
    expect(await state()).toEqual({ text: 'start for (i) {\n\t\n}', selected: 'i', head: 'start for (i'.length });
    await page.keyboard.press('Tab');
    await page.waitForFunction(
      () => globalThis.__vl!.docs.activeView()!.state.selection.main.head === 'start for (i) {\n\t'.length,
      null,
      { timeout: DEADLINE },
    );

    // In a document of another language the snippet for all languages is used, as plain text.
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'x.for'));
      const view = docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await page.evaluate(() => globalThis.__vl!.commands.execute('tools.expandSnippetTrigger'));
    const plain = await state();
    expect(plain.text).toMatch(/^plain \S/);
    expect(plain.head).toBe(plain.text.length);

    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({
        changes: { from: view.state.doc.length, insert: ' nope' },
        selection: { anchor: view.state.doc.length + 5 },
      });
    });
    await page.evaluate(() => globalThis.__vl!.commands.execute('tools.expandSnippetTrigger'));
    expect(await page.evaluate(() => globalThis.__vl!.notifications.items.get().map((n) => n.message))).toContain(
      'No snippet found for trigger “nope”.',
    );
    expect(errors).toEqual([]);
    await context.close();
  });
});
