// Bookmarks and change marks in the preview: the gutters, keys, line removal and the session.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  bookmarkedLines as markedLines,
  clickBookmarkGutter as clickGutter,
  DEADLINE,
  openPreviewPage,
  useBrowserSuite,
} from './harness';

const suite = useBrowserSuite();

const ready = (page: Page) => page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });

const freshPage = () => openPreviewPage(suite, DEADLINE);

const cursorLine = (page: Page) =>
  page.evaluate(() => {
    const state = globalThis.__vl!.docs.activeView()!.state;
    return state.doc.lineAt(state.selection.main.head).number;
  });

describe('bookmarks in the preview', () => {
  it('toggles by gutter click, moves with F2 and Shift-F2, and removes bookmarked lines with the last one', async () => {
    const { context, page, errors } = await freshPage();
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      const doc = docs.newDocument('main', 'one\ntwo\nthree\nfour\nfive');
      docs.activate(doc);
    });
    await page.waitForSelector('.vl-bookmark-gutter', { timeout: DEADLINE });
    for (const line of [2, 5, 3, 3]) await clickGutter(page, line);
    await page.waitForFunction(() => document.querySelectorAll('.vl-bookmark-marker').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await markedLines(page)).toEqual([2, 5]);

    await page.click('.cm-content');
    await page.keyboard.press('Control+Home');
    const visited: number[] = [];
    for (const key of ['F2', 'F2', 'F2', 'Shift+F2']) {
      await page.keyboard.press(key);
      visited.push(await cursorLine(page));
    }
    expect(visited).toEqual([2, 5, 2, 5]);

    const removed = await page.evaluate(() => globalThis.__vl!.commands.execute('bookmark.removeLines'));
    expect(removed).toBe(2);
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe('one\nthree\nfour');
    expect(await markedLines(page)).toEqual([]);
    await page.evaluate(() => globalThis.__vl!.commands.execute('editor.undo'));
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe('one\ntwo\nthree\nfour\nfive');
    await page.waitForFunction(() => document.querySelectorAll('.vl-bookmark-marker').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await markedLines(page)).toEqual([2, 5]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('styles every occurrence of the word at the cursor and jumps up through them with Ctrl-Shift-1', async () => {
    const { context, page, errors } = await freshPage();
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'cat dog\nCat\ncatalog cat'));
    });
    await page.click('.cm-content');
    await page.keyboard.press('Control+Home');
    expect(await page.evaluate(() => globalThis.__vl!.commands.execute('search.styleAll'))).toBe(3);
    expect(await page.locator('.vl-mark-style.vl-mark-style-1').allTextContents()).toEqual(['cat', 'Cat', 'cat']);
    const selections: string[] = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Control+Shift+Digit1');
      selections.push(
        await page.evaluate(() => {
          const { main } = globalThis.__vl!.docs.activeView()!.state.selection;
          return `${main.from}-${main.to}`;
        }),
      );
    }
    expect(selections).toEqual(['20-23', '8-11', '0-3']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('brings bookmarks back after a reload of the page', async () => {
    const { context, page, errors } = await freshPage();
    await page.evaluate(async () => {
      const { docs, commands } = globalThis.__vl!;
      await docs.open('/home/user/welcome.txt', { pane: 'main' });
      await commands.execute('bookmark.toggle', { line: 1 });
      await commands.execute('bookmark.toggle', { line: 3 });
    });
    await page.waitForFunction(
      () => /"bookmarks": \[\s*1,\s*3\s*\]/.test(localStorage.getItem('vl-config:session.json') ?? ''),
      null,
      { timeout: DEADLINE },
    );
    await page.reload();
    await ready(page);
    await page.waitForFunction(() => document.querySelectorAll('.vl-bookmark-marker').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await markedLines(page)).toEqual([1, 3]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows changed lines orange, and green after a save', async () => {
    const { context, page, errors } = await freshPage();
    await page.evaluate(async () => {
      const { docs } = globalThis.__vl!;
      globalThis.__vlTest!.fs.writeFile('/home/user/marks.txt', new TextEncoder().encode('a\nb\nc\nd\ne'));
      const doc = (await docs.open('/home/user/marks.txt', { pane: 'main' }))!;
      doc.dispatch({ changes: { from: 0, insert: 'changed ' } });
    });
    const colours = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.vl-change-gutter .cm-gutterElement')]
          .filter((el) => el.classList.contains('vl-change-unsaved') || el.classList.contains('vl-change-saved'))
          .map(
            (el) =>
              `${el.classList.contains('vl-change-unsaved') ? 'unsaved' : 'saved'} ${getComputedStyle(el).backgroundColor}`,
          ),
      );
    await page.waitForFunction(() => document.querySelectorAll('.vl-change-unsaved').length === 1, null, {
      timeout: DEADLINE,
    });
    expect(await colours()).toEqual(['unsaved rgb(255, 128, 0)']);
    await page.evaluate(async () => {
      const { docs } = globalThis.__vl!;
      const doc = docs.active()!;
      await docs.save(doc);
      doc.dispatch({ changes: { from: doc.state.doc.line(3).from, insert: 'x' } });
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-change-saved').length === 1, null, {
      timeout: DEADLINE,
    });
    expect(await colours()).toEqual(['saved rgb(0, 160, 0)', 'unsaved rgb(255, 128, 0)']);
    expect(await page.evaluate(() => globalThis.__vlTest!.readFileText('/home/user/marks.txt'))).toBe(
      'changed a\nb\nc\nd\ne',
    );
    expect(errors).toEqual([]);
    await context.close();
  });
});
