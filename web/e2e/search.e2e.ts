// Find, replace and mark in the preview: statuses, one undo step, result sets, F3.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function withDocument(text: string) {
  const opened = await openPreviewPage(suite, DEADLINE);
  await opened.page.evaluate((text) => {
    const { docs } = globalThis.__vl!;
    docs.activate(docs.newDocument('main', text));
  }, text);
  await opened.page.click('.cm-content');
  return opened;
}

const statusText = (page: Page) => page.locator('.vl-find-status').innerText();
async function waitStatus(page: Page, text: string) {
  await page.waitForFunction((text) => document.querySelector('.vl-find-status')?.textContent === text, text, {
    timeout: DEADLINE,
  });
}
const selectedText = (page: Page) =>
  page.evaluate(() => {
    const state = globalThis.__vl!.docs.activeView()!.state;
    return [state.selection.main.from, state.selection.main.to];
  });

describe('find, replace and mark in the preview', () => {
  it('reports a search text that is not found', async () => {
    const { context, page, errors } = await withDocument('alpha beta\ngamma');
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.vl-find-dialog', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'zzz');
    await page.keyboard.press('Enter');
    await waitStatus(page, 'Find: Can\'t find the text "zzz"');
    const long = 'q'.repeat(70);
    await page.fill('#vl-find-what', long);
    await page.keyboard.press('Enter');
    await waitStatus(page, `Find: Can't find the text "${'q'.repeat(57)}\u2026"`);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('counts, and replaces all as one undo step', async () => {
    const { context, page, errors } = await withDocument('foo bar\nfoo baz foo\nFOO');
    await page.keyboard.press('Control+h');
    await page.waitForSelector('.vl-find-dialog[data-tab="replace"]', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'foo');
    await page.fill('#vl-replace-with', 'qux');
    await page.click('.vl-find-tab[data-tab="find"]');
    await page.click('.vl-button[data-action="count"]');
    await waitStatus(page, 'Count: 4 matches');
    await page.click('.vl-find-tab[data-tab="replace"]');
    await page.click('.vl-button[data-action="replaceAll"]');
    await waitStatus(page, 'Replace All: 4 occurrences were replaced in the entire file.');
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe('qux bar\nqux baz qux\nqux');
    await page.evaluate(() => globalThis.__vl!.commands.execute('editor.undo'));
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe('foo bar\nfoo baz foo\nFOO');
    await page.click('.vl-find-tab[data-tab="find"]');
    await page.click('.vl-button[data-action="count"]');
    await waitStatus(page, 'Count: 4 matches');
    await page.click('.vl-find-tab[data-tab="replace"]');
    await page.fill('#vl-find-what', 'nothing');
    await page.click('.vl-button[data-action="replaceAll"]');
    await waitStatus(page, 'Replace All: 0 occurrences were replaced in the entire file.');
    expect(await statusText(page)).toContain('0 occurrences');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('replaces thousands of matches as one undo step, the bookmarks following their lines', async () => {
    const text = Array.from({ length: 3000 }, (_, i) => `L${i} ab ab`).join('\n');
    const { context, page, errors } = await withDocument(text);
    const bookmarkedTexts = () =>
      page.evaluate(async () => {
        const app = globalThis.__vl!;
        const view = app.docs.activeView()!;
        const seen: string[] = [];
        view.dispatch({ selection: { anchor: 0 } });
        for (let i = 0; i < 3; i++) {
          await app.commands.execute('bookmark.next');
          const line = view.state.doc.lineAt(view.state.selection.main.head);
          if (seen.includes(line.text)) break;
          seen.push(line.text);
        }
        return seen.sort();
      });
    await page.evaluate(async () => {
      const app = globalThis.__vl!;
      const view = app.docs.activeView()!;
      for (const n of [2, 1500]) {
        view.dispatch({ selection: { anchor: view.state.doc.line(n).from + 3 } });
        await app.commands.execute('bookmark.toggle');
      }
    });
    expect(await bookmarkedTexts()).toEqual(['L1 ab ab', 'L1499 ab ab']);
    await page.evaluate(() =>
      globalThis.__vl!.commands.execute('search.execute', {
        action: 'replaceAll',
        query: { search: 'ab', replace: 'c\\n', mode: 'extended' },
      }),
    );
    expect(await page.evaluate(() => globalThis.__vl!.notifications.items.get().at(-1)?.message)).toBe(
      'Replace All: 6000 occurrences were replaced in the entire file.',
    );
    const replaced = await page.evaluate(() => globalThis.__vl!.docs.active()!.text);
    expect(replaced).toBe(text.replaceAll('ab', 'c\n'));
    expect(await bookmarkedTexts()).toEqual(['L1 c', 'L1499 c']);
    await page.evaluate(() => globalThis.__vl!.commands.execute('editor.undo'));
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe(text);
    expect(await bookmarkedTexts()).toEqual(['L1 ab ab', 'L1499 ab ab']);
    await page.evaluate(() => globalThis.__vl!.commands.execute('editor.redo'));
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe(replaced);
    expect(await bookmarkedTexts()).toEqual(['L1 c', 'L1499 c']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps ten result sets after an eleventh Find All', async () => {
    const { context, page, errors } = await withDocument('one two three\ntwo three\nthree');
    for (let i = 0; i < 11; i++) {
      await page.evaluate(
        (i) =>
          globalThis.__vl!.commands.execute('search.execute', {
            action: 'findAllInCurrent',
            query: { search: i === 10 ? 'three' : ['one', 'two'][i % 2] },
          }),
        i,
      );
    }
    await page.waitForSelector('.vl-search-results', { timeout: DEADLINE });
    await page.waitForFunction(() => document.querySelectorAll('.vl-sr-set').length === 10, null, {
      timeout: DEADLINE,
    });
    const headers = await page.locator('.vl-sr-header').allInnerTexts();
    expect(headers[0]).toContain('Search "three" (3 hits in 1 file)');
    // The newest set is open; a click on a hit selects it in the editor.
    await page.click('.vl-sr-set >> nth=0 >> .vl-sr-hit >> nth=1');
    expect(await selectedText(page)).toEqual([18, 23]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('repeats the last search with F3 after the dialog closed', async () => {
    const { context, page, errors } = await withDocument('ab ab ab');
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.vl-find-dialog', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'ab');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-find-dialog', { state: 'detached', timeout: DEADLINE });
    expect(await selectedText(page)).toEqual([0, 2]);
    await page.keyboard.press('F3');
    expect(await selectedText(page)).toEqual([3, 5]);
    await page.keyboard.press('Shift+F3');
    expect(await selectedText(page)).toEqual([0, 2]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('moves with Tab from field to field, past the recent-entries buttons, and replaces with what was typed', async () => {
    const { context, page, errors } = await withDocument('total = total + 1\nreturn total');
    // Earlier searches fill the recent lists, so their buttons are enabled.
    await page.evaluate(() => {
      const { settings } = globalThis.__vl!;
      settings.set('search.history', ['older']);
      settings.set('search.replaceHistory', ['prior']);
    });
    await page.keyboard.press('Control+h');
    await page.waitForSelector('.vl-find-dialog[data-tab="replace"]', { timeout: DEADLINE });
    await page.keyboard.type('total');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('vl-replace-with');
    await page.keyboard.type('sum');
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('vl-find-what');
    await page.click('.vl-button[data-action="replaceAll"]');
    await waitStatus(page, 'Replace All: 3 occurrences were replaced in the entire file.');
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe('sum = sum + 1\nreturn sum');

    // The button still opens its list, and the keys then act in its own field.
    await page.click('#vl-replace-with ~ .vl-find-combo-btn');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('vl-replace-with');
    await page.waitForSelector('.vl-find-history [role="option"]', { timeout: DEADLINE });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    expect(await page.inputValue('#vl-replace-with')).toBe('prior');

    // Find in Files: what, with, filters, folder.
    await page.evaluate(() => globalThis.__vl!.commands.execute('search.findInFiles', { directory: '/w' }));
    await page.waitForSelector('.vl-find-dialog[data-tab="findInFiles"]', { timeout: DEADLINE });
    await page.focus('#vl-find-what');
    const order: (string | undefined)[] = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement?.id));
    }
    expect(order).toEqual(['vl-replace-with', 'vl-fif-filters', 'vl-fif-directory']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the focus in the dialog when the focused option is disabled, so Escape still closes it', async () => {
    const { context, page, errors } = await withDocument('one two three');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.vl-find-dialog', { timeout: DEADLINE });
    const inSelection = '.vl-find-check[data-option="inSelection"] input';
    await page.click(inSelection);
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type)).toBe('checkbox');
    // The selection goes away behind the dialog, and In selection with it.
    await page.evaluate(() => globalThis.__vl!.docs.activeView()!.dispatch({ selection: { anchor: 0 } }));
    await page.waitForSelector(`${inSelection}[disabled]`, { timeout: DEADLINE });
    await page.waitForFunction(() => !!document.activeElement?.closest('.vl-find-dialog'), null, { timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-find-dialog', { state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('marks all matches, bookmarks their lines, and copies them', async () => {
    const { context, page, errors } = await withDocument('cat\ndog\ncat cat');
    await page.keyboard.press('Control+m');
    await page.waitForSelector('.vl-find-dialog[data-tab="mark"]', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'cat');
    await page.click('.vl-find-check[data-option="bookmarkLine"] input');
    await page.keyboard.press('Enter');
    await waitStatus(page, 'Mark: 3 matches');
    await page.waitForFunction(() => document.querySelectorAll('.vl-find-mark').length === 3, null, {
      timeout: DEADLINE,
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-bookmark-marker').length === 2, null, {
      timeout: DEADLINE,
    });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const copied = await page.evaluate(async () => {
      const doc = globalThis.__vl!.docs.active()!;
      doc.meta = { ...doc.meta, eol: 'crlf' };
      await globalThis.__vl!.commands.execute('search.copyMarked');
      return navigator.clipboard.readText();
    });
    expect(copied).toBe('cat\r\ncat\r\ncat');
    expect(errors).toEqual([]);
    await context.close();
  });
});
