// The command palette, quick open, go to line and completion in the preview.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite, useSharedPreviewPage } from './harness';

const suite = useBrowserSuite();
// The tests leave no palette, dialog or mode open, and each works in a document of its own.
const sharedPage = useSharedPreviewPage(suite);

const rowLabels = (page: Page) =>
  page.$$eval('.vl-palette-item', (rows) =>
    rows.map(
      (r) => (r.querySelector('.vl-palette-prefix, .vl-palette-label') as HTMLElement | null)?.textContent ?? '',
    ),
  );
const waitText = (page: Page, selector: string, text: string) =>
  page.waitForFunction(([s, t]) => document.querySelector(s!)?.textContent === t, [selector, text], {
    timeout: DEADLINE,
  });

async function newDocument(page: Page, text: string) {
  await page.evaluate((t) => {
    const { docs } = globalThis.__vl!;
    const doc = docs.newDocument('main', t);
    docs.activate(doc);
  }, text);
  await page.click('.cm-content');
}

describe('command palette in the preview', () => {
  it('opens the commands on F1, refocuses on F1 again, and lists five prefixes for "?"', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, 'hello');
    await page.keyboard.press('F1');
    await page.waitForSelector('.vl-palette[data-mode="commands"]', { timeout: DEADLINE });
    expect(await page.inputValue('.vl-palette-input')).toBe('>');
    await page.keyboard.type('quick open');
    await page.waitForSelector('.vl-palette-item.selected[data-command="palette.quickOpen"]', { timeout: DEADLINE });
    await page.keyboard.press('F1');
    expect(await page.inputValue('.vl-palette-input')).toBe('>quick open');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('vl-palette-input');

    await page.fill('.vl-palette-input', '?');
    await page.waitForSelector('.vl-palette[data-mode="help"]', { timeout: DEADLINE });
    expect(await rowLabels(page)).toEqual(['(none)', '>', ':', '@', '?']);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-palette', { state: 'detached', timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.docs.activeView()!.hasFocus)).toBe(true);
    expect(errors).toEqual([]);
  });

  it('finds commands by the words a user types for them, and says which word matched', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, 'a\r\nb');
    await page.keyboard.press('F1');
    await page.waitForSelector('.vl-palette[data-mode="commands"]', { timeout: DEADLINE });
    const cases: [string, string, string][] = [
      ['line ending', 'edit.setEolPick', 'line ending'],
      ['crlf', 'edit.setEolPick', 'crlf'],
      ['unix', 'edit.setEolPick', 'unix'],
      ['reload with encoding', 'encoding.encodeInPick', 'reload with encoding'],
      ['hotkeys', 'settings.shortcutMapper', 'hotkeys'],
      ['word count', 'view.summary', 'word count'],
    ];
    for (const [typed, command, detail] of cases) {
      await page.fill('.vl-palette-input', `>${typed}`);
      await page.waitForSelector(`.vl-palette-item.selected[data-command="${command}"]`, { timeout: DEADLINE });
      expect(await page.textContent('.vl-palette-item.selected .vl-palette-detail'), typed).toBe(detail);
    }
    // A title still matches by its own words, with no detail.
    await page.fill('.vl-palette-input', '>eol conversion');
    await page.waitForSelector('.vl-palette-item.selected[data-command="edit.setEolPick"]', { timeout: DEADLINE });
    expect(await page.locator('.vl-palette-item.selected .vl-palette-detail').count()).toBe(0);
    await page.fill('.vl-palette-input', '>unix');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-dialog-title:text("EOL Conversion")', { timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-dialog', { state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
  });

  it('goes to the last line with ":-1" and previews it while typing', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, Array.from({ length: 300 }, (_, i) => `row ${i + 1}`).join('\n'));
    await page.evaluate(() => void globalThis.__vl!.commands.execute('palette.goToLine'));
    await page.waitForSelector('.vl-palette[data-mode="line"]', { timeout: DEADLINE });
    await page.keyboard.type('-1');
    await waitText(page, '.vl-palette-item.selected .vl-palette-label', 'Go to line 300');
    await page.waitForSelector('.cm-line.vl-palette-preview-line', { timeout: DEADLINE });
    expect(await page.textContent('.cm-line.vl-palette-preview-line')).toBe('row 300');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-palette', { state: 'detached', timeout: DEADLINE });
    const at = await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      return {
        line: view.state.doc.lineAt(view.state.selection.main.head).number,
        focus: view.hasFocus,
        preview: document.querySelectorAll('.vl-palette-preview-line').length,
      };
    });
    expect(at).toEqual({ line: 300, focus: true, preview: 0 });
    expect(errors).toEqual([]);
  });

  it('opens a workspace file through quick open', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(async () => {
      globalThis.__vlTest!.writeFiles({
        '/home/user/proj/src/deep/widgetStore.ts': 'export const store = 1;\n',
        '/home/user/proj/README.md': '# r',
      });
      await globalThis.__vl!.commands.execute('workspace.addFolder', { path: '/home/user/proj' });
    });
    await page.keyboard.press('Control+Alt+p');
    await page.waitForSelector('.vl-palette[data-mode="files"]', { timeout: DEADLINE });
    await page.keyboard.type('wstore');
    await page.waitForSelector(
      '.vl-palette-item.kind-file[data-key="workspace:/home/user/proj/src/deep/widgetStore.ts"]',
      { timeout: DEADLINE },
    );
    expect(await page.textContent('.vl-palette-item.kind-file .vl-palette-description')).toBe(
      'src/deep/widgetStore.ts',
    );
    expect(
      await page.$$eval('.vl-palette-item.kind-file .vl-palette-label mark', (m) => m.map((x) => x.textContent)),
    ).toEqual(['w', 'Store']);
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => globalThis.__vl!.docs.active()?.path === '/home/user/proj/src/deep/widgetStore.ts',
      null,
      { timeout: DEADLINE },
    );
    expect(errors).toEqual([]);
  });

  it('completes a word of the document on Ctrl-Enter', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, 'alphabet alpine\n');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('alp');
    await page.waitForSelector('.vl-ac .cm-completionLabel', { timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-ac', { state: 'detached', timeout: DEADLINE });
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.vl-ac .cm-completionLabel', { timeout: DEADLINE });
    expect(await page.$$eval('.vl-ac .cm-completionLabel', (l) => l.map((x) => x.textContent))).toEqual([
      'alphabet',
      'alpine',
    ]);
    await page.click('.vl-ac li:nth-child(2)');
    await page.waitForSelector('.vl-ac', { state: 'detached', timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.docs.activeView()!.state.doc.line(2).text)).toBe('alpine');
    expect(errors).toEqual([]);
  });
});
