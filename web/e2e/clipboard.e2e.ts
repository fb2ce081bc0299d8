import { describe, expect, it } from 'vitest';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('edit commands in the browser preview', () => {
  it("copies several ranges joined with the document's line break", async () => {
    const context = await suite.browser.newContext();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(suite.url).origin });
    const page = await context.newPage();
    await page.goto(suite.url);
    await page.waitForSelector('body[data-ready="true"]');
    const cases = [
      { name: 'crlf.txt', text: 'one\r\ntwo\r\nthree\r\n', copied: 'one\r\nthree' },
      { name: 'cr.txt', text: 'one\rtwo\rthree\r', copied: 'one\rthree' },
      { name: 'lf.txt', text: 'one\ntwo\nthree\n', copied: 'one\nthree' },
      // Mixed endings kept as they are: the text's own breaks stay, the join is LF.
      { name: 'mixed.txt', text: 'one\r\ntwo\nthree\r\n', copied: 'one\nthree', preserveMixed: true },
    ];
    for (const { name, text, copied, preserveMixed } of cases) {
      const result = await page.evaluate(
        async ({ path, text, preserveMixed }) => {
          const g = globalThis as any;
          g.__vl.settings.set('files.preserveMixedEol', preserveMixed);
          g.__vlTest.writeFiles({ [path]: text });
          const doc = await g.__vl.docs.open(path);
          const view = g.__vl.docs.activeView();
          const body = view.state.doc.toString();
          const Selection = view.state.selection.constructor;
          const from = body.indexOf('three');
          view.dispatch({ selection: Selection.create([Selection.range(0, 3), Selection.range(from, from + 5)]) });
          await g.__vl.commands.execute('edit.copy');
          return {
            eol: doc.meta.eol,
            preserved: doc.meta.eolPreserved,
            clipboard: await navigator.clipboard.readText(),
          };
        },
        { path: `/home/user/${name}`, text, preserveMixed: preserveMixed === true },
      );
      expect(result.preserved, name).toBe(preserveMixed === true);
      expect(JSON.stringify(result.clipboard), name).toBe(JSON.stringify(copied));
    }
    await context.close();
  });

  it('copies and cuts several ranges by the keys and the Edit menu with the same line break', async () => {
    const context = await suite.browser.newContext();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(suite.url).origin });
    const page = await context.newPage();
    await page.goto(suite.url);
    await page.waitForSelector('body[data-ready="true"]');
    const selectTwo = () =>
      page.evaluate(() => {
        const view = (globalThis as any).__vl.docs.activeView();
        const body: string = view.state.doc.toString();
        const Selection = view.state.selection.constructor;
        const from = body.indexOf('three');
        view.dispatch({ selection: Selection.create([Selection.range(0, 3), Selection.range(from, from + 5)]) });
        view.focus();
      });
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    const clear = () => page.evaluate(() => navigator.clipboard.writeText(''));
    await page.evaluate(async () => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/keys.txt': 'one\r\ntwo\r\nthree\r\n' });
      await g.__vl.docs.open('/home/user/keys.txt');
    });
    await page.waitForSelector('.cm-content');

    await selectTwo();
    await clear();
    await page.keyboard.press('Control+C');
    await page.waitForFunction(() => navigator.clipboard.readText().then((text) => text !== ''), null, {
      timeout: DEADLINE,
    });
    expect(JSON.stringify(await clipboard())).toBe(JSON.stringify('one\r\nthree'));

    // The browser's Edit menu and a context menu send the same copy event.
    await clear();
    expect(await page.evaluate(() => document.execCommand('copy'))).toBe(true);
    expect(JSON.stringify(await clipboard())).toBe(JSON.stringify('one\r\nthree'));

    await clear();
    await page.keyboard.press('Control+X');
    await page.waitForFunction(() => navigator.clipboard.readText().then((text) => text !== ''), null, {
      timeout: DEADLINE,
    });
    expect(JSON.stringify(await clipboard())).toBe(JSON.stringify('one\r\nthree'));
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString())).toBe(
      '\ntwo\n\n',
    );
    await context.close();
  });
});
